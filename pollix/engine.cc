// The interview without its dialogue.
#include "engine.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "concepts.h"
#include "defaults.h"
#include "frame.h"
#include "maprun.h"
#include "replace.h"
#include "text.h"
#include "numtext.h"

// The sweep of old temporary files also uses this name as its prefix, so changing it would leave
// both saved interviews and their leftovers unfound.
const char* const recname = "pollix.tmp";

std::string infolder(const interview& iv, const std::string& name) {
  return iv.dir.empty() ? name : iv.dir + "/" + name;
}

static std::string inside(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

// The range is tested first, so a number out of range is reported as such and never as a repeat.
nodecheck checknode(const int* chosen, int count, int v) {
  if (v < 1 || v > pxmax) return node_outofrange;
  for (int j = 0; j < count; j++)
    if (chosen[j] == v) return node_chosen;
  return node_ok;
}

// The size is counted in bytes. A NUL is refused because the id is later kept as a C string, which
// would end there.
bool goodid(const std::string& id) {
  if (id.empty() || id.size() > idmax) return false;
  for (char c : id) {
    unsigned char u = (unsigned char)c;
    if (u == 0 || isws(u)) return false;
  }
  return true;
}

// goodid comes first, so id[0] is there to look at. Refusing a leading '.' and any '/' rules out
// "..", hidden names and paths. The letter ranges are spelled out so that the locale has no say.
bool folderid(const std::string& id) {
  if (!goodid(id) || id[0] == '.') return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The arrays run from 1 to n. The nodes are 0 until the caller fills them in, and the caller owns
// the map.
maprec* freshmap(int n) {
  mapptr map(blankmap());
  if (!map) return nullptr;
  map->nodes = ivector(1, n);
  map->cell = matrix(1, n, 1, n);
  map->size = n;
  for (int i = 1; i <= n; i++) {
    map->nodes[i] = 0;
    for (int j = 1; j <= n; j++) map->cell[i][j] = (i == j) ? 0 : unanswered;
  }
  return map.release();
}

void matchconcept(const concepts& c, const std::string& text,
                  std::vector<int>* found) {
  found->clear();
  std::string key = foldname(text);
  // An empty key must stop here, as every name begins with the empty text.
  if (key.empty()) return;
  std::vector<int> begins;
  for (size_t n = 1; n < c.names.size(); n++) {
    if (c.names[n].empty()) continue;
    std::string name = foldname(c.names[n]);
    if (name == key)
      found->push_back((int)n);
    else if (name.compare(0, key.size(), key) == 0)
      begins.push_back((int)n);
  }
  // Names that only begin with the text count when no name equals it: with "rain" and "rain water"
  // in the file, "rain" finds the first alone, while "ra" finds both.
  if (found->empty()) found->swap(begins);
}

startresult startinterview(interview* iv, const std::string& dir,
                           const std::string& id, const std::vector<int>& nodes,
                           const std::vector<std::string>& texts, int* bad) {
  *bad = -1;
  if (!goodid(id)) return start_badid;
  int n = (int)nodes.size();
  if (nodes.size() < 2 || nodes.size() > (size_t)rossmax) return start_count;
  if (!texts.empty() && texts.size() != nodes.size()) return start_texts;
  // Each node is checked against the ones before it, so a repeat is reported at its second place:
  // 5, 9, 5 gives *bad = 2.
  for (int i = 0; i < n; i++) {
    if (checknode(nodes.data(), i, nodes[i]) != node_ok) {
      *bad = i;
      return start_node;
    }
  }
  mapptr map(freshmap(n));
  if (!map) throw std::bad_alloc();
  map->id = mystrdup(id.c_str());
  if (!map->id) throw std::bad_alloc();
  map->minnode = map->maxnode = nodes[0];
  for (int i = 1; i <= n; i++) {
    map->nodes[i] = nodes[(size_t)i - 1];
    if (map->nodes[i] < map->minnode) map->minnode = map->nodes[i];
    if (map->nodes[i] > map->maxnode) map->maxnode = map->nodes[i];
  }
  // The interview is built aside and moved into *iv at the end, so a refusal leaves the caller's
  // interview as it was.
  interview fresh;
  fresh.dir = dir;
  fresh.map = std::move(map);
  // Slot 0 stays empty: the texts count from 1, like the nodes of the map.
  fresh.texts.assign((size_t)n + 1, std::string());
  for (size_t i = 0; i < texts.size(); i++) fresh.texts[i + 1] = texts[i];
  // The map must be in place by now, since beginpairs takes the size from it.
  if (!beginpairs(&fresh, 0)) return start_count;
  *iv = std::move(fresh);
  return start_ok;
}

// An empty order is the sign of failure, and iv is then unchanged. The value of next is not
// checked here: callers pass 0 or an index that readrecovery has accepted.
bool beginpairs(interview* iv, int next) {
  std::vector<rosspair> ross = rossify(iv->map->size);
  if (ross.empty()) return false;
  iv->ross = std::move(ross);
  iv->next = next;
  return true;
}

answerresult answerpair(interview* iv, int k, int ab, int ba) {
  // With next at 3, pairs 0 to 3 are taken and 4 is refused. The last test matters once all is
  // answered: next then equals the size of ross, and k = next is no pair.
  if (k < 0 || k > iv->next || k >= (int)iv->ross.size()) return answer_badpair;
  if (ab == (int)unanswered || ba == (int)unanswered) return answer_badvalue;
  int a = iv->ross[(size_t)k].first, b = iv->ross[(size_t)k].second;
  // A pair holds positions in the map, from 1, and not node numbers, so it indexes the cells
  // directly.
  iv->map->cell[a][b] = (float)ab;
  iv->map->cell[b][a] = (float)ba;
  if (k == iv->next) iv->next++;
  return answer_ok;
}

// k is not checked and must be an index into iv.ross.
void pairanswers(const interview& iv, int k, int* ab, int* ba) {
  int a = iv.ross[(size_t)k].first, b = iv.ross[(size_t)k].second;
  *ab = (int)iv.map->cell[a][b];
  *ba = (int)iv.map->cell[b][a];
}

bool finished(const interview& iv) {
  // This counts from the map and not from ross, so it also holds before the order is made. Four
  // nodes have 6 pairs.
  return iv.next >= paircount(iv.map->size);
}

std::string maptext(maprec* map) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* fp = open_memstream(&buf, &len);
  if (!fp) throw std::bad_alloc();
  wmap1(fp, map);
  // The buffer and its length are final only after the close, so buf must not be read before it.
  bool ok = std::fclose(fp) == 0;
  // The stream leaves the buffer to the caller to free; the owner does so on the throw as well as
  // on the return.
  ownedstr owner(buf);
  if (!ok) throw std::bad_alloc();
  return std::string(buf, len);
}

std::string recoverytext(maprec* map, int k) {
  char line[64];
  // resumeline looks for exactly this wording, so the two must change together.
  std::snprintf(line, sizeof line, "PX-Recover-from-pair: %d\n", k);
  return maptext(map) + line;
}

/* Syncs folder dir, so that an unlink in it is on disk. */
static void syncfolder(const std::string& dir) {
  int fd =
      open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

bool replacefile(const std::string& dir, const char* name,
                 const std::string& text, int* err) {
  if (replacefile(inside(dir, name).c_str(), text)) return true;
  *err = errno;
  return false;
}

bool saverecovery(const interview& iv, int* err) {
  return replacefile(iv.dir, recname, recoverytext(iv.map.get(), iv.next), err);
}

bool savemap(const interview& iv, const std::string& name, int* err) {
  return replacefile(iv.dir, name.c_str(), maptext(iv.map.get()), err);
}

bool removerecovery(const interview& iv, int* err) {
  // A missing file goes on to the sync like one just removed.
  if (unlink(infolder(iv, recname).c_str()) != 0 && errno != ENOENT) {
    *err = errno;
    return false;
  }
  syncfolder(iv.dir);
  return true;
}

/* The resume line behind the map, as the scanf pattern
 * "\nPX-Recover-from-pair: %d\n" reads it; -1 when it is missing or names
 * no pair (a negative index).  A larger index than an int holds is held at
 * INT_MAX, which is past every pair. */
static int resumeline(FILE* fp) {
  streamin in(fp);
  while (isws(in.peek())) in.adv();
  // The words must match exactly, but the white space around them may be of any length or absent.
  for (const char* p = "PX-Recover-from-pair:"; *p; p++) {
    if (in.peek() != (unsigned char)*p) return -1;
    in.adv();
  }
  while (isws(in.peek())) in.adv();
  int v;
  if (!readdecimal(in, &v) || v < 0) return -1;
  return v;
}

namespace {
// As the deleter of a unique_ptr it closes the stream even when the map reader throws.
struct fileclose {
  void operator()(FILE* fp) const { std::fclose(fp); }
};
}  // namespace

bool readrecovery(const std::string& text, const char* name, interview* iv) {
  /* A memory stream needs a byte of room: an empty file is read as a lone
   * NUL, which the reader refuses as it refuses an empty file. */
  std::string copy = text.empty() ? std::string(1, '\0') : text;
  std::unique_ptr<FILE, fileclose> fp(fmemopen(&copy[0], copy.size(), "r"));
  if (!fp) throw std::bad_alloc();
  /* A memory stream cannot fail to read, so the reader gives a map or
   * throws (after its message and "in map file NAME"). */
  mapptr map(readnamed(fp.get(), name));
  if (!map) leave(st_open);
  // The resume line is read from where the map reader stopped, so this call must follow it on the
  // same stream.
  int k = resumeline(fp.get());
  int n = map->size;
  iv->map = std::move(map);
  iv->texts.assign((size_t)n + 1, std::string());
  iv->ross.clear();
  // k is stored even when it is refused, so next can be -1 after a false return. For four nodes 0
  // to 6 are accepted; 6 means that every pair was answered.
  iv->next = k;
  /* Past the last pair there is nothing to resume: the unanswered marks
   * would go into the map as answers. */
  return k >= 0 && k <= paircount(n);
}

bool readfile(const std::string& path, size_t limit, std::string* text,
              int* err) {
  text->clear();
  // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; the check for a regular
  // file then refuses it.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    return false;
  }
  char block[64 * 1024];
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = errno;
      close(fd);
      return false;
    }
    if (n == 0) break;
    // The limit is tested on the bytes read, before they are added, so a file that grows meanwhile
    // is held to it too. Exactly limit bytes are still accepted.
    if (text->size() + (size_t)n > limit) {
      *err = EFBIG;
      close(fd);
      return false;
    }
    text->append(block, (size_t)n);
  }
  close(fd);
  return true;
}

loadresult loadrecovery(interview* iv, const std::string& dir, int* err) {
  int e = 0;
  std::string path = inside(dir, recname), text;
  if (!readfile(path, pxfilemax, &text, &e)) {
    if (err) *err = e;
    return e == ENOENT ? load_none : load_unread;
  }
  // The file is read into a separate interview, so *iv changes only on load_ok.
  interview got;
  got.dir = dir;
  try {
    if (!readrecovery(text, path.c_str(), &got)) return load_nopair;
  } catch (const leaving& l) {
    // Running out of memory says nothing about the file, so it is not reported as a bad map.
    if (l.status == st_nomem) throw std::bad_alloc();
    return load_badmap;
  }
  // Testing the size first avoids the message rossify prints when it refuses a map.
  if (got.map->size > rossmax) return load_toomany;
  if (!beginpairs(&got, got.next)) return load_toomany;
  *iv = std::move(got);
  return load_ok;
}

/* The pid in the name of a temporary file of the interview's earlier
 * saves, "pollix.tmp.PID.N", or 0 when name is not one. */
static long oldtemppid(const char* name) {
  size_t len = std::strlen(recname);
  // The recovery file itself has no '.' after the name and gives 0, so the sweep never takes it.
  if (std::strncmp(name, recname, len) != 0 || name[len] != '.') return 0;
  const char* p = name + len + 1;
  long pid = 0;
  const char* start = p;
  // At most ten digits are read, which bounds the number; an eleventh fails the test for '.'
  // below.
  while (*p >= '0' && *p <= '9' && p - start < 10)
    pid = pid * 10 + (*p++ - '0');
  if (p == start || *p != '.') return 0;
  const char* q = ++p;
  while (*q >= '0' && *q <= '9') q++;
  // Digits must follow the second '.' up to the end: "pollix.tmp.4321.7" gives 4321,
  // "pollix.tmp.4321.7x" gives 0.
  if (q == p || *q) return 0;
  return pid;
}

/* Removes the old-style temporary files in folder d of processes that no
 * longer run. */
static int sweepold(const std::string& d) {
  DIR* dp = opendir(d.c_str());
  if (!dp) return 0;
  int removed = 0;
  while (dirent* e = readdir(dp)) {
    long pid = oldtemppid(e->d_name);
    if (pid <= 0) continue;
    // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH says it is gone;
    // EPERM means it runs under another user, and its file stays.
    if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    // Links are not followed, and only regular files of the user running this are removed.
    if (fstatat(dirfd(dp), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != geteuid())
      continue;
    if (unlinkat(dirfd(dp), e->d_name, 0) == 0) removed++;
  }
  closedir(dp);
  return removed;
}

int sweepinterview(const std::string& dir) {
  std::string d = dir.empty() ? "." : dir;
  // The two calls look for different name patterns, so no file is counted twice.
  return sweeptemps(d.c_str(), recname) + sweepold(d);
}

int sweeptemps(const std::string& dir) {
  std::string d = dir.empty() ? "." : dir;
  // The c_str() picks the library's function of the same name; passing d itself would call this
  // one again without end.
  return sweeptemps(d.c_str()) + sweepold(d);
}
