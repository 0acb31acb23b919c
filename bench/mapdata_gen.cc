// mapdata_gen: writes a deterministic data set of random maps and a list
// file naming them, for the benchmarks.
//
//   mapdata_gen [-n maps] [-s size] [-S minsize] [-p pool] [-z zeros%]
//               [-x] [-a] [-r seed] dir
//
// Writes dir/m001.map ... (form 1, or form 2 with -x for three decimals)
// and dir/maps.list.  The list names the files without the directory, so
// run the tools from inside dir.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mapdata.h"

static void usage() {
  std::fputs(
      "Usage: mapdata_gen [-n maps] [-s size] [-S minsize] [-p pool] [-z zeros%]\n"
      "                   [-x] [-a] [-r seed] dir\n"
      "\t-n maps\tnumber of maps [200]\n"
      "\t-s size\tnodes of the largest map [300]\n"
      "\t-S min\tnodes of the smallest map [= size]\n"
      "\t-p pool\tnode numbers 1..pool [300]\n"
      "\t-z pct\tpercent of zero influences [60]\n"
      "\t-x\tfractional influences with three decimals (form 2)\n"
      "\t-a\tnodes in ascending order (default: shuffled)\n"
      "\t-r seed\trandom seed [1]\n",
      stderr);
}

int main(int argc, char** argv) {
  mapdata_opts o;
  int maps = 200;
  long seed = 1;
  bool minset = false;
  int c;
  while ((c = getopt(argc, argv, "n:s:S:p:z:xar:h")) != -1) {
    switch (c) {
      case 'n': maps = std::atoi(optarg); break;
      case 's': o.size = std::atoi(optarg); break;
      case 'S':
        o.minsize = std::atoi(optarg);
        minset = true;
        break;
      case 'p': o.pool = std::atoi(optarg); break;
      case 'z': o.zeros = std::atoi(optarg); break;
      case 'x': o.frac = true; break;
      case 'a': o.ascending = true; break;
      case 'r': seed = std::atol(optarg); break;
      default: usage(); return 1;
    }
  }
  if (!minset) o.minsize = o.size;
  if (optind != argc - 1 || maps < 1 || maps > 99999 || o.size < 2 ||
      o.minsize < 2 || o.minsize > o.size || o.pool < o.size || o.zeros < 0 ||
      o.zeros > 100) {
    usage();
    return 1;
  }
  std::string dir = argv[optind];
  mkdir(dir.c_str(), 0777);
  std::string listname = dir + "/maps.list";
  FILE* list = std::fopen(listname.c_str(), "w");
  if (!list) {
    std::perror(listname.c_str());
    return 2;
  }
  mapdata_rng g{(uint64_t)seed};
  for (int k = 1; k <= maps; k++) {
    char name[32], id[32];
    std::snprintf(name, sizeof name, "m%03d.map", k);
    std::snprintf(id, sizeof id, "map%03d", k);
    maprec* m = mapdata_map(g, o, id);
    std::string path = dir + "/" + name;
    FILE* fp = std::fopen(path.c_str(), "w");
    if (!fp) {
      std::perror(path.c_str());
      return 2;
    }
    (o.frac ? wmap2 : wmap1)(fp, m);
    std::fclose(fp);
    emptymap(m);
    std::fprintf(list, "%s\n", name);
  }
  std::fclose(list);
  return 0;
}
