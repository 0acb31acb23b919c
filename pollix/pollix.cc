// pollix: interviews a respondent at the terminal for his or her causal
// map, pair by pair in Ross order, with a recovery file to resume from.
#include "pollix.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "concepts.h"
#include "engine.h"
#include "frame.h"
#include "mapcache.h"
#include "numtext.h"
#include "pxinput.h"
#include "pxlang.h"
#include "pxlock.h"
#include "pxrec.h"
#include "pxsignal.h"
#include "rossify.h"
#include "text.h"
#include "utf8.h"
#include "web.h"

namespace {
/*
 * What the recovery file holds for this interview.  The state is saved
 * after every finished pair, so the file always holds the state at the
 * pair being asked, unless a save failed; what the interview says when it
 * ends early, and whether it may remove the file, follows from this.
 */
struct recstate {
  bool wrote = false;          // this run has saved to the recovery file
  bool mine = false;           // the recovery file holds this interview's state
  int savedk = -1;             // ... and at which pair index
  bool failed = false;         // a save of this run failed
  int cur = -1;                // pair index of the current state; -1 before any
  const char* from = nullptr;  // the file given to -r
  /* The state that a quit which keeps nothing new leaves in the recovery
   * file: that of the last S of this run, or else the one resumed from the
   * recovery file itself; keptk is its pair index, -1 when there is none
   * (the file is then removed). */
  std::string kept;
  int keptk = -1;
  bool warned = false;   // a failed save after a pair has been reported
  bool hasfrom = false;  // fromst holds the file given to -r
  struct stat fromst = {};
};

/* One run of the terminal interview: the interview itself, what its
 * recovery file holds, and the concept file given with -N (named points
 * to it), if any. */
struct session {
  interview iv;
  recstate rec;
  concepts names;
  const concepts* named = nullptr;
};
}  // namespace

static session run;
static recstate& rs = run.rec;

void pollixusage() {
  lprintf(stderr, msg_usage);
  lprintf(stderr, msg_usage_h);
  lprintf(stderr, msg_usage_C);
  lprintf(stderr, msg_usage_r);
  lprintf(stderr, msg_usage_L);
  std::fputs("\t-N file\t\tTake node texts from a concept file\n", stderr);
  webusage(stderr);
}

/* An ending signal (SIGHUP, SIGTERM, SIGINT): the state saved after the
 * last finished pair stands; one line says where it is, and the program
 * then ends by the signal (main re-raises it). */
[[noreturn]] static void interrupted() {
  if (rs.mine && rs.savedk == rs.cur)
    std::fprintf(stderr, "Interrupted: state saved in %s\n", recname);
  else if (rs.mine)
    std::fprintf(stderr,
                 "Interrupted: the state could not be saved; %s holds it "
                 "from pair %d\n",
                 recname, rs.savedk);
  else if (rs.failed)
    std::fprintf(stderr, "Interrupted: the state could not be saved in %s\n",
                 recname);
  else if (rs.from)
    std::fprintf(stderr,
                 "Interrupted before a pair was finished: the state is still "
                 "in %s\n",
                 rs.from);
  else
    std::fputs("Interrupted before a pair was finished: nothing was saved\n",
               stderr);
  leave(endbysignal());
}

/* The end of standard input before the questions: nothing to save. */
[[noreturn]] static void inputended() {
  std::fputs("End of input.  Exiting.\n", stderr);
  leave(st_baddata);
}

/* The end of standard input during the questions: saved as S saves. */
[[noreturn]] static void inputended(maprec* map, int k) {
  savestate(map, k);
  if (rs.mine && rs.savedk == k)
    std::fprintf(stderr, "End of input: state saved in %s\n", recname);
  else
    std::fputs("End of input: the state could not be saved\n", stderr);
  leave(st_baddata);
}

/* No memory for an answer: saved first, as at the end of input. */
[[noreturn]] static void outofmemory(maprec* map, int k) {
  savestate(map, k);
  if (rs.mine && rs.savedk == k)
    std::fprintf(stderr, "Out of memory: state saved in %s\n", recname);
  else
    std::fputs("Out of memory: the state could not be saved\n", stderr);
  leave(st_nomem);
}

/* Refuses a line past the line limit as a bad answer (entry 27), showing
 * its beginning, cut at a character's boundary. */
static void refuselong(const std::string& s) {
  size_t n = utf8cut(s, s.size() < 60 ? s.size() : 60);
  lprintf(stdout, msg_badnumber, (s.substr(0, n) + "...").c_str());
}

/* A line of the dialogue before the questions, asked with prompt (which
 * prints the question) until it is within the line limit. */
template <class P>
static std::string askline(P prompt) {
  std::string s;
  for (;;) {
    prompt();
    switch (inputline(&s)) {
      case line_ok: return s;
      case line_long: refuselong(s); break;
      case line_end: inputended();
      case line_signal: interrupted();
      case line_nomem: throw std::bad_alloc();
    }
  }
}

/* An answer during the questions, at pair index k; false (after entry 27)
 * when it was past the line limit. */
static bool answer(maprec* map, int k, std::string* s) {
  switch (inputline(s)) {
    case line_ok: break;
    case line_long: refuselong(*s); return false;
    case line_end: inputended(map, k);
    case line_signal: interrupted();
    case line_nomem: outofmemory(map, k);
  }
  return true;
}

/* The first character of an answer, an upper-case letter made lower. */
static unsigned char fold(const std::string& s) {
  unsigned char c = s.empty() ? 0 : (unsigned char)s[0];
  if (c >= 'A' && c <= 'Z') c = (unsigned char)(c - 'A' + 'a');
  return c;
}

static bool isnumberstart(const std::string& s) {
  char c = s.empty() ? 0 : s[0];
  return (c >= '0' && c <= '9') || c == '-' || c == '+';
}

char* itostr(char* buf, int v) {
  buf[putint(buf, v, 0)] = 0;
  return buf;
}

char* nodelabel(char* buf, int i, int n) {
  buf[0] = (char)('A' + (i - 1) % 26);
  buf[1] = 0;
  if (n > 26) itostr(buf + 1, (i - 1) / 26 + 1);
  return buf;
}

maprec* allocmap(int n) {
  if (n < 1 || n > pxmax) {
    lprintf(stderr, msg_badcount, n);
    return nullptr;
  }
  maprec* map = freshmap(n);
  if (!map) {
    lprintf(stderr, msg_nomapmem);
    leave(st_nomem);
  }
  return map;
}

bool savestate(maprec* map, int k) {
  lprintf(stdout, msg_saving);
  bool ok = quietsave(map, k);
  if (!ok) lprintf(stderr, msg_nosave);
  return ok;
}

/* A save cut off by a signal half-way would leave its temporary file, so
 * the signals wait until it is done. */
bool quietsave(maprec* map, int k, int* err) {
  sigdefer hold;
  int e = 0;
  bool ok = replacefile("", recname, recoverytext(map, k), &e);
  if (ok) {
    rs.wrote = rs.mine = true;
    rs.savedk = k;
  } else {
    rs.failed = true;
  }
  if (err) *err = e;
  return ok;
}

/* The save after a finished pair.  It says nothing while saves succeed;
 * the first that fails says so (a full disk would otherwise lose every
 * answer without a word), and the next that succeeds after it says that
 * too. */
static void pairsave(maprec* map, int k) {
  int err;
  bool ok = quietsave(map, k, &err);
  if (!ok && !rs.warned) {
    std::fprintf(stderr,
                 "Warning: could not save %s (%s); the answers are kept in "
                 "memory and will be saved when possible\n",
                 recname, std::strerror(err));
    rs.warned = true;
  } else if (ok && rs.warned) {
    std::fprintf(stderr, "Saved %s again: every answer so far is on disk\n",
                 recname);
    rs.warned = false;
  }
}

/* Quitting at pair k: saves unless the respondent says no (or has just
 * saved), then ends with status 0. */
[[noreturn]] static void quit(maprec* map, int k, bool saved) {
  bool keep = true;
  if (!saved) {
    lprintf(stdout, msg_quitsave);
    std::string ans;
    while (!answer(map, k, &ans)) lprintf(stdout, msg_quitsave);
    keep = fold(ans) != (unsigned char)L[msg_no][0];
    if (keep) savestate(map, k);
  }
  lprintf(stdout, msg_quitting);
  if (!keep) {
    /* The answers since the last save by hand are not kept: the silent
     * saves after them are undone, and the recovery file holds that save
     * (or the state resumed from), or goes when there was none. */
    if (rs.keptk < 0) {
      if (rs.wrote) unlink(recname);
      std::fputs("No saved state kept\n", stdout);
      leave(st_ok);
    }
    bool there = rs.mine && rs.savedk == rs.keptk;
    sigdefer hold;
    int err;
    if (there || replacefile("", recname, rs.kept, &err))
      std::fprintf(stdout, "State of your last save kept in %s (pair %d)\n",
                   recname, rs.keptk);
    else
      std::fprintf(stderr,
                   "Warning: %s could not be put back to the state of your "
                   "last save; it holds this run's answers too\n",
                   recname);
    leave(st_ok);
  }
  if (rs.mine && rs.savedk == k) leave(st_ok);
  std::fprintf(stderr, "The state could not be saved in %s\n", recname);
  leave(st_open);
}

/* A node text as the questions show it: an empty one as entry 37. */
static const char* displaytext(const std::string& text) {
  return text.empty() ? L[msg_notext] : text.c_str();
}

void querymap(interview* iv) {
  maprec* map = iv->map.get();
  if (!beginpairs(iv, iv->next)) {
    lprintf(stderr, msg_noross);
    leave(st_nomem);
  }
  const std::vector<std::string>& texts = iv->texts;
  int npairs = paircount(map->size);
  bool saved = false;
  std::string ans;
  for (int k = iv->next; k < npairs; k++) {
    int a = iv->ross[(size_t)k].first, b = iv->ross[(size_t)k].second;
    rs.cur = k;
    int ab = 0, ba = 0;
    map->cell[a][b] = unanswered;
    while (map->cell[a][b] == unanswered) {
      lprintf(stdout, msg_progress, k + 1, (k * 100) / npairs);
      lprintf(stdout, msg_pairtexts, displaytext(texts[a]),
              displaytext(texts[b]));
      lprintf(stdout, msg_influence, map->nodes[a], map->nodes[b]);
      if (!answer(map, k, &ans)) continue;
      char c = ans.empty() ? 0 : ans[0];
      if (c == 'S' || c == 's') {
        if (savestate(map, k)) {
          rs.kept = recoverytext(map, k);
          rs.keptk = k;
        }
        saved = true;
      } else if (c == 'Q' || c == 'q') {
        quit(map, k, saved);
      } else if (isnumberstart(ans)) {
        /* An answer beyond the int range is held at its nearest end. */
        ab = atoisat(ans.c_str());
        map->cell[a][b] = (float)ab;
      } else {
        lprintf(stdout, msg_badnumber, ans.c_str());
      }
    }
    map->cell[b][a] = unanswered;
    while (map->cell[b][a] == unanswered) {
      lprintf(stdout, msg_pairtexts, displaytext(texts[b]),
              displaytext(texts[a]));
      lprintf(stdout, msg_influence, map->nodes[b], map->nodes[a]);
      if (!answer(map, k, &ans)) continue;
      if (isnumberstart(ans)) {
        ba = atoisat(ans.c_str());
        map->cell[b][a] = (float)ba;
      } else {
        lprintf(stdout, msg_badnumber, ans.c_str());
      }
    }
    answerpair(iv, k, ab, ba);
    /* Scrolls the finished pair off the screen. */
    std::fputs(
        "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"
        "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n",
        stdout);
    saved = false;
    /* The finished pair is kept at once, silently: a failure shows at the
     * next S or at quitting. */
    pairsave(map, k + 1);
    rs.cur = k + 1;
  }
}

/* Opens path for reading without waiting for it: a FIFO that has no
 * writer yet would hold up the open itself, where no signal is noticed;
 * the reading then waits as the answers are waited for.  Null (errno set)
 * when it does not open. */
static FILE* openwaiting(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  FILE* fp = fdopen(fd, "r");
  if (!fp) close(fd);
  return fp;
}

/* The concept file given to -N, read as the answers are (an endless one
 * is cut at pxfilemax, a stalled one gives way to an ending signal). */
static concepts readnames(const char* path) {
  closer in{openwaiting(path)};
  if (!in.fp) {
    std::fprintf(stderr, "Can't open concept file %s\n", path);
    leave(st_open);
  }
  std::string text;
  switch (readbounded(fileno(in.fp), pxfilemax, &text)) {
    case read_ok: break;
    case read_signal: interrupted();
    case read_failed:
      std::fprintf(stderr, "Can't read concept file %s\n", path);
      leave(st_open);
    case read_toolarge:
      std::fprintf(stderr,
                   "Concept file %s is larger than any concept file (%zu "
                   "bytes)\n",
                   path, pxfilemax);
      leave(st_baddata);
  }
  return parseconcepts(std::move(text), path, pxmax);
}

/* The whole text of the recovery file fp (opened on name), read as the
 * answers are, so that an ending signal ends the interview here too. */
static std::string readrecfile(FILE* fp, const char* name) {
  std::string text;
  switch (readbounded(fileno(fp), pxfilemax, &text)) {
    case read_ok: break;
    case read_signal: interrupted();
    case read_failed:
      std::fprintf(stderr, "Error reading map: %s\nin map file %s\n",
                   std::strerror(errno), name);
      leave(st_open);
    case read_toolarge:
      std::fprintf(stderr,
                   "Recovery file %s is larger than any recovery file "
                   "(%zu bytes)\n",
                   name, pxfilemax);
      leave(st_baddata);
  }
  return text;
}

/* True when name is the recovery file of this directory, which the saves
 * replace: a map written there would be lost at the next save. */
static bool isrecfile(const std::string& name) {
  struct stat a, b;
  if (stat(name.c_str(), &a) == 0)
    return stat(recname, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
  size_t slash = name.rfind('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base != recname) return false;
  std::string dir = slash == std::string::npos ? "."
                    : slash == 0               ? "/"
                                               : name.substr(0, slash);
  return stat(dir.c_str(), &a) == 0 && stat(".", &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/* True when name is the file given to -r: emptied for the map, it would
 * lose the state resumed from before a pair has been saved elsewhere. */
static bool isfromfile(const std::string& name) {
  struct stat a;
  return rs.hasfrom && stat(name.c_str(), &a) == 0 && samefile(a, rs.fromst);
}

/* Asks for the output map file until one is open for writing; *created
 * tells whether this run made it. */
static FILE* chooseout(std::string* name, bool* created) {
  for (;;) {
    *name = askline([] { lprintf(stdout, msg_askfile); });
    const char* fn = name->c_str();
    /* No file name holds a NUL byte; what stands before one would name
     * another file than the one typed (perhaps the recovery file). */
    if (name->find('\0') != std::string::npos || isrecfile(*name) ||
        isfromfile(*name)) {
      lprintf(stdout, msg_openerror, fn);
      continue;
    }
    if (access(fn, F_OK) == 0) {
      std::string yes = askline([] { lprintf(stdout, msg_overwrite); });
      if (fold(yes) != (unsigned char)L[msg_yes][0]) continue;
    }
    /* A link may lead to the recovery file without looking like it (a
     * dangling one creates it): the opened file itself is compared. */
    struct stat st;
    bool existed = lstat(fn, &st) == 0;
    bool isrec;
    FILE* fp = openout(fn, recname, &isrec);
    *created = !existed;
    if (fp) return fp;
    lprintf(stdout, msg_openerror, fn);
  }
}

static void maketexts(std::vector<std::string>* t, int n) {
  try {
    t->clear();
    t->resize((size_t)n + 1);
  } catch (const std::bad_alloc&) {
    lprintf(stderr, msg_notextsmem);
    leave(st_nomem);
  }
}

/* Asks the text of node i (shown with node number node). */
static void asktext(std::vector<std::string>* t, int i, int node) {
  /* A node that the concept file names has its name for its text. */
  const char* name = run.named ? conceptname(*run.named, node) : nullptr;
  std::string line;
  if (!name) {
    line = askline([node] { lprintf(stdout, msg_asktext, node); });
  }
  try {
    (*t)[(size_t)i] = name ? std::string(name) : line;
  } catch (const std::bad_alloc&) {
    lprintf(stderr, msg_notextmem);
    leave(st_nomem);
  }
}

/* True when a node line is read as a number: blanks, then a sign or a
 * digit, or nothing at all (which reads as 0). */
static bool numberline(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && isws((unsigned char)line[i])) i++;
  if (i == line.size()) return true;
  char c = line[i];
  return (c >= '0' && c <= '9') || c == '-' || c == '+';
}

/* A node line with -N that is not a number: "?" lists the concept file's
 * numbers and names; a name, or a beginning of one that only one name
 * has, gives that concept's number in *v.  False when the line chooses no
 * concept (a line says why), and the node is asked again. */
static bool namednode(const concepts& c, const std::string& line, int* v) {
  if (trimblanks(line) == "?") {
    for (size_t n = 1; n < c.names.size(); n++)
      if (!c.names[n].empty())
        std::fprintf(stdout, "%4zu  %s\n", n, c.names[n].c_str());
    return false;
  }
  std::vector<int> found;
  matchconcept(c, line, &found);
  if (found.size() == 1) {
    *v = found[0];
    return true;
  }
  std::string shown = trimblanks(line);
  if (found.empty()) {
    std::fprintf(stdout, "No concept in %s is called \"%s\" (? lists them)\n",
                 c.file.c_str(), shown.c_str());
    return false;
  }
  std::string which;
  for (size_t k = 0; k < found.size() && k < 5; k++)
    which += (k ? ", " : "") + std::to_string(found[k]) + " " +
             c.names[(size_t)found[k]];
  if (found.size() > 5) which += ", ...";
  std::fprintf(stdout, "\"%s\" names %zu concepts (%s); type more of it\n",
               shown.c_str(), found.size(), which.c_str());
  return false;
}

/* The dialogue of a new map: count, id, node numbers and texts. */
static maprec* newmap(std::vector<std::string>* texts) {
  auto asknodes = [] { lprintf(stdout, msg_asknodes); };
  int n;
  while ((n = atoisat(askline(asknodes).c_str())) <= 1)
    lprintf(stdout, msg_toofew);
  mapptr map(allocmap(n));
  if (!map) {
    lprintf(stderr, msg_nomapmem);
    leave(st_nomem);
  }
  std::string id;
  for (;;) {
    id = askline([] { lprintf(stdout, msg_askid); });
    if (goodid(id)) break;
    std::fprintf(stdout,
                 "The map-id must be one word of 1 to %d characters, "
                 "without blanks.\n",
                 (int)idmax);
  }
  map->id = mystrdup(id.c_str());
  if (!map->id) {
    lprintf(stderr, msg_noidmem);
    leave(st_nomem);
  }
  maketexts(texts, n);
  lprintf(stdout, msg_asknodelist);
  char label[16];
  for (int i = 1; i <= n; i++) {
    while (map->nodes[i] == 0) {
      nodelabel(label, i, n);
      std::string line =
          askline([&label] { lprintf(stdout, msg_asknode, label); });
      int v;
      bool byname = run.named && !numberline(line);
      if (byname && !namednode(*run.named, line, &v)) continue;
      if (!byname) v = atoisat(line.c_str());
      switch (checknode(&map->nodes[1], i - 1, v)) {
        case node_ok:
          map->nodes[i] = v;
          if (byname)
            std::fprintf(stdout, "Concept %d: %s\n", v,
                         conceptname(*run.named, v));
          break;
        case node_outofrange: lprintf(stdout, msg_outofrange, v); break;
        case node_chosen: lprintf(stdout, msg_chosen, v); break;
      }
    }
    asktext(texts, i, map->nodes[i]);
  }
  map->minnode = map->maxnode = map->nodes[1];
  for (int i = 2; i <= n; i++) {
    if (map->nodes[i] < map->minnode) map->minnode = map->nodes[i];
    if (map->nodes[i] > map->maxnode) map->maxnode = map->nodes[i];
  }
  return map.release();
}

namespace {
/* The map file of a run that ends without writing the map (a quit, the
 * end of input, a signal, a failed save), however it ends: when the run
 * created it and it is still empty it goes, since a later mapgap would
 * stop at it; a file that was there before stays. */
struct unwritten {
  const std::string& name;
  bool created;    // this run made the file
  struct stat st;  // the file opened, when created
  bool written = false;
  unwritten(const std::string& n, FILE* fp, bool c) : name(n), created(c) {
    if (created && fstat(fileno(fp), &st) != 0) created = false;
  }
  ~unwritten() {
    struct stat now;
    if (written || !created || lstat(name.c_str(), &now) != 0) return;
    if (S_ISREG(now.st_mode) && now.st_size == 0 && samefile(now, st))
      unlink(name.c_str());
  }
  unwritten(const unwritten&) = delete;
  unwritten& operator=(const unwritten&) = delete;
};
}  // namespace

/* Takes this folder's interview lock, or refuses to start. */
static void lockhere(folderlock* lock) {
  long holder;
  switch (lockfolder(".", lock, &holder)) {
    case lock_taken: return;
    case lock_busy:
      if (holder > 0)
        std::fprintf(stderr,
                     "Another interview (process %ld) is running in this "
                     "folder and saves to %s.  Exiting.\n",
                     holder, recname);
      else
        std::fprintf(stderr,
                     "Another interview is running in this folder and saves "
                     "to %s.  Exiting.\n",
                     recname);
      leave(st_usage);
    case lock_failed:
      std::fprintf(stderr,
                   "Warning: this folder cannot be locked (%s); a second "
                   "interview here would not be noticed\n",
                   std::strerror(errno));
      return;
  }
}

/* A new interview would replace the recovery file at its first finished
 * pair; since a finished interview removes that file, one that is there
 * holds unfinished work (another respondent's, perhaps), and the new
 * interview refuses to start.  A folder of that name cannot be replaced,
 * and the saves say so when they fail. */
static void refuseforeign() {
  struct stat st;
  if (lstat(recname, &st) != 0 || S_ISDIR(st.st_mode)) return;
  std::string text;
  int err;
  interview other;
  bool ok = false;
  if (readfile(recname, pxfilemax, &text, &err)) {
    try {
      ok = readrecovery(text, recname, &other);
    } catch (const leaving& l) {
      if (l.status == st_nomem) throw;
    }
  }
  if (ok)
    std::fprintf(stderr,
                 "%s holds the unfinished interview of map %s (%d of %d "
                 "pairs answered).  Resume it with -r %s, or move it away "
                 "to start a new interview.  Exiting.\n",
                 recname, other.map->id, other.next, paircount(other.map->size),
                 recname);
  else
    std::fprintf(stderr,
                 "%s holds no interview that can be resumed, and a new one "
                 "would replace it.  Move it away to start a new "
                 "interview.  Exiting.\n",
                 recname);
  leave(st_usage);
}

int pollix(int argc, char** argv) {
  resetrun();
  Maxc = pxmax;
  run.iv = interview();
  rs = recstate();
  inputreset();
  sigcatch signals;
  banner("Pollix", ".", "-C");
  getlang(nullptr);

  closer rec{nullptr};
  const char* recarg = nullptr;
  int c;
  run.names = concepts();
  run.named = nullptr;
  while ((c = getopt(argc, argv, "hr:L:CN:")) != -1) {
    switch (c) {
      case 'C': License(stdout); leave(st_ok);
      case 'h': pollixusage(); leave(st_ok);
      case 'L': getlang(optarg); break;
      case 'N':
        run.names = readnames(optarg);
        run.named = &run.names;
        break;
      case 'r':
        recarg = optarg;
        if (rec.fp) std::fclose(rec.fp);
        rec.fp = openwaiting(optarg);
        if (!rec.fp) {
          lprintf(stderr, msg_norecover, optarg);
          leave(st_open);
        }
        break;
      default: pollixusage(); leave(st_usage);
    }
  }
  if (optind < argc) {
    pollixusage();
    leave(st_usage);
  }
  folderlock lock;
  lockhere(&lock);
  /* What a killed interview here left half-saved. */
  sweepinterview("");
  if (!rec.fp) refuseforeign();

  interview& iv = run.iv;
  bool recover = rec.fp != nullptr;
  if (recover) {
    rs.from = recarg;
    struct stat a, b;
    rs.hasfrom = fstat(fileno(rec.fp), &a) == 0;
    if (rs.hasfrom) rs.fromst = a;
    bool ours = rs.hasfrom && stat(recname, &b) == 0 && samefile(a, b);
    std::string text = readrecfile(rec.fp, recarg);
    std::fclose(rec.fp);
    rec.fp = nullptr;
    if (!readrecovery(text, recarg, &iv)) {
      lprintf(stderr, msg_nolastpair);
      leave(st_open);
    }
    int k0 = iv.next;
    lprintf(stdout, msg_oldmap, k0);
    std::fprintf(stderr, "Resuming map %s: %d of %d pairs answered\n",
                 iv.map->id, k0, paircount(iv.map->size));
    rs.cur = k0;
    if (ours) {
      rs.mine = true;
      rs.savedk = k0;
      rs.kept = recoverytext(iv.map.get(), k0);
      rs.keptk = k0;
    }
    maketexts(&iv.texts, iv.map->size);
    for (int i = 1; i <= iv.map->size; i++)
      asktext(&iv.texts, i, iv.map->nodes[i]);
  }

  std::string outname;
  bool created = false;
  closer out{chooseout(&outname, &created)};
  unwritten guard{outname, out.fp, created};
  if (!recover) {
    iv.map.reset(newmap(&iv.texts));
    iv.next = 0;
  }
  maprec* map = iv.map.get();

  querymap(&iv);

  /* The map is written whole or not at all, whatever signal comes. */
  sigdefer hold;
  wmap1(out.fp, map);
  bool ok = closeout(out.fp);
  out.fp = nullptr;
  if (!ok) {
    /* The answers must not be lost with the map file: they go to the
     * recovery file as a finished interview. */
    std::fprintf(stderr, "Error writing map to file %s\n", outname.c_str());
    int n = map->size;
    if (!savestate(map, paircount(n))) {
      /* Nowhere to keep the answers: the map goes to standard output, so
       * that the terminal (or a log of it) holds a last copy. */
      std::fprintf(stderr,
                   "Neither %s nor %s could be written: the map follows on "
                   "standard output\n",
                   outname.c_str(), recname);
      std::fflush(stderr);
      wmap1(stdout, map);
      std::fflush(stdout);
    }
    leave(st_open);
  }
  guard.written = true;
  lprintf(stdout, msg_wrote, outname.c_str());
  /* The recovery file holds nothing the map does not; left in place it
   * would be resumed as the next respondent's. */
  if (rs.mine && unlink(recname) != 0 && errno != ENOENT)
    std::fprintf(stderr, "Warning: could not remove %s: %s\n", recname,
                 std::strerror(errno));
  return st_ok;
}
