// morfo: reads maps in one map form and writes them in another.
#include "morfo.h"

#include <unistd.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "frame.h"
#include "mapcache.h"
#include "maprun.h"

static const char* nomem = "Couldn't get mem for file names.  Exiting.\n";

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
  int k = 0, unread = 0;
  for (size_t i = 0; i < names.size(); i++) {
    k++;
    maprec* map = fetchmap(names, i);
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
