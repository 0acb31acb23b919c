// morfo: reads maps in one map form and writes them in another.
#include "morfo.h"

#include <unistd.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "frame.h"
#include "mapcache.h"

static const char* nomem = "Couldn't get mem for file names.  Exiting.\n";

static void usage(const char* prog) {
  std::fprintf(stderr, "%s: A usage message will go here someday\n", prog);
}

int morfo(int argc, char** argv) {
  const char* prog = argv[0];
  resetrun();
  const char* listname = nullptr;

  banner("Vorel Translate", ".");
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
      case 'h': usage(prog); leave(st_ok);
      case 'L': License(stdout); leave(st_ok);
      default: usage(prog); leave(st_usage);
    }
  }
  int left = argc - optind;

  namelist names;
  if (listname && *listname) {
    if (left > 0) {
      usage(prog);
      leave(st_usage);
    }
    names = readlist(prog, listname, trans_listmax, nomem, 1);
  } else {
    if (left == 0) {
      usage(prog);
      leave(st_usage);
    }
    names = copyargs(argc, argv, optind, nomem);
  }

  makecache(2);
  int k = 0;
  for (const char* name : names) {
    k++;
    maprec* map = getmap(name);
    if (!map) {
      std::fprintf(stderr, "problem getting %dth map...continuing\n", k);
      continue;
    }
    writemap(stdout, map);
    freemap(map, RELEASE);
  }
  return st_ok;
}
