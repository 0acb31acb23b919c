// One file per map: directories, file names, and replacing files whole.
#include "outdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "concepts.h"
#include "frame.h"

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
    mode_t mask = umask(0);
    umask(mask);
    return (mode_t)(0666 & ~mask);
  }();
  return mode;
}

[[noreturn]] static void cantwrite(const std::string& target, int err) {
  std::fprintf(stderr, "Can't write file %s: %s\n", target.c_str(),
               std::strerror(err ? err : EIO));
  leave(st_open);
}

std::string temppattern(const std::string& name, long pid) {
  return "." + name + ".tmp." + std::to_string(pid) + ".XXXXXX";
}

/* The pid in a name made by temppattern(), or 0 when it is none. */
static long temppid(const std::string& name) {
  const std::string mark = ".tmp.";
  if (name.size() < 2 + mark.size() + 2 + 6 || name[0] != '.') return 0;
  size_t end = name.size() - 7;  // the '.' before the six characters
  if (name[end] != '.') return 0;
  size_t digits = end;
  while (digits > 0 && std::isdigit((unsigned char)name[digits - 1])) digits--;
  if (digits == end || end - digits > 9 || digits < 1 + mark.size() + 1)
    return 0;
  if (name.compare(digits - mark.size(), mark.size(), mark) != 0) return 0;
  return std::atol(name.c_str() + digits);
}

int sweeptemps(const outdir& od) {
  DIR* d = opendir(od.dir.c_str());
  if (!d) return 0;
  std::vector<std::string> dead;
  while (dirent* e = readdir(d)) {
    long pid = temppid(e->d_name);
    /* EPERM: a process of another user runs with that pid; its file is
     * left alone. */
    if (pid > 0 && kill((pid_t)pid, 0) != 0 && errno == ESRCH)
      dead.push_back(e->d_name);
  }
  closedir(d);
  int removed = 0;
  for (const std::string& n : dead)
    if (unlink((od.dir + "/" + n).c_str()) == 0) removed++;
  return removed;
}

void writeinto(outdir* od, const char* id, const char* ext,
               const std::function<void(FILE*)>& write) {
  writenamed(od, outname(od, id, ext), write);
}

void writenamed(outdir* od, const std::string& name,
                const std::function<void(FILE*)>& write) {
  std::string target = od->dir + "/" + name;
  tempfile tmp;
  std::string pattern = od->dir + "/" + temppattern(name, (long)getpid());
  int fd = mkstemp(&pattern[0]);
  if (fd < 0) cantwrite(target, errno);
  tmp.path = pattern;
  if (fchmod(fd, filemode()) != 0) {
    int err = errno;
    close(fd);
    cantwrite(target, err);
  }
  tmp.fp = fdopen(fd, "w");
  if (!tmp.fp) {
    int err = errno;
    close(fd);
    cantwrite(target, err);
  }
  write(tmp.fp);
  long size = std::ftell(tmp.fp);
  errno = 0;
  int err = 0;
  if (std::ferror(tmp.fp) || std::fflush(tmp.fp) != 0 || fsync(fd) != 0)
    err = errno ? errno : EIO;
  if (std::fclose(tmp.fp) != 0 && !err) err = errno ? errno : EIO;
  tmp.fp = nullptr;
  if (err) cantwrite(target, err);
  if (size == 0) {
    od->used.erase(name);
    return;
  }
  if (std::rename(tmp.path.c_str(), target.c_str()) != 0)
    cantwrite(target, errno);
  tmp.kept = true;
  /* The rename itself is on disk once the directory is. */
  int dfd = open(od->dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  std::printf("%s\n", target.c_str());
  std::fflush(stdout);
}

void readset::add(const char* path) {
  struct stat st;
  if (path && stat(path, &st) == 0 && S_ISREG(st.st_mode))
    files.emplace(fileident(st.st_dev, st.st_ino), path);
}

const std::string* readset::find(const std::string& path) const {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return nullptr;
  auto f = files.find(fileident(st.st_dev, st.st_ino));
  return f == files.end() ? nullptr : &f->second;
}

bool holdsinput(const outdir& od, const char* ext, const readset& reads) {
  if (reads.files.empty()) return false;
  DIR* d = opendir(od.dir.c_str());
  if (!d) return false;
  std::string tail = std::string(".") + ext;
  bool holds = false;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > tail.size() &&
        n.compare(n.size() - tail.size(), tail.size(), tail) == 0 &&
        reads.find(od.dir + "/" + n)) {
      holds = true;
      break;
    }
  }
  closedir(d);
  return holds;
}
