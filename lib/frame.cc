// The command frame shared by every tool.
#include "frame.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <unistd.h>

#include "mapcache.h"
#include "numtext.h"

int debug = def_debug;
int Maxf = def_maxf;
int Maxcache = def_maxcache;

bool listcut = false;

void resetrun() {
  listcut = false;
  debug = def_debug;
  Maxc = def_maxc;
  Maxf = def_maxf;
  Maxcache = def_maxcache;
  readmap = rmaps[def_form];
  writemap = wmaps[def_form];
  /* 0, not 1: glibc's getopt starts a fresh scan only from 0.  From 1 it
   * would go on inside a cluster of short options (-vd3) where an earlier
   * run stopped, with the argument order it had permuted for that run. */
  optind = 0;
}

void leave(int status) { throw leaving{status}; }

int runtool(int (*body)(int, char**), int argc, char** argv) {
  int status;
  try {
    status = body(argc, argv);
  } catch (const leaving& l) {
    status = l.status;
  } catch (const std::bad_alloc&) {
    std::fputs("Out of memory.  Exiting.\n", stderr);
    status = st_nomem;
  }
  /* Results that could not all be written are not a success: a full disk
   * must not leave a cut table behind a status of 0. */
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && status == st_ok) {
    std::fputs("Error writing standard output.  Exiting.\n", stderr);
    status = st_open;
  }
  if (listcut && status == st_ok) status = st_open;
  std::fflush(stderr);  // when it has a buffer (errbuf.h)
  return status;
}

std::string readwhole(const char* path, const char* what) {
  FILE* fp = std::fopen(path, "rb");
  if (!fp) {
    std::fprintf(stderr, "Can't open %s %s\n", what, path);
    leave(st_open);
  }
  closer cl{fp};
  std::string text;
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, fp)) > 0) text.append(buf, got);
  if (std::ferror(fp)) {
    std::fprintf(stderr, "Can't read %s %s\n", what, path);
    leave(st_open);
  }
  return text;
}

void banner(const char* title, const char* punct, const char* opt) {
  std::fprintf(stderr, "%s %s%s\n", title, version, punct);
  std::fprintf(stderr, "Use %s option for license information\n", opt);
}

int atoisat(const char* s) {
  textin in{s};
  while (isws(in.peek())) in.adv();
  int v = 0;
  readdecimal(in, &v);
  return v;
}

bool numarg(const char* arg, int* v) {
  *v = atoisat(arg);
  return *v != 0 || arg[0] == '0';
}

void proceeding(const char* what, int value) {
  std::fputs(what, stderr);
  std::fprintf(stderr, "Proceeding with %d\n", value);
}

int formarg(const char* arg, const char* warning) {
  if (arg[0] >= '1' && arg[0] <= '9') return arg[0] - '0';
  std::fputs(warning, stderr);
  std::fputs("Proceeding with type 1\n", stderr);
  return 1;
}

void setdebug(const char* arg) { debug = atoisat(arg); }

void setverbose() {
  if (debug <= 1) debug = 2;
}

/* *v from arg; below least, the default def after the warning what. */
static void setatleast(int* v, const char* arg, int least, const char* what,
                       int def) {
  *v = atoisat(arg);
  if (*v < least) {
    proceeding(what, def);
    *v = def;
  }
}

void setmaxc(const char* arg) {
  setatleast(&Maxc, arg, 1, "Max nodes must be positive integer.  ", def_maxc);
}

void setmaxf(const char* arg) {
  setatleast(&Maxf, arg, 2, "Max maps must be > 2.  ", def_maxf);
}

void setmaxcache(const char* arg) {
  setatleast(&Maxcache, arg, 2, "Max cache must be greaterthan 2.  ",
             def_maxcache);
}

void settype(const char* arg) {
  readmap = rmaps[formarg(arg, "type (-t) must be between 1 and 9\n")];
}

/* Adds a copy of s to list; ends the tool when there is no memory. */
static void addname(namelist* list, const char* s, const char* nomem) {
  ownedstr copy(mystrdup(s));
  if (!copy) {
    std::fputs("Couldn't get mem for file name. Exiting.\n", stderr);
    leave(st_nomem);
  }
  try {
    list->names.push_back(std::move(copy));
  } catch (const std::bad_alloc&) {
    std::fputs(nomem, stderr);
    leave(st_nomem);
  }
}

/* Room for n names, or the message nomem and the end of the tool. */
static void reserve(namelist* list, size_t n, const char* nomem) {
  try {
    list->names.reserve(n);
  } catch (const std::bad_alloc&) {
    std::fputs(nomem, stderr);
    leave(st_nomem);
  }
}

namelist copyargs(int argc, char** argv, int first, const char* nomem) {
  namelist names;
  reserve(&names, (size_t)(argc > first ? argc - first : 0), nomem);
  for (int i = first; i < argc; i++) addname(&names, argv[i], nomem);
  return names;
}

/* The entry for a word of len bytes, of which word holds the first ones
 * (all of them when it can name a file). */
static void addword(namelist* list, const std::string& word, size_t len,
                    const char* nomem) {
  bool nul = word.find('\0') != std::string::npos;
  if (len <= namelong && !nul) {
    addname(list, word.c_str(), nomem);
    return;
  }
  std::string shown;
  for (size_t i = 0; i < word.size() && i < nameshow; i++) {
    unsigned char b = (unsigned char)word[i];
    shown.push_back(b < 32 || b == 127 ? '?' : (char)b);
  }
  char tail[96];
  std::snprintf(
      tail, sizeof tail, "%s (a name of %zu bytes%s)",
      len > nameshow ? "..." : "", len,
      len > namelong ? ", too long for a file name" : ", with a NUL byte");
  shown += tail;
  addname(list, shown.c_str(), nomem);
  try {
    list->notfile.resize(list->size() - 1, 0);
    list->notfile.push_back(1);
  } catch (const std::bad_alloc&) {
    std::fputs(nomem, stderr);
    leave(st_nomem);
  }
}

static void capwarn(const char* where, long held, long used,
                    const char* raiser) {
  std::fprintf(stderr,
               "Warning: %s names %ld maps; only the first %ld are used", where,
               held, used);
  if (raiser) std::fprintf(stderr, " (%s raises the limit)", raiser);
  std::fputs("\n", stderr);
}

namelist mapfiles(const char* prog, const char* listname, int argc, char** argv,
                  long capacity, int minimum, const char* listnomem,
                  const char* argsnomem, void (*usage)(const char*),
                  const char* raiser) {
  int left = argc - optind;
  bool list = listname && *listname;
  if (list ? left > 0 : left == 0) {
    usage(prog);
    leave(st_usage);
  }
  if (list)
    return readlist(prog, listname, capacity, listnomem, minimum, raiser);
  return copyargs(argc, argv, optind, argsnomem);
}

/*
 * The names are read to the end of the file, also past the capacity, so
 * that a cut list is told and a read error anywhere is seen.  A word is
 * kept only up to namelong bytes: a list with no white space in it (a
 * binary file, /dev/zero) is counted, never held.
 */
namelist readlist(const char* prog, const char* listname, long capacity,
                  const char* nomem, int minimum, const char* raiser) {
  FILE* fp = std::fopen(listname, "r");
  if (!fp) {
    std::fprintf(stderr, "%s: Error reading file %s. Exiting\n", prog,
                 listname);
    leave(st_open);
  }
  closer guard{fp};
  namelist names;
  reserve(&names,
          capacity < 1024 ? (size_t)(capacity > 0 ? capacity : 0) : 1024,
          nomem);
  std::string word;
  long held = 0;
  int c = std::getc(fp);
  for (;;) {
    while (isws(c)) c = std::getc(fp);
    if (c == EOF) break;
    bool keep = held < capacity;
    held++;
    word.clear();
    size_t len = 0;
    while (c != EOF && !isws(c)) {
      if (keep && len <= namelong) word.push_back((char)c);
      len++;
      c = std::getc(fp);
    }
    if (keep) addword(&names, word, len, nomem);
  }
  if (std::ferror(fp)) {
    std::fprintf(stderr, "%s: Error reading file %s. Exiting\n", prog,
                 listname);
    leave(st_open);
  }
  if (held > capacity) {
    std::string where = std::string("list file ") + listname;
    capwarn(where.c_str(), held, capacity, raiser);
    listcut = true;
  }
  if ((int)names.size() < minimum) {
    std::fprintf(stderr, "Not enough file names in %s.  Exiting\n", listname);
    leave(st_baddata);
  }
  return names;
}
