// morfo: reads maps in one map form and writes them in another.
#include "morfo.h"

#include <unistd.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "forms.h"
#include "frame.h"
#include "mapcache.h"
#include "outdir.h"

static const char* nomem = "Couldn't get mem for file names.  Exiting.\n";

static void usage(const char* prog) {
  std::fprintf(stderr, "%s: A usage message will go here someday\n", prog);
}

/* -i WORD / -o WORD: a word form by name, or else the form number of the
 * first character as ever (with its fall-back warning). */
static const wordform* wordarg(const char* arg, int* form, const char* warning) {
  const wordform* w = findform(arg);
  if (!w) *form = formarg(arg, warning);
  return w;
}

int morfo(int argc, char** argv) {
  const char* prog = argv[0];
  resetrun();
  const char* listname = nullptr;
  const wordform* inword = nullptr;
  const wordform* outword = nullptr;
  int outform = 1;
  const char* namesfile = nullptr;
  const char* dirname = nullptr;

  banner("Vorel Translate", ".");
  int c;
  while ((c = getopt(argc, argv, "i:o:d:hf:LN:O:")) != -1) {
    switch (c) {
      case 'i': {
        int form = 1;
        inword = wordarg(optarg, &form, "intype (-i) must be between 1 and 9\n");
        if (inword && !inword->read) {
          std::fprintf(stderr, "%s: the %s form is written only; -i %s cannot read it\n",
                       prog, inword->name, inword->name);
          leave(st_usage);
        }
        readmap = rmaps[form];
        break;
      }
      case 'o':
        outword = wordarg(optarg, &outform, "ouptype (-o) must be between 1 and 9\n");
        writemap = wmaps[outform];
        break;
      case 'N': namesfile = optarg; break;
      case 'O': dirname = optarg; break;
      case 'd': setdebug(optarg); break;
      case 'f': listname = optarg; break;
      case 'h': usage(prog); leave(st_ok);
      case 'L': License(stdout); leave(st_ok);
      default: usage(prog); leave(st_usage);
    }
  }
  namelist names = mapfiles(prog, listname, argc, argv, trans_listmax, 1,
                            nomem, nomem, usage);

  /* Refused before anything is written: a second document on standard
   * output would make it no mmp file at all. */
  bool onemap = outword && outword->write == writemmp && !dirname;
  if (onemap && names.size() > 1) mmpmany();

  concepts named;
  const concepts* conceptfile = nullptr;
  if (namesfile) {
    named = readconcepts(namesfile, Maxc);
    conceptfile = &named;
  }
  outdir dir;
  if (dirname) dir = makeoutdir(dirname);
  bool first = true;  // no map written on standard output yet
  auto put = [&](maprec* map) {
    auto write = [&](FILE* fp, bool firstonfp) {
      if (outword)
        outword->write(fp, map, conceptfile, firstonfp);
      else
        writemap(fp, map);
    };
    if (dirname)
      writeinto(&dir, map->id, outword ? outword->ext : "map",
                [&](FILE* fp) { write(fp, true); });
    else
      write(stdout, first);
    first = false;
  };

  makecache(2);
  int k = 0;
  for (const char* name : names) {
    k++;
    if (inword) {
      /* A file that does not open is passed over, as in form 1. */
      FILE* fp = std::fopen(name, "rb");
      if (!fp) {
        std::fprintf(stderr, "Can't open map file %s\n", name);
        std::fprintf(stderr, "problem getting %dth map...continuing\n", k);
        continue;
      }
      std::fclose(fp);
      std::vector<mapptr> maps;
      inword->read(name, conceptfile, &maps);
      if (onemap && maps.size() > 1) mmpmany();
      for (mapptr& map : maps) put(map.get());
      continue;
    }
    maprec* map = getmap(name);
    if (!map) {
      std::fprintf(stderr, "problem getting %dth map...continuing\n", k);
      continue;
    }
    put(map);
    freemap(map, RELEASE);
  }
  return st_ok;
}
