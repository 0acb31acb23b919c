// clusto: agglomerative clustering of the maps that mapgap compared.
#include "clusto.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unistd.h>

#include "defaults.h"
#include "drread.h"
#include "frame.h"
#include "mapcache.h"
#include "numtext.h"
#include "svg.h"

namespace {

/*
 * Takes the names and distances from the record loop, and remembers the
 * first distance that cannot be clustered.
 *
 * The ids are those of the first row of pairs, records 1 .. m-1, which all
 * begin with the first map's id.  m is known only at the end and ids may
 * repeat, so while the records go on beginning with that id their second
 * ids are kept, each distinct text once; record m, the first of the second
 * row, must be the pair of maps 2 and 3.  The record loop's own names
 * (tabulo's rule, which stops at the first pair equal to that of maps 2
 * and 3 and so can stop inside the first row when the first two ids are
 * one) are kept too, for input whose first row is not in that form.
 */
struct collector : drsink {
  drinput& in;
  badvalue bad;  // the first distance that cannot be clustered
  std::vector<std::string> loopnames;  // the record loop's names
  std::string first;                   // the first record's first id
  bool inrow = true;                   // every record so far began with first
  std::string after1, after2;  // the ids of the record that ended the run
  std::vector<std::string> texts;
  std::unordered_map<std::string, int> index;
  std::vector<int> row;  // second id of records 1, 2, ... (in texts)
  explicit collector(drinput& i) : in(i) {}
  void name(const char* nm, long long n) override {
    try {
      loopnames.emplace_back(nm);
    } catch (const std::bad_alloc&) {
      drnomem(n);
    }
  }
  void dist(const drrec& r, long long n) override {
    double v = r.value;
    try {
      bad.check(r, n);
      in.dist.push_back(v == 0 ? 0.0 : v);  // no -0 in the heights
      if (inrow) {
        if (n == 1) first = r.name1;
        if (n == 1 || first == r.name1) {
          auto at = index.emplace(r.name2, (int)texts.size());
          if (at.second) texts.emplace_back(r.name2);
          row.push_back(at.first->second);
        } else {
          inrow = false;
          after1 = r.name1;
          after2 = r.name2;
          reserve((long long)row.size() + 1);
        }
      }
    } catch (const std::bad_alloc&) {
      drnomem(n);
    }
  }
  /* Room for the whole table of m maps, once the first row has told m:
   * the table is the run's largest store, and growing it by doubling
   * would hold up to one and a half of it at once. */
  void reserve(long long m) {
    size_t want = (size_t)(m * (m - 1) / 2);
    if (want <= in.dist.capacity()) return;
    std::vector<double> d;
    try {
      d.reserve(want);
    } catch (const std::exception&) {
      return;  // a first row longer than the input: the table grows as read
    }
    askhugepages(d);
    d.assign(in.dist.begin(), in.dist.end());
    in.dist.swap(d);
  }
  /* The ids of m maps: by position when the first m - 1 records all begin
   * with the first id and record m is the pair of maps 2 and 3, else the
   * record loop's names (their count may differ from m). */
  void ids(long long m) {
    long long got = (long long)row.size();
    bool byplace = got >= m - 1;
    if (byplace && m >= 3) {
      const std::string &id2 = texts[(size_t)row[0]],
                        &id3 = texts[(size_t)row[1]];
      if (got >= m)  // record m began with the first id too
        byplace = first == id2 && texts[(size_t)row[(size_t)m - 1]] == id3;
      else
        byplace = after1 == id2 && after2 == id3;
    }
    if (byplace) {
      in.ids.clear();
      in.ids.reserve((size_t)m);
      in.ids.push_back(first);
      for (long long k = 0; k < m - 1; k++)
        in.ids.push_back(texts[(size_t)row[(size_t)k]]);
    } else {
      in.ids.swap(loopnames);
    }
  }
};

void usage() {
  std::fputs(
      "Usage:\n\tclusto [-w | -k K] [-m linkage] [-g FILE.svg] [-T text] [-d N]\n",
      stderr);
  std::fputs("\t\t-h\tthis message\n", stderr);
  std::fputs("\t\t-L\tdisplay license information\n", stderr);
  std::fprintf(stderr,
               "\t\t-m name\tlinkage: average, complete or single [%s]\n",
               def_linkage);
  std::fputs("\t\t-k K\tprint the cluster of every map for K clusters\n",
             stderr);
  std::fputs("\t\t-w\tprint the tree in Newick form\n", stderr);
  std::fputs("\t\t-g FILE\tdraw the table and the tree into FILE (SVG)\n",
             stderr);
  std::fputs("\t\t-T text\ttitle of the drawing [the linkage]\n", stderr);
  std::fprintf(stderr, "\t\t-d N\tDebug info level [%d]\n", debug);
  std::fputs(
      "\t\t-r lo:hi\trange of the drawing's colours [0:the largest distance]\n",
      stderr);
}

[[noreturn]] void svgerror(const char* prog, const char* file) {
  std::fprintf(stderr, "%s: Error writing file %s (%s). Exiting\n", prog, file,
               std::strerror(errno));
  leave(st_open);
}

/* -k: a whole number of 1 or more, in *k. */
bool clustercount(const char* arg, int* k) {
  long long v;
  if (!wholearg(arg, 1, INT_MAX, &v)) return false;
  *k = (int)v;
  return true;
}

/* -r: two finite numbers lo:hi, lo below hi. */
bool colourrange(const char* arg, double* lo, double* hi) {
  char* end;
  errno = 0;
  *lo = std::strtod(arg, &end);
  if (end == arg || *end != ':') return false;
  const char* second = end + 1;
  *hi = std::strtod(second, &end);
  if (end == second || *end || errno == ERANGE) return false;
  return std::isfinite(*lo) && std::isfinite(*hi) && *lo < *hi;
}

}  // namespace

drinput readinput(FILE* fp) {
  drinput in;
  collector c(in);
  long long n = readrecords(fp, c);
  if (n == 0) {
    std::fputs("Error: no distances on standard input\n", stderr);
    leave(st_baddata);
  }
  in.m = countmaps(n);
  try {
    c.ids(in.m);
  } catch (const std::bad_alloc&) {
    drnomem(n);
  }
  if ((long long)in.ids.size() != in.m) {
    std::fprintf(stderr, "Error: variable names (%lld) not equal maps (%lld)\n",
                 (long long)in.ids.size(), in.m);
    leave(st_baddata);
  }
  c.bad.refuse();
  if (debug > 1)
    std::fprintf(stderr, "There are %lld distances and %lld maps\n", n, in.m);
  return in;
}

int clusto(int argc, char** argv) {
  linkage lk;
  linkagename(def_linkage, &lk);
  int k = 0;  // 0: no -k
  bool tree = false;
  const char* svgfile = nullptr;
  const char* title = nullptr;
  bool ranged = false;  // -r
  double lo = 0, hi = 0;
  resetrun();

  banner("Vorel Clusters", ".");
  int c;
  while ((c = getopt(argc, argv, "m:k:wg:T:d:hLr:")) != -1) {
    switch (c) {
      case 'm':
        if (!linkagename(optarg, &lk)) {
          usage();
          leave(st_usage);
        }
        break;
      case 'k':
        if (!clustercount(optarg, &k)) {
          std::fprintf(
              stderr,
              "Error: -k %s: not a whole number of clusters of 1 or more\n",
              optarg);
          leave(st_usage);
        }
        break;
      case 'w': tree = true; break;
      case 'g': svgfile = optarg; break;
      case 'T': title = optarg; break;
      case 'r':
        if (!colourrange(optarg, &lo, &hi)) {
          std::fprintf(stderr,
                       "Error: -r %s: not a range lo:hi of two numbers, lo "
                       "below hi\n",
                       optarg);
          leave(st_usage);
        }
        ranged = true;
        break;
      case 'd': setdebug(optarg); break;
      case 'h': usage(); leave(st_ok);
      case 'L': License(stdout); leave(st_ok);
      default: usage(); leave(st_usage);
    }
  }
  if (optind < argc || (k && tree)) {
    usage();
    leave(st_usage);
  }

  drinput in = readinput(stdin);
  int m = (int)in.m;
  if (k > m) {
    std::fprintf(stderr, "Error: -k %d: more clusters than the %d maps\n", k,
                 m);
    leave(st_usage);
  }

  /* The clustering works in the table itself; the picture, which needs
   * the distances again, gets a copy in single precision (ample for its
   * colours) so that the run holds one and a half tables, not two. */
  std::vector<merge> merges;
  std::vector<float> shown;
  try {
    if (svgfile) shown.assign(in.dist.begin(), in.dist.end());
    tritable t;
    t.m = m;
    t.d.swap(in.dist);
    merges = cluster(t, lk);
  } catch (const std::bad_alloc&) {
    std::fputs("Error: Couldn't get memory for the clustering\n", stderr);
    leave(st_nomem);
  }
  std::vector<const char*> ids;
  for (const std::string& s : in.ids) ids.push_back(s.c_str());

  /* The picture is written first, so that a run whose picture cannot be
   * written prints no results that would look like a success; it is put
   * in place last, so that a run whose results cannot be written leaves
   * an existing picture as it was. */
  svgpending pic;
  if (svgfile) {
    svgpicture p{ids, &shown, merges, title ? title : linkagetext(lk)};
    p.k = k;
    p.ranged = ranged;
    p.lo = lo;
    p.hi = hi;
    if (!preparesvg(svgfile, p, &pic)) svgerror(argv[0], svgfile);
  }

  if (tree) {
    std::string s = newick(ids, merges);
    std::fwrite(s.data(), 1, s.size(), stdout);
  } else if (k) {
    std::vector<int> label = members(m, merges, k);
    for (int i = 0; i < m; i++)
      std::printf("%s\t%d\n", ids[(size_t)i], label[(size_t)i]);
  } else {
    for (size_t s = 0; s < merges.size(); s++)
      std::printf("%d\t%s\t%s\t%.4f\t%d\n", (int)s + 1,
                  ids[(size_t)merges[s].a], ids[(size_t)merges[s].b],
                  merges[s].h, merges[s].size);
  }
  if (svgfile) {
    /* A failed write of the results: runtool reports it (st_open), and the
     * temporary picture goes with pic. */
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return st_ok;
    if (!placesvg(&pic)) svgerror(argv[0], svgfile);
  }
  return st_ok;
}
