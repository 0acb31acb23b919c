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

#include "frame.h"
#include "mapcache.h"
#include "numtext.h"
#include "pxlang.h"
#include "rossify.h"

const char* const recname = "pollix.tmp";

static void usage() {
  lprintf(stderr, msg_usage);
  lprintf(stderr, msg_usage_h);
  lprintf(stderr, msg_usage_C);
  lprintf(stderr, msg_usage_r);
  lprintf(stderr, msg_usage_L);
}

/* Reads one line of standard input without its newline, whatever its
 * length; false at the end of input.  Standard output is flushed first, so
 * that a prompt is on the screen before the program waits. */
static bool readline(std::string* s) {
  std::fflush(stdout);
  s->clear();
  int c;
  while ((c = std::getc(stdin)) != EOF && c != '\n') s->push_back((char)c);
  return c == '\n' || !s->empty();
}

/* The end of standard input before the questions: nothing to save. */
[[noreturn]] static void inputended() {
  std::fputs("End of input.  Exiting.\n", stderr);
  leave(st_baddata);
}

/* The end of standard input during the questions: saved as S saves. */
[[noreturn]] static void inputended(maprec* map, int k) {
  if (savestate(map, k))
    std::fprintf(stderr, "End of input: state saved in %s\n", recname);
  else
    std::fputs("End of input: the state could not be saved\n", stderr);
  leave(st_baddata);
}

static std::string getline0() {
  std::string s;
  if (!readline(&s)) inputended();
  return s;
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

bool goodid(const std::string& id) {
  if (id.empty() || id.size() > idmax) return false;
  for (char c : id) {
    unsigned char u = (unsigned char)c;
    if (u == 0 || isws(u)) return false;
  }
  return true;
}

maprec* allocmap(int n) {
  if (n < 1 || n > pxmax) {
    lprintf(stderr, msg_badcount, n);
    return nullptr;
  }
  mapptr map(blankmap());
  if (!map) {
    lprintf(stderr, msg_nomapmem);
    leave(st_nomem);
  }
  map->nodes = ivector(1, n);
  map->cell = matrix(1, n, 1, n);
  map->size = n;
  for (int i = 1; i <= n; i++) {
    map->nodes[i] = 0;
    for (int j = 1; j <= n; j++) map->cell[i][j] = (i == j) ? 0 : unanswered;
  }
  return map.release();
}

bool savestate(maprec* map, int k) {
  lprintf(stdout, msg_saving);
  /* The new state goes to a file of its own beside the recovery file and
   * replaces it only once it is completely written, so a save that fails
   * part-way leaves the previous state intact. */
  char tmp[64];
  int fd = -1;
  for (int i = 0; i < 100 && fd < 0; i++) {
    std::snprintf(tmp, sizeof tmp, "%s.%ld.%d", recname, (long)getpid(), i);
    fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    lprintf(stderr, msg_nosave);
    return false;
  }
  FILE* fp = fdopen(fd, "w");
  if (!fp) {
    close(fd);
    unlink(tmp);
    lprintf(stderr, msg_nosave);
    return false;
  }
  wmap1(fp, map);
  std::fprintf(fp, "PX-Recover-from-pair: %d\n", k);
  bool ok = std::fflush(fp) == 0 && !std::ferror(fp);
  if (ok && fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) ok = false;
  if (std::fclose(fp) != 0) ok = false;
  if (ok && std::rename(tmp, recname) != 0) ok = false;
  if (!ok) {
    unlink(tmp);
    lprintf(stderr, msg_nosave);
  }
  return ok;
}

/* Quitting at pair k: saves unless the respondent says no (or has just
 * saved), then ends with status 0. */
[[noreturn]] static void quit(maprec* map, int k, bool saved) {
  if (!saved) {
    lprintf(stdout, msg_quitsave);
    std::string ans;
    if (!readline(&ans)) inputended(map, k);
    if (fold(ans) != (unsigned char)L[msg_no][0]) savestate(map, k);
  }
  lprintf(stdout, msg_quitting);
  leave(st_ok);
}

static const char* shown(const char* text) { return text[0] ? text : L[msg_notext]; }

void querymap(maprec* map, int k0, const nodetexts& texts) {
  std::unique_ptr<rosspair, freer> ross(rossify(map->size));
  if (!ross) {
    lprintf(stderr, msg_noross);
    leave(st_nomem);
  }
  int npairs = (map->size * map->size - map->size) / 2;
  bool saved = false;
  std::string ans;
  for (int k = k0; k < npairs; k++) {
    int a = ross.get()[k].first, b = ross.get()[k].second;
    map->cell[a][b] = unanswered;
    while (map->cell[a][b] == unanswered) {
      lprintf(stdout, msg_progress, k + 1, (k * 100) / npairs);
      lprintf(stdout, msg_pairtexts, shown(texts[a].get()), shown(texts[b].get()));
      lprintf(stdout, msg_influence, map->nodes[a], map->nodes[b]);
      if (!readline(&ans)) inputended(map, k);
      char c = ans.empty() ? 0 : ans[0];
      if (c == 'S' || c == 's') {
        savestate(map, k);
        saved = true;
      } else if (c == 'Q' || c == 'q') {
        quit(map, k, saved);
      } else if (isnumberstart(ans)) {
        /* An answer beyond the int range is held at its nearest end. */
        map->cell[a][b] = (float)atoisat(ans.c_str());
      } else {
        lprintf(stdout, msg_badnumber, ans.c_str());
      }
    }
    map->cell[b][a] = unanswered;
    while (map->cell[b][a] == unanswered) {
      lprintf(stdout, msg_pairtexts, shown(texts[b].get()), shown(texts[a].get()));
      lprintf(stdout, msg_influence, map->nodes[b], map->nodes[a]);
      if (!readline(&ans)) inputended(map, k);
      if (isnumberstart(ans))
        map->cell[b][a] = (float)atoisat(ans.c_str());
      else
        lprintf(stdout, msg_badnumber, ans.c_str());
    }
    /* Scrolls the finished pair off the screen. */
    std::fputs("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"
               "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n",
               stdout);
    saved = false;
  }
}

/* The resume line behind the map, as the scanf pattern
 * "\nPX-Recover-from-pair: %d\n" reads it; -1 when it is missing or names
 * no pair (a negative index).  A larger index than an int holds is held at
 * INT_MAX, which is past every pair. */
static int resumeline(FILE* fp) {
  streamin in(fp);
  while (isws(in.peek())) in.adv();
  for (const char* p = "PX-Recover-from-pair:"; *p; p++) {
    if (in.peek() != (unsigned char)*p) return -1;
    in.adv();
  }
  while (isws(in.peek())) in.adv();
  int v;
  if (!readdecimal(in, &v) || v < 0) return -1;
  return v;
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

/* Asks for the output map file until one is open for writing. */
static FILE* chooseout(std::string* name) {
  for (;;) {
    lprintf(stdout, msg_askfile);
    *name = getline0();
    const char* fn = name->c_str();
    /* No file name holds a NUL byte; what stands before one would name
     * another file than the one typed (perhaps the recovery file). */
    if (name->find('\0') != std::string::npos || isrecfile(*name)) {
      lprintf(stdout, msg_openerror, fn);
      continue;
    }
    if (access(fn, F_OK) == 0) {
      lprintf(stdout, msg_overwrite);
      if (fold(getline0()) != (unsigned char)L[msg_yes][0]) continue;
    }
    FILE* fp = std::fopen(fn, "w");
    if (fp) return fp;
    lprintf(stdout, msg_openerror, fn);
  }
}

static void maketexts(nodetexts* t, int n) {
  try {
    t->clear();
    t->resize((size_t)n + 1);
  } catch (const std::bad_alloc&) {
    lprintf(stderr, msg_notextsmem);
    leave(st_nomem);
  }
}

/* Asks the text of node i (shown with node number node). */
static void asktext(nodetexts* t, int i, int node) {
  lprintf(stdout, msg_asktext, node);
  std::string line = getline0();
  (*t)[i].reset(mystrdup(line.c_str()));
  if (!(*t)[i]) {
    lprintf(stderr, msg_notextmem);
    leave(st_nomem);
  }
}

/* The dialogue of a new map: count, id, node numbers and texts. */
static maprec* newmap(nodetexts* texts) {
  int n;
  lprintf(stdout, msg_asknodes);
  while ((n = atoisat(getline0().c_str())) <= 1) {
    lprintf(stdout, msg_toofew);
    lprintf(stdout, msg_asknodes);
  }
  mapptr map(allocmap(n));
  if (!map) {
    lprintf(stderr, msg_nomapmem);
    leave(st_nomem);
  }
  std::string id;
  for (;;) {
    lprintf(stdout, msg_askid);
    id = getline0();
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
      lprintf(stdout, msg_asknode, nodelabel(label, i, n));
      int v = atoisat(getline0().c_str());
      map->nodes[i] = v;
      if (v < 1 || v > pxmax) {
        lprintf(stdout, msg_outofrange, v);
        map->nodes[i] = 0;
      }
      for (int j = 1; j < i && map->nodes[i]; j++) {
        if (map->nodes[j] == map->nodes[i]) {
          lprintf(stdout, msg_chosen, map->nodes[i]);
          map->nodes[i] = 0;
        }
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

int pollix(int argc, char** argv) {
  resetrun();
  Maxc = pxmax;
  banner("Pollix", ".", "-C");
  getlang(nullptr);

  closer rec{nullptr};
  int c;
  while ((c = getopt(argc, argv, "hr:L:C")) != -1) {
    switch (c) {
      case 'C': License(stdout); leave(st_ok);
      case 'h': usage(); leave(st_ok);
      case 'L': getlang(optarg); break;
      case 'r':
        if (rec.fp) std::fclose(rec.fp);
        rec.fp = std::fopen(optarg, "r");
        if (!rec.fp) {
          lprintf(stderr, msg_norecover, optarg);
          leave(st_open);
        }
        break;
      default: usage(); leave(st_usage);
    }
  }
  if (optind < argc) {
    usage();
    leave(st_usage);
  }

  mapptr map;
  nodetexts texts;
  int k0 = 0;
  bool recover = rec.fp != nullptr;
  if (recover) {
    map.reset(rmap1(rec.fp));
    k0 = resumeline(rec.fp);
    if (k0 < 0) {
      lprintf(stderr, msg_nolastpair);
      leave(st_open);
    }
    lprintf(stdout, msg_oldmap, k0);
    std::fclose(rec.fp);
    rec.fp = nullptr;
    maketexts(&texts, map->size);
    for (int i = 1; i <= map->size; i++)
      asktext(&texts, i, map->nodes[i]);
  }

  std::string outname;
  closer out{chooseout(&outname)};
  if (!recover) map.reset(newmap(&texts));

  querymap(map.get(), k0, texts);

  wmap1(out.fp, map.get());
  if (std::fflush(out.fp) != 0 || std::ferror(out.fp)) {
    /* The answers must not be lost with the map file: they go to the
     * recovery file as a finished interview. */
    std::fprintf(stderr, "Error writing map to file %s\n", outname.c_str());
    int n = map->size;
    savestate(map.get(), (n * n - n) / 2);
    leave(st_open);
  }
  lprintf(stdout, msg_wrote, outname.c_str());
  std::fclose(out.fp);
  out.fp = nullptr;
  return st_ok;
}
