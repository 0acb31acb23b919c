// One file per map: directories, file names, and replacing files whole.
#include "outdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "concepts.h"
#include "frame.h"

// stat follows symbolic links, so a link to a directory counts as one.
static bool isdir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

outdir makeoutdir(const std::string& dir) {
  outdir od;
  od.dir = dir;
  while (od.dir.size() > 1 && od.dir.back() == '/') od.dir.pop_back();
  if (od.dir.empty()) od.dir = ".";
  /* Each parent in turn, then the directory itself. */
  for (size_t at = 1; at <= od.dir.size(); at++) {
    // A part ends before each slash and at the end of the path: a/b gives a, then a/b. Starting at
    // 1 keeps the leading slash of an absolute path from giving an empty part.
    if (at < od.dir.size() && od.dir[at] != '/') continue;
    std::string part = od.dir.substr(0, at);
    if (mkdir(part.c_str(), 0777) != 0 && !(errno == EEXIST && isdir(part))) {
      std::fprintf(stderr, "Can't create directory %s\n", part.c_str());
      leave(st_open);
    }
  }
  return od;
}

std::string outname(outdir* od, const char* id, const char* ext) {
  bool changed = false;
  std::string base = safeid(id, &changed);
  std::string name = freshname(base, std::string(".") + ext, 0, od->used);
  // Only a change made by safeid is reported; a number added to a taken name is not.
  if (changed)
    std::fprintf(stderr, "Warning: the map %s is written to the file %s\n", id,
                 name.c_str());
  od->used.insert(name);
  return name;
}

namespace {
/* A temporary file that is removed unless it was renamed into place. */
struct tempfile {
  std::string path;
  FILE* fp = nullptr;
  bool kept = false;
  ~tempfile() {
    if (fp) std::fclose(fp);
    if (!kept && !path.empty()) unlink(path.c_str());
  }
};
}  // namespace

/* The permissions a new file would get: 0666 less the umask. */
static mode_t filemode() {
  static mode_t mode = [] {
    // The mask can only be read by setting it, so it is put back at once.
    mode_t mask = umask(0);
    umask(mask);
    return (mode_t)(0666 & ~mask);
  }();
  return mode;
}

void writeinto(outdir* od, const char* id, const char* ext,
               const std::function<void(FILE*)>& write) {
  std::string name = outname(od, id, ext);
  std::string target = od->dir + "/" + name;
  tempfile tmp;
  std::string pattern = od->dir + "/." + name + ".XXXXXX";
  int fd = mkstemp(&pattern[0]);
  if (fd >= 0) {
    tmp.path = pattern;
    // mkstemp makes the file for its owner alone, and the rename would carry that mode to the
    // target.
    fchmod(fd, filemode());
    tmp.fp = fdopen(fd, "w");
    if (!tmp.fp) close(fd);
  }
  if (!tmp.fp) {
    std::fprintf(stderr, "Can't write file %s\n", target.c_str());
    leave(st_open);
  }
  write(tmp.fp);
  long size = std::ftell(tmp.fp);
  // Synced before the rename, so that the target's name does not come to stand for data not yet on
  // disk.
  bool ok = !std::ferror(tmp.fp) && std::fflush(tmp.fp) == 0 && fsync(fd) == 0;
  // fclose stands first so that it runs even when ok is already false.
  ok = std::fclose(tmp.fp) == 0 && ok;
  tmp.fp = nullptr;
  if (ok && size == 0) {
    // The name is free again for a later map, and the destructor removes the temporary file; an
    // older target stays as it was.
    od->used.erase(name);
    return;
  }
  if (!ok || std::rename(tmp.path.c_str(), target.c_str()) != 0) {
    std::fprintf(stderr, "Can't write file %s\n", target.c_str());
    leave(st_open);
  }
  tmp.kept = true;
  std::printf("%s\n", target.c_str());
}
