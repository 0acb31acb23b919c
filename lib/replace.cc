// Files replaced whole through a temporary file and rename.
#include "replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "numtext.h"

pendingfile::~pendingfile() {
  if (temp.empty()) return;
  int e = errno;
  unlink(temp.c_str());
  errno = e;
}

namespace {

/* The folder part of path ("." when it has none) and its last name. */
void splitpath(const std::string& path, std::string* dir, std::string* name) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *name = path;
  } else {
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

/* A sync the file system cannot do (some network and FUSE ones) is no
 * failure of the write. */
bool synced(int fd) {
  return fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
}

/* Writes through write() on fd, which the stream then owns; flushed, and
 * synced with sync; false with errno set on any failure. */
bool writefd(int fd, const std::function<void(FILE*)>& write, bool sync) {
  FILE* fp = fdopen(fd, "w");
  if (!fp) {
    int e = errno;
    close(fd);
    errno = e;
    return false;
  }
  errno = 0;
  bool ok = true;
  try {
    write(fp);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    ok = false;
  }
  ok = ok && std::fflush(fp) == 0 && !std::ferror(fp) && (!sync || synced(fd));
  int e = errno ? errno : EIO;
  if (std::fclose(fp) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) errno = e;
  return ok;
}

/* The temporary file's name for a file name in folder dir, n-th try. */
std::string tempname(const std::string& dir, const std::string& name, int n) {
  return dir + "/." + name + "." + std::to_string((long)getpid()) + "-" +
         std::to_string(n) + ".tmp";
}

/* The pid of a temporary file's name ".<name>.<pid>-<n>.tmp", and its
 * <name> in *of; 0 when it is no such name. */
long temppid(const char* entry, std::string* of) {
  size_t len = std::strlen(entry);
  const size_t ext = 4;  // ".tmp"
  if (entry[0] != '.' || len < 1 + ext ||
      std::strcmp(entry + len - ext, ".tmp") != 0)
    return 0;
  std::string stem(entry + 1, len - 1 - ext);  // "<name>.<pid>-<n>"
  size_t dot = stem.rfind('.');
  if (dot == std::string::npos || dot == 0) return 0;
  const char* tail = stem.c_str() + dot + 1;
  unsigned long long pid, n;
  const char* at = readdigits(tail, 1u << 30, &pid);
  if (!at || *at != '-' || pid == 0) return 0;
  at = readdigits(at + 1, 1000000, &n);
  if (!at || *at) return 0;
  *of = stem.substr(0, dot);
  return (long)pid;
}

struct dircloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

bool preparefile(const char* path, const std::function<void(FILE*)>& write,
                 pendingfile* pend) {
  /* Renaming over a file would replace one the user cannot write. */
  struct stat st;
  bool exists = stat(path, &st) == 0;
  if (exists && access(path, W_OK) != 0) return false;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  struct stat out;
  if (exists && fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev &&
      out.st_ino == st.st_ino) {
    errno = 0;
    write(stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    if (!errno) errno = EIO;
    return false;
  }
  struct stat lst;
  bool link = lstat(path, &lst) == 0 && S_ISLNK(lst.st_mode);
  if ((exists && !S_ISREG(st.st_mode)) || (!exists && link)) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    return writefd(fd, write, false);
  }
  std::string target = path;
  if (exists && link) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path, nullptr),
                                                     &std::free);
    if (!real) return false;
    target = real.get();
  }
  std::string dir, name;
  splitpath(target, &dir, &name);
  int fd = -1;
  std::string temp;
  for (int n = 0; n < 100 && fd < 0; n++) {
    temp = tempname(dir, name, n);
    /* A new file gets 0666 less the umask from open itself: reading the
     * umask means setting it, which another thread could see. */
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
              exists ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  pend->temp = temp;
  pend->path = target;
  if (exists && fchmod(fd, st.st_mode & 07777) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return false;  // the temporary file goes with pend
  }
  /* Synced, so that a crash after the rename cannot leave a short file in
   * the old one's place. */
  return writefd(fd, write, true);
}

bool placefile(pendingfile* pend) {
  if (pend->temp.empty()) return true;
  if (rename(pend->temp.c_str(), pend->path.c_str()) != 0) return false;
  pend->temp.clear();
  /* The rename is on disk only once the folder is.  The file is in place
   * whatever this gives, so a failure here is no failure of the write. */
  std::string dir, name;
  splitpath(pend->path, &dir, &name);
  int e = errno;
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  errno = e;
  return true;
}

bool replacefile(const char* path, const std::function<void(FILE*)>& write) {
  pendingfile pend;
  return preparefile(path, write, &pend) && placefile(&pend);
}

bool replacefile(const char* path, const std::string& text) {
  return replacefile(
      path, [&](FILE* fp) { std::fwrite(text.data(), 1, text.size(), fp); });
}

int sweeptemps(const char* dir, const char* name) {
  std::unique_ptr<DIR, dircloser> d(opendir(dir));
  if (!d) return 0;
  int fd = dirfd(d.get());
  int removed = 0;
  int e = errno;
  while (struct dirent* ent = readdir(d.get())) {
    std::string of;
    long pid = temppid(ent->d_name, &of);
    if (!pid || (name && of != name)) continue;
    if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    if (fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != geteuid())
      continue;
    if (unlinkat(fd, ent->d_name, 0) == 0) removed++;
  }
  errno = e;
  return removed;
}

int sweeptempsof(const char* path) {
  std::string dir, name;
  splitpath(path, &dir, &name);
  return sweeptemps(dir.c_str(), name.c_str());
}
