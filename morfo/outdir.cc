// One file per map: directories, file names, and replacing files whole.
#include "outdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "concepts.h"
#include "frame.h"
#include "replace.h"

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

[[noreturn]] static void cantwrite(const std::string& target, int err) {
  std::fprintf(stderr, "Can't write file %s: %s\n", target.c_str(),
               std::strerror(err ? err : EIO));
  leave(st_open);
}

void sweepdir(const outdir& od) { sweeptemps(od.dir.c_str()); }

/* The folder's entries on disk, so that a rename in it lasts. */
static void syncfolder(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

void writeinto(outdir* od, const char* id, const char* ext,
               const std::function<void(FILE*)>& write) {
  writenamed(od, outname(od, id, ext), write);
}

void writenamed(outdir* od, const std::string& name,
                const std::function<void(FILE*)>& write) {
  std::string target = od->dir + "/" + name;
  pendingfile pend;
  bool wrote = false;
  /* A writer that ends the tool (a map its form cannot hold) does so once
   * the temporary file is closed; pend then removes it. */
  int left = -1;  // the status the writer ended the tool with
  bool ok = preparefile(
      target.c_str(),
      [&](FILE* fp) {
        try {
          write(fp);
        } catch (const leaving& l) {
          left = l.status;
        }
        wrote = std::ftell(fp) > 0;
      },
      &pend);
  if (left >= 0) leave(left);
  if (!ok) cantwrite(target, errno);
  if (!wrote) {
    od->used.erase(name);
    return;  // pend removes the empty temporary file
  }
  /* The path is listed the moment the rename has put the file in place,
   * and only then is the folder synced (which takes a while): a run killed
   * in between would otherwise leave a file that the list does not name.
   * (lib's placefile() syncs before it returns.) */
  if (!pend.temp.empty()) {
    if (std::rename(pend.temp.c_str(), pend.path.c_str()) != 0)
      cantwrite(target, errno);
    pend.temp.clear();
  }
  std::printf("%s\n", target.c_str());
  std::fflush(stdout);
  syncfolder(od->dir);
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
