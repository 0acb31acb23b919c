// Files replaced whole: the new text goes to a temporary file beside the
// old one, is written, flushed and synced, and only then renamed over it
// (and the folder synced), so that a reader, a crash or a full disk never
// sees half a file, and a failure leaves the old file as it was.
#ifndef LIB_REPLACE_H
#define LIB_REPLACE_H

#include <cstdio>
#include <functional>
#include <string>

/*
 * A file written into its temporary file and not yet put in place; the
 * destructor removes a temporary file still there (keeping errno, for the
 * caller's message).
 */
struct pendingfile {
  std::string temp;  // empty: nothing left to put in place
  std::string path;  // the file it replaces (a link's target)
  pendingfile() = default;
  pendingfile(const pendingfile&) = delete;
  pendingfile& operator=(const pendingfile&) = delete;
  ~pendingfile();
};

/*
 * Writes what write() puts on its stream for path into a temporary file in
 * path's folder, named ".<name>.<pid>-<n>.tmp" (so that sweeptemps() of a
 * later run can tell a dead process's), with the mode of the file it
 * replaces (a new file's: 0666 less the umask), flushed and synced, for
 * placefile().  What is not a file to replace is written in place at once,
 * leaving pend empty: a device, a pipe or a socket (renaming over it would
 * put a plain file where it was), a dangling link (it names no file to
 * keep), and the file standard output goes to (written through standard
 * output, so that what the tool prints after it follows it).  A link to a
 * file replaces the file and keeps the link.
 *
 * False, with errno set, when it cannot be written (a folder in path's
 * place, a file the user may not write, a full disk, a failed fchmod or
 * sync...); path is then as it was and no temporary file is left.
 */
bool preparefile(const char* path, const std::function<void(FILE*)>& write,
                 pendingfile* pend);

/* Renames the temporary file over its path and syncs the folder; false,
 * with errno set, when the rename fails. */
bool placefile(pendingfile* pend);

/* preparefile, then placefile. */
bool replacefile(const char* path, const std::function<void(FILE*)>& write);
bool replacefile(const char* path, const std::string& text);

/*
 * Removes the temporary files of preparefile() in folder dir that belong to
 * a process that no longer runs (kill(pid, 0) says ESRCH): with name, only
 * those of the file name (as ".<name>.<pid>-<n>.tmp"), else every one.  A
 * file not owned by the user, not a plain file, or of a process still
 * running (this one included) is left alone.  Gives how many it removed.
 */
int sweeptemps(const char* dir, const char* name = nullptr);

/* sweeptemps() of path's folder for path's own name: what a writer of one
 * file calls before preparefile(), so that a killed run of it leaves
 * nothing behind for long. */
int sweeptempsof(const char* path);

#endif
