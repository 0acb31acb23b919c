// mapgap: the distance ratio between two maps, or between every pair of
// maps in a list.
#include "mapgap.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame.h"
#include "mapcache.h"
#include "maprun.h"
#include "numtext.h"
#include "pairs.h"

static void usage(const char* prog) {
  std::fprintf(stderr, "Usage: %s [options] file1 file2\n", prog);
  std::fprintf(stderr, "   or  %s [options] -f listfile\n", prog);
  std::fputs("\tfiles 1 and 2 contain maps\n", stderr);
  std::fputs("\tlistfile contains a list of files\n", stderr);
  std::fputs("\tOptions:\n", stderr);
  std::fputs("\t\t-h\tdisplay this message\n", stderr);
  std::fputs("\t\t-L\tdisplay License information\n", stderr);
  std::fputs("\t\t-v\tset verbose flag [off]\n", stderr);
  std::fprintf(stderr, "\t\t-d num\tset debug flag to num [%d]\n", def_debug);
  std::fprintf(stderr, "\t\t-n num\tset max. distinct nodes [%d]\n", def_maxc);
  std::fprintf(stderr, "\t\t-m num\tset max. maps in list [%d]\n", def_maxf);
  std::fprintf(stderr, "\t\t-c num\tset map cache size [%d]\n", def_maxcache);
  std::fprintf(stderr, "\t\t-t num\tset type of map file [%d]\n", def_form);
  std::fprintf(stderr, "\t\t-A num\tset alpha to num [%d]\n", def_alpha);
  std::fprintf(stderr, "\t\t-B num\tset beta to num [%d]\n", def_beta);
  std::fprintf(stderr, "\t\t-G num\tset gamma to num [%d]\n", def_gamma);
  std::fprintf(stderr, "\t\t-D num\tset delta to num [%d]\n", def_delta);
  std::fprintf(stderr, "\t\t-E num\tset epsilon to num [%d]\n", def_epsilon);
  std::fputs("\t\t-j num\tset number of threads [all cores]\n", stderr);
  std::fputs("\t\t-P k/n\tcompute only part k of n of the pairs [1/1]\n",
             stderr);
}

/* One "%d" conversion at *sp: white space, a sign, at least one digit. */
static bool scanint(const char** sp, int* v) {
  // The text is read through a separate position, so a failed read leaves *sp where it was, before
  // any white space.
  textin in{*sp};
  while (isws(in.peek())) in.adv();
  if (!readdecimal(in, v)) return false;
  *sp = in.s;
  return true;
}

// Reading stops at the first thing that does not fit, and what was stored before it stays. White
// space is skipped before a number but not before the colon: starting from 7 and 9, " 2: 5" gives
// 2 and 5, while "2 :5" gives 2 and leaves 9.
void readratio(const char* arg, int* r1, int* r2) {
  if (!scanint(&arg, r1)) return;
  if (*arg != ':') return;
  arg++;
  scanint(&arg, r2);
}

static maprec* readpair(const char* prog, const char* file, const char* nomap,
                        const drparams* par) {
  maprec* map = uncachedmap(prog, file);
  if (!map) {
    std::fputs(nomap, stderr);
    leave(st_baddata);
  }
  std::string say;
  scaletext(&say, map, par);
  std::fputs(say.c_str(), stderr);
  return map;
}

// The line has the form that drtext builds in list mode, so one pair reads the same either way.
static void drline(const maprec* a, const maprec* b, const drparams* par) {
  float r = dist_ratio(a, b, par);
  std::printf("DR(%s, %s) = %.4f\n", a->id, b->id, (double)r);
}

/* The options into par, po and the settings; gives the list file named by
 * -f, or null. */
static const char* options(int argc, char** argv, drparams* par, pairopts* po,
                           bool* cacheset) {
  const char* prog = argv[0];
  *cacheset = false;
  const char* listname = nullptr;
  po->threads = usablecores();
  int c, v;
  while ((c = getopt(argc, argv, "A:B:G:D:E:R:n:t:m:vd:hf:c:Lj:P:")) != -1) {
    switch (c) {
      case 'A':
        if (numarg(optarg, &v) && (v == 0 || v == 1)) {
          par->alpha = v;
        } else {
          proceeding("alpha must be 1 or 0.  ", def_alpha);
          par->alpha = def_alpha;
        }
        break;
      case 'B':
        par->beta = atoisat(optarg);
        if (par->beta <= 0) {
          proceeding("beta must > 0.  ", def_beta);
          par->beta = def_beta;
        }
        break;
      case 'G':
        if (numarg(optarg, &v)) {
          par->gamma = v;
        } else {
          proceeding("gamma must be integer.  ", def_gamma);
          par->gamma = def_gamma;
        }
        break;
      case 'D':
        if (numarg(optarg, &v) && v >= 0 && v <= 2) {
          par->delta = v;
        } else {
          proceeding("delta must be 0, 1 or 2.  ", def_delta);
          par->delta = def_delta;
        }
        break;
      case 'E':
        if (numarg(optarg, &v) && (v == 1 || v == 2)) {
          par->epsilon = v;
        } else {
          proceeding("epsilon must be 1 or 2.  ", def_epsilon);
          par->epsilon = def_epsilon;
        }
        break;
      case 'R':
        readratio(optarg, &par->r1, &par->r2);
        if (par->r1 < 0 || par->r2 < 0) {
          std::fputs("R is ratio between two positive integers\n", stderr);
          par->r1 = par->r2 = 0;
        }
        break;
      case 'n': setmaxc(optarg); break;
      case 't': settype(optarg); break;
      case 'm': setmaxf(optarg); break;
      case 'v': setverbose(); break;
      case 'd': setdebug(optarg); break;
      case 'h': usage(prog); leave(st_ok);
      case 'f': listname = optarg; break;
      case 'c':
        setmaxcache(optarg);
        *cacheset = true;
        break;
      case 'L': License(stdout); leave(st_ok);
      case 'j':
        po->threads = atoisat(optarg);
        if (po->threads <= 0) {
          po->threads = usablecores();
          proceeding("Threads (-j) must be positive.  ", po->threads);
        }
        break;
      case 'P':
        // A part that is not what was asked would print pairs twice or not
        // at all when the parts are put together: refused.
        if (!readpart(optarg, &po->part, &po->parts)) {
          std::fprintf(stderr,
                       "Bad part (-P) %s: should be k/n with 1 <= k <= n\n",
                       optarg);
          usage(prog);
          leave(st_usage);
        }
        break;
      case '?': usage(prog); leave(st_usage);
      default: break;
    }
  }
  return listname;
}

int mapgap(int argc, char** argv) {
  const char* prog = argv[0];
  resetrun();
  drparams par = drdefaults();
  banner("Vorel Distance Ratio", ".");
  pairopts po;
  bool cacheset;
  const char* listname = options(argc, argv, &par, &po, &cacheset);
  int left = argc - optind;

  namelist nm;
  if ((!listname || !*listname) && left > 2) {
    /* More than two maps: every pair of them, as a list file naming them
     * would give (all of them: -m limits a list file only). */
    nm =
        copyargs(argc, argv, optind, "Couldn't get mem for file name array.\n");
  } else if (!listname || !*listname) {
    if (left != 2) {
      std::fprintf(stderr, "Wrong number (%d) of arguments.\n", left);
      usage(prog);
      leave(st_usage);
    }
    mapptr a(readpair(prog, argv[optind], "Error getting map, exiting\n",
                        &par));
    mapptr b(readpair(prog, argv[optind + 1], "Error getting map.  Exiting\n",
                        &par));
    drline(a.get(), b.get(), &par);
    return st_ok;
  } else {
    if (left > 0) {
      std::fputs("Too many arguments.\n", stderr);
      usage(prog);
      leave(st_usage);
    }
    nm = readlist(prog, listname, Maxf,
                  "Couldn't get mem for file name array.\n", 2, "-m");
  }
  int n = (int)nm.size();
  int slots = n < Maxcache ? n : Maxcache;
  bool fromlist = listname && *listname;
  if (!cacheset && !fromlist) {
    // Maps named on the command line are few enough to hold them all, and
    // a smaller cache would read each again and again.
    slots = n;
  } else if (!cacheset && n > Maxcache) {
    // The default cache is far too small for a long list, and the run is
    // then many times slower than it need be: the user is told what helps.
    std::fprintf(stderr,
                 "the map cache holds %d of %d maps, so maps are read again "
                 "and again; -c %d reads each once\n",
                 Maxcache, n, n);
  }
  makecache(slots);
  opencount = 0;

  int bad = pairloop(nm, &par, po);

  if (debug > 0) {
    std::fprintf(stderr, "Total of %d map file openings\n", opencount);
    std::fprintf(stderr, "out of %lld possible\n",
                 possibleopens(n, po.part, po.parts));
  }
  return endrun(bad, n);
}
