// morfo: reads maps in one map form and writes them in another.
#include "morfo.h"

#include <unistd.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "frame.h"
#include "mapcache.h"
#include "maprun.h"

static const int listcapacity = 200;
static const char* nomem = "Couldn't get mem for file names.  Exiting.\n";

/*
 * The file names live until the process ends (the cache keys on these very
 * strings), held from a static so that they stay reachable at exit.  A
 * later run in the same process releases the earlier one's first.
 */
static std::vector<char*>* names = nullptr;

static void release() {
  if (names)
    for (char* s : *names) std::free(s);
  delete names;
  names = nullptr;
}

static void usage(const char* prog) {
  std::fprintf(stderr, "Usage: %s [options] file [files]\n", prog);
  std::fprintf(stderr, "   or  %s [options] -f listfile\n", prog);
  std::fputs("\tfile and files contain maps, written to standard output\n", stderr);
  std::fputs("\tlistfile contains a list of files\n", stderr);
  std::fputs("\tOptions:\n", stderr);
  std::fputs("\t\t-h\tdisplay this message\n", stderr);
  std::fputs("\t\t-L\tdisplay License information\n", stderr);
  std::fprintf(stderr, "\t\t-d num\tset debug flag to num [%d]\n", 0);
  std::fputs("\t\t-i form\tset form of the maps read [1]\n", stderr);
  std::fputs("\t\t-o form\tset form of the maps written [1]\n", stderr);
  std::fputs("\tForms:\n", stderr);
  std::fputs("\t\t1\twhole numbers (read and written)\n", stderr);
  std::fputs("\t\t2\tthree decimals (written; read back as form 1)\n", stderr);
}

int morfo(int argc, char** argv) {
  const char* prog = argv[0];
  release();
  debug = 0;
  Maxc = 300;
  readmap = rmap1;
  writemap = wmap1;
  const char* listname = nullptr;

  banner("Vorel Translate", ".");
  optind = 0;
  int c;
  while ((c = getopt(argc, argv, "i:o:d:hf:L")) != -1) {
    switch (c) {
      case 'i':
        readmap = rmaps[formarg(optarg, "intype (-i) must be between 1 and 9\n")];
        break;
      case 'o':
        writemap = wmaps[formarg(optarg, "ouptype (-o) must be between 1 and 9\n")];
        break;
      case 'd': setdebug(optarg); break;
      case 'f': listname = optarg; break;
      case 'h': usage(prog); leave(0);
      case 'L': License(stdout); leave(0);
      default: usage(prog); leave(1);
    }
  }
  int left = argc - optind;

  try {
    names = new std::vector<char*>;
    names->reserve(listcapacity);
  } catch (const std::bad_alloc&) {
    std::fputs(nomem, stderr);
    leave(5);
  }
  if (listname && *listname) {
    if (left > 0) {
      usage(prog);
      leave(1);
    }
    *names = readlist(prog, listname, listcapacity, nomem, 1);
  } else {
    if (left == 0) {
      usage(prog);
      leave(1);
    }
    *names = copyargs(argc, argv, optind, nomem);
  }

  makecache(2);
  int k = 0, unread = 0;
  for (char* name : *names) {
    k++;
    maprec* map = getmap(name);
    if (!map) {
      std::fprintf(stderr, "problem getting %dth map...continuing\n", k);
      unread++;
      continue;
    }
    writemap(stdout, map);
    freemap(map, RELEASE);
  }
  return endrun(unread, k);
}
