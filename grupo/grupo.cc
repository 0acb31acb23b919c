// grupo: do the groups of respondents hold different maps?  Tests on the
// distance table that mapgap prints.
#include "grupo.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <numeric>
#include <thread>
#include <unordered_map>
#include <algorithm>
#include <unistd.h>

#include "defaults.h"
#include "frame.h"
#include "concepts.h"
#include "input.h"
#include "links.h"
#include "mapcache.h"
#include "numtext.h"
#include "onthreads.h"
#include "plane.h"
#include "replace.h"
#include "stats.h"

namespace {

void usage() {
  std::fputs(
      "Usage:\n\tgrupo -G table [-c column] [-M column]... [-p N | -p all] "
      "[-S seed] [-j N] [-a K] [-g FILE.svg] [-d N] [distances]\n",
      stderr);
  std::fputs("\t\t-h\tthis message\n", stderr);
  std::fputs("\t\t-L\tdisplay license information\n", stderr);
  std::fputs("\t\t-G FILE\tthe respondents' table (CSV or TSV), ids first\n",
             stderr);
  std::fputs("\t\t-c name\tthe column of the groups [the second]\n", stderr);
  std::fputs("\t\t-M name\ta numeric column for the Mantel test\n", stderr);
  std::fprintf(stderr, "\t\t-p N\tpermutations, or all [%ld]\n", def_grpperms);
  std::fprintf(stderr, "\t\t-S N\tseed of the permutations [%llu]\n",
               (unsigned long long)def_grpseed);
  std::fputs("\t\t-j N\tthreads [1]\n", stderr);
  std::fprintf(stderr,
               "\t\t-a K\tprincipal-coordinate axes printed, 0: none [%d]\n",
               def_grpaxes);
  std::fputs("\t\t-g FILE\tdraw the principal-coordinate plane (SVG)\n",
             stderr);
  std::fprintf(stderr, "\t\t-d N\tDebug info level [%d]\n", debug);
  std::fputs(
      "\t\t-f LIST\tthe maps of the distances: print the links that differ\n",
      stderr);
  std::fprintf(stderr,
               "\t\t-n N\tfewest maps of each group that hold a link [%d]\n",
               def_grplinkmaps);
  std::fputs("\t\t-N FILE\tconcept names for the links\n", stderr);
  std::fprintf(stderr, "\t\t-m N\tMax maps in the list [%d]\n", def_maxf);
  std::fputs("\t\t-t N\tform of the maps [1]\n", stderr);
}

[[noreturn]] void badarg(char opt, const char* arg, const char* what) {
  std::fprintf(stderr, "Error: -%c %s: %s\n", opt, arg, what);
  leave(st_usage);
}

/* A number as the tables print it: "%.6g", NA for what is not a number. */
void num(double v) {
  if (std::isnan(v))
    std::fputs("NA", stdout);
  else
    std::printf("%.6g", v == 0 ? 0.0 : v);
}
void cell(double v) {
  std::putchar('\t');
  num(v);
}

struct settings {
  const char* table = nullptr;
  const char* groupcol = nullptr;
  std::vector<std::string> mantel;
  long perms = def_grpperms;
  bool all = false;
  uint64_t seed = def_grpseed;
  int threads = 1;
  int axes = def_grpaxes;
  const char* svgfile = nullptr;
  const char* input = nullptr;
  const char* list = nullptr;  // -f: the maps, for the links table
  int linkmaps = def_grplinkmaps;
  const char* names = nullptr;
};

void options(int argc, char** argv, settings* s) {
  int c;
  long long v;
  while ((c = getopt(argc, argv, "G:c:M:p:S:j:a:g:d:hLf:n:N:m:t:")) != -1) {
    switch (c) {
      case 'G': s->table = optarg; break;
      case 'c': s->groupcol = optarg; break;
      case 'M': s->mantel.emplace_back(optarg); break;
      case 'p':
        if (std::strcmp(optarg, "all") == 0) {
          s->all = true;
        } else {
          if (!wholearg(optarg, 0, grp_mostperms, &v))
            badarg('p', optarg, "not a whole number of permutations or all");
          s->all = false;
          s->perms = (long)v;
        }
        break;
      case 'S':
        if (!wholearg(optarg, 0, LLONG_MAX, &v))
          badarg('S', optarg, "not a whole number");
        s->seed = (uint64_t)v;
        break;
      case 'j':
        if (!wholearg(optarg, 1, grp_mostthreads, &v))
          badarg('j', optarg, "not a whole number of threads of 1 or more");
        s->threads = (int)v;
        break;
      case 'a':
        if (!wholearg(optarg, 0, 1000000, &v))
          badarg('a', optarg, "not a whole number of axes");
        s->axes = (int)v;
        break;
      case 'g': s->svgfile = optarg; break;
      case 'f': s->list = optarg; break;
      case 'n':
        if (!wholearg(optarg, 1, INT_MAX, &v))
          badarg('n', optarg, "not a whole number of maps of 1 or more");
        s->linkmaps = (int)v;
        break;
      case 'N': s->names = optarg; break;
      case 'm': setmaxf(optarg); break;
      case 't': settype(optarg); break;
      case 'd': setdebug(optarg); break;
      case 'h': usage(); leave(st_ok);
      case 'L': License(stdout); leave(st_ok);
      default: usage(); leave(st_usage);
    }
  }
  if (optind + 1 < argc || !s->table) {
    usage();
    leave(st_usage);
  }
  if (optind < argc) s->input = argv[optind];
}

/* The permutations of a grouping: every distinct one with -p all, else
 * s.perms shuffles of stream. */
permset groupperms(const grouping& g, const settings& s, uint64_t stream) {
  if (s.all) return everygrouping(g);
  return shuffles(g, s.perms, s.seed, stream);
}

struct pairrow {
  int a, b;
  anova an;
  double p;
};

pairrow pairtest(const trimat& t, const grouping& g, int a, int b,
                 const settings& s, uint64_t stream) {
  subtable sub;
  sub.t = &t;
  for (int i = 0; i < t.n; i++)
    if (g.of[(size_t)i] == a || g.of[(size_t)i] == b) sub.who.push_back(i);
  grouping sg;
  sg.k = 2;
  for (int i : sub.who) sg.of.push_back(g.of[(size_t)i] == a ? 0 : 1);
  countgroups(&sg);
  pairrow r{a, b, permanova(sub, sg), std::nan("")};
  /* Two maps alone leave no residual to test against. */
  if (r.an.dfr < 1)
    r.an.f = std::nan("");
  else if (s.all || s.perms > 0) {
    permset ps = groupperms(sg, s, stream);
    std::vector<double> ssw;
    permwithin(sub, ps, sg.size, s.threads, &ssw);
    r.p = pvalue(fperm(ssw, r.an.sst, (int)sub.who.size(), 2), r.an.f, s.all);
  }
  return r;
}

/* Mantel's r between the distances x and y and its permutation p. */
struct mantelres {
  double r, p;
};
mantelres manteltest(const trimat& x, const trimat& y,
                     const std::vector<double>* vals, bool absolute,
                     const std::vector<int>& orders, long count,
                     const settings& s) {
  mantelres m{pearson(x, y), std::nan("")};
  if (count)
    m.p = pvalue(mantelperm(x, y, vals, absolute, orders, count, s.threads),
                 m.r, s.all);
  return m;
}

/* The maps of the list file, each joined to its group by its id; a map
 * whose id is not one of the distances', or that comes twice, is refused,
 * and so is a list that leaves maps of the distances out. */
linkcells readlinkmaps(const char* prog, const char* list,
                       const std::vector<std::string>& ids, const grouping& g) {
  namelist files = readlist(prog, list, Maxf,
                            "Couldn't get mem for file name array.\n", 2, "-m");
  std::unordered_map<std::string, size_t> at;
  for (size_t i = 0; i < ids.size(); i++) at.emplace(ids[i], i);
  std::vector<char> seen(ids.size(), 0);
  linkcells cells;
  for (size_t f = 0; f < files.size(); f++) {
    if (!files.usable(f)) {
      std::fprintf(stderr, "%s: Error reading file %s. Exiting\n", prog,
                   files[f]);
      leave(st_open);
    }
    mapptr map(uncachedmap(prog, files[f]));
    if (!map) {
      std::fprintf(stderr, "Error: %s gives no map\n", files[f]);
      leave(st_baddata);
    }
    const char* id = map->id ? map->id : "";
    auto w = at.find(id);
    if (w == at.end()) {
      std::fprintf(stderr, "Error: map %s of %s is not among the distances\n",
                   id, files[f]);
      leave(st_baddata);
    }
    if (seen[w->second]) {
      std::fprintf(stderr, "Error: map %s comes twice in %s (again in %s)\n",
                   id, list, files[f]);
      leave(st_baddata);
    }
    seen[w->second] = 1;
    addmap(&cells, *map, g.of[w->second]);
  }
  size_t missing = (size_t)std::count(seen.begin(), seen.end(), 0);
  if (missing) {
    std::fprintf(
        stderr,
        "Error: %s leaves out %zu maps of the distances, the first %s\n", list,
        missing,
        ids[(size_t)(std::find(seen.begin(), seen.end(), 0) - seen.begin())]
            .c_str());
    leave(st_baddata);
  }
  sortpairs(&cells);
  return cells;
}

void concept(int n, const concepts* names) {
  const char* nm = names ? conceptname(*names, n) : nullptr;
  if (nm)
    putfield(stdout, nm);
  else
    std::printf("%d", n);
}

void printlinks(const std::vector<linkrow>& rows,
                const std::vector<std::string>& groupname,
                const concepts* names) {
  std::printf(
      "# links\nfrom\tto\tgroup1\tn1\tmean1\tgroup2\tn2\tmean2\tdiff\tp\tq\n");
  for (const linkrow& r : rows) {
    concept(r.from, names);
    std::putchar('\t');
    concept(r.to, names);
    std::printf("\t%s\t%d", groupname[(size_t)r.g].c_str(), r.n1);
    cell(r.m1);
    std::printf("\t%s\t%d", groupname[(size_t)r.h].c_str(), r.n2);
    cell(r.m2);
    cell(r.diff);
    cell(r.p);
    cell(r.q);
    std::putchar('\n');
  }
}

void header(const char* name, const char* cols) {
  std::printf("# %s\n%s\n", name, cols);
}

/* The eigenvalue of the centring (and any other that is zero) comes out
 * as rounding noise, whose sign and digits differ between machines and
 * linear algebra libraries: taken as 0, so that neither the shares nor
 * the number of positive axes depend on it. */
void zeronoise(pcoares* pc) {
  double noise = 0;
  for (double e : pc->eig) noise = std::max(noise, std::fabs(e) * grp_eignoise);
  for (double& e : pc->eig)
    if (std::fabs(e) <= noise) e = 0;
}

void printpcoa(const pcoares& pc, int posaxes, double possum,
               const std::vector<std::string>& ids,
               const std::vector<std::string>& groupname, const grouping& g) {
  int n = (int)ids.size();
  header("pcoa", "axis\teigenvalue\tshare");
  for (size_t a = 0; a < pc.eig.size(); a++) {
    double e = pc.eig[a];
    std::printf("%zu", a + 1);
    cell(e);
    cell(e / possum);
    std::putchar('\n');
  }
  std::printf("# coordinates\nid\tgroup");
  for (int a = 0; a < posaxes; a++) std::printf("\tPCo%d", a + 1);
  std::putchar('\n');
  for (int i = 0; i < n; i++) {
    std::printf("%s\t%s", ids[(size_t)i].c_str(),
                groupname[g.of[(size_t)i]].c_str());
    for (int a = 0; a < posaxes; a++)
      cell(pc.coord[(size_t)a * (size_t)n + (size_t)i]);
    std::putchar('\n');
  }
}

[[noreturn]] void svgerror(const char* prog, const char* file) {
  std::fprintf(stderr, "%s: Error writing file %s (%s). Exiting\n", prog, file,
               std::strerror(errno));
  leave(st_open);
}

}  // namespace

int grupo(int argc, char** argv) {
  resetrun();
  banner("Vorel Groups", ".");
  settings s;
  options(argc, argv, &s);

  /* -d 2 and more: the seconds of each step, on standard error. */
  auto clock0 = std::chrono::steady_clock::now();
  auto step = [&](const char* what) {
    if (debug < 2) return;
    auto now = std::chrono::steady_clock::now();
    std::fprintf(stderr, "grupo: %-12s %.2f s\n", what,
                 std::chrono::duration<double>(now - clock0).count());
    clock0 = now;
  };
  distinput in;
  if (s.input) {
    FILE* fp = std::fopen(s.input, "r");
    if (!fp) {
      std::fprintf(stderr, "%s: Error reading file %s. Exiting\n", argv[0],
                   s.input);
      leave(st_open);
    }
    closer cl{fp};
    in = readdists(fp, s.input);
  } else {
    in = readdists(stdin, "standard input");
  }
  std::string text = readwhole(s.table, "respondents' table");
  respondents who = readgroups(s.table, text, in.ids, s.groupcol, s.mantel);
  step("input");
  trimat& t = in.t;
  const grouping& g = who.g;
  int n = t.n, k = g.k;

  if (s.all) {
    /* Refused with the count: whole below 1e15, else in powers of ten. */
    auto count = [](double c) {
      char b[40];
      std::snprintf(b, sizeof b, c < 1e15 ? "%.0f" : "%.4g", c);
      return std::string(b);
    };
    double c = groupingcount(g, 1e300);
    if (c > grp_mostall) {
      std::fprintf(stderr,
                   "Error: -p all: %s groupings of the %d maps, more than "
                   "%.0f\n",
                   count(c).c_str(), n, grp_mostall);
      leave(st_usage);
    }
    double o = ordercount(n, 1e300);
    if (!s.mantel.empty() && o > grp_mostall) {
      std::fprintf(stderr,
                   "Error: -p all: %s orders of the %d maps for the Mantel "
                   "test, more than %.0f\n",
                   count(o).c_str(), n, grp_mostall);
      leave(st_usage);
    }
  }
  bool permute = s.all || s.perms > 0;

  /* The group tests share one set of permutations. */
  permset ps;
  if (permute) ps = groupperms(g, s, 0);

  int negative = 0;
  std::vector<double> z = centroiddist(t, g, &negative);
  /* Everything large lives in t's one block: the distances, their ranks
   * while the groupings are permuted, then the centred matrix of the
   * principal coordinates in the same place. */
  scratchranks(&t, s.threads);
  anova an = permanova(t, g);
  double R = anosimr(t, g);
  double fp = std::nan(""), rp = std::nan("");
  if (permute) {
    std::vector<double> ssw, rw;
    permwithinranked(t, ps, g.size, s.threads, &ssw, &rw);
    fp = pvalue(fperm(ssw, an.sst, n, k), an.f, s.all);
    size_t m = (size_t)n * (size_t)(n - 1) / 2;
    rp = pvalue(anosimperm(rw, g, m), R, s.all);
  }
  /* The principal coordinates (their eigen-decomposition is the longest
   * step that does not permute) run beside the tests of the pairs when
   * there is more than one thread: those read only the distances, which
   * the decomposition leaves alone.  Each takes -j threads where the
   * processors hold both; else the pairs take a third, and the
   * decomposition, the longer, what the processors have left (OpenBLAS
   * slows down badly when its threads wait for a processor). */
  int axes = std::min(s.axes, n);
  bool ordination = axes > 0 || s.svgfile;
  settings side = s;
  int ownthreads = s.threads;
  if (s.threads > 1 && ordination) {
    int cores = usablecores();
    if (2 * s.threads > cores) side.threads = std::max(1, s.threads / 3);
    ownthreads = std::min(s.threads, std::max(1, cores - side.threads));
  }
  pcoares pc;
  std::exception_ptr failed;
  auto ordinate = [&] {
    try {
      /* -a 0 prints no ordination and so needs no eigen-decomposition,
       * the longest step of a large table, unless the picture wants it. */
      if (ordination) {
        lapackthreads(ownthreads);
        gowerscratch(&t);
        pc = pcoascratch(&t, std::max(axes, 2));
      }
    } catch (...) {
      failed = std::current_exception();
    }
  };
  std::thread beside;
  struct joiner {  // also when a failure unwinds past it
    std::thread& t;
    ~joiner() {
      if (t.joinable()) t.join();
    }
  } joinbeside{beside};
  if (s.threads > 1)
    beside = std::thread(ordinate);
  else
    ordinate();

  step("groups");
  std::vector<pairrow> pairs;
  for (int a = 0; a < k; a++)
    for (int b = a + 1; b < k; b++)
      pairs.push_back(pairtest(t, g, a, b, side, 1 + pairs.size()));
  /* Holm's adjustment over the pairs that were tested. */
  std::vector<double> pp, ph(pairs.size(), std::nan(""));
  for (const pairrow& r : pairs)
    if (!std::isnan(r.p)) pp.push_back(r.p);
  pp = holm(pp);
  for (size_t q = 0, u = 0; q < pairs.size(); q++)
    if (!std::isnan(pairs[q].p)) ph[q] = pp[u++];

  step("pairs");
  if (beside.joinable()) beside.join();
  step("ordination");
  std::vector<mantelres> mant;  // pearson, spearman for each column
  if (!s.mantel.empty()) {
    long count = 0;
    std::vector<int> orders;
    if (s.all) {
      orders = everyorder(n, &count);
    } else if (s.perms > 0) {
      count = s.perms;
      orders = randomorders(n, count, s.seed, grp_mantelstream);
    }
    /* The ordination is done with the scratch: it holds the ranks of the
     * distances again. */
    scratchranks(&t, s.threads);
    trimat rd = rankview(t);
    for (const std::vector<double>& v : who.col) {
      /* A column of few values needs no table of its pairs. */
      mantelres a, b;
      std::vector<double> perm;
      if (mantelcolumn(t, v, false, orders, count, s.threads, &a.r, &perm)) {
        a.p = count ? pvalue(perm, a.r, s.all) : std::nan("");
        mantelcolumn(rd, v, true, orders, count, s.threads, &b.r, &perm);
        b.p = count ? pvalue(perm, b.r, s.all) : std::nan("");
        mant.push_back(a);
        mant.push_back(b);
        continue;
      }
      trimat y = absdiff(v);
      mant.push_back(manteltest(t, y, &v, true, orders, count, s));
      rankinplace(&y.d, s.threads);  // y's ranks, where y was
      mant.push_back(manteltest(rd, y, &v, false, orders, count, s));
    }
  }

  step("mantel");
  if (failed) std::rethrow_exception(failed);
  if (negative)
    std::fprintf(stderr,
                 "Warning: %d maps have a negative squared distance to their "
                 "group centroid; taken as 0\n",
                 negative);
  double df = onewayf(z, g), dp = std::nan("");
  if (permute) {
    std::vector<double> perm = dispperm(residuals(z, g), g, ps);
    dp = s.all ? residualpall(perm, df, g, ps) : pvalue(perm, df, false);
  }
  zeronoise(&pc);
  double possum = 0;
  for (double e : pc.eig)
    if (e > 0) possum += e;
  int posaxes = 0;
  while (posaxes < pc.axes && pc.eig[(size_t)posaxes] > 0) posaxes++;
  if (axes > 0 && posaxes > axes) posaxes = axes;
  if (posaxes < s.axes)
    std::fprintf(stderr,
                 "Warning: only %d of the first %d eigenvalues are > 0; "
                 "printing %d axes\n",
                 posaxes, s.axes, posaxes);

  std::vector<double> mean = groupmeans(t, g);

  concepts named;
  std::vector<linkrow> links;
  if (s.list) {
    if (s.names) named = readconcepts(s.names, Maxc);
    linkcells cells = readlinkmaps(argv[0], s.list, in.ids, g);
    links = linktable(cells, k, s.linkmaps, s.all, s.perms, s.seed, s.threads);
  }

  /* The picture is prepared before the tables are printed, so that a run
   * whose picture cannot be written prints no results that look like a
   * success; it is put in place last. */
  step("links");
  pendingfile pic;
  if (s.svgfile) {
    sweeptempsof(s.svgfile);
    planepicture pp2;
    pp2.ids = &in.ids;
    pp2.g = &g;
    pp2.groupname = &who.groupname;
    pp2.pc = &pc;
    pp2.possum = possum;
    pp2.an = an;
    pp2.p = fp;
    std::string doc = planedoc(pp2);
    if (!preparefile(
            s.svgfile,
            [&](FILE* f) { std::fwrite(doc.data(), 1, doc.size(), f); }, &pic))
      svgerror(argv[0], s.svgfile);
  }

  header("groups", "group\tn\twithin");
  for (int a = 0; a < k; a++) {
    std::printf("%s\t%d", who.groupname[(size_t)a].c_str(), g.size[(size_t)a]);
    cell(mean[(size_t)a * k + a]);
    std::putchar('\n');
  }
  std::printf("# between\ngroup");
  for (int a = 0; a < k; a++)
    std::printf("\t%s", who.groupname[(size_t)a].c_str());
  std::putchar('\n');
  for (int a = 0; a < k; a++) {
    std::fputs(who.groupname[(size_t)a].c_str(), stdout);
    for (int b = 0; b < k; b++) cell(mean[(size_t)a * k + b]);
    std::putchar('\n');
  }
  header("permanova", "term\tdf\tSS\tR2\tF\tp");
  std::printf("groups\t%d", an.dfg);
  cell(an.ssg);
  cell(an.r2);
  cell(an.f);
  cell(fp);
  std::printf("\nresidual\t%d", an.dfr);
  cell(an.ssr);
  cell(an.ssr / an.sst);
  std::printf("\t\t\ntotal\t%d", n - 1);
  cell(an.sst);
  cell(1);
  std::printf("\t\t\n");

  header("dispersion", "group\tn\tdistance");
  {
    std::vector<double> zm((size_t)k, 0.0);
    for (int i = 0; i < n; i++) zm[g.of[(size_t)i]] += z[(size_t)i];
    for (int a = 0; a < k; a++) {
      std::printf("%s\t%d", who.groupname[(size_t)a].c_str(),
                  g.size[(size_t)a]);
      cell(zm[(size_t)a] / g.size[(size_t)a]);
      std::putchar('\n');
    }
  }
  header("dispersion test", "centroid\tdf1\tdf2\tF\tp");
  std::printf("centroid\t%d\t%d", k - 1, n - k);
  cell(df);
  cell(dp);
  std::putchar('\n');

  header("anosim", "R\tp");
  num(R);
  cell(rp);
  std::putchar('\n');

  header("pairs", "group1\tgroup2\tF\tR2\tp\tp_holm");
  for (size_t q = 0; q < pairs.size(); q++) {
    const pairrow& r = pairs[q];
    std::printf("%s\t%s", who.groupname[(size_t)r.a].c_str(),
                who.groupname[(size_t)r.b].c_str());
    cell(r.an.f);
    cell(r.an.r2);
    cell(r.p);
    cell(ph[q]);
    std::putchar('\n');
  }

  if (!mant.empty()) {
    header("mantel", "column\tmethod\tr\tp");
    for (size_t c = 0; c < who.colname.size(); c++)
      for (int m = 0; m < 2; m++) {
        std::printf("%s\t%s", who.colname[c].c_str(),
                    m == 0 ? "pearson" : "spearman");
        cell(mant[2 * c + (size_t)m].r);
        cell(mant[2 * c + (size_t)m].p);
        std::putchar('\n');
      }
  }

  if (axes > 0) printpcoa(pc, posaxes, possum, in.ids, who.groupname, g);

  if (s.list) printlinks(links, who.groupname, s.names ? &named : nullptr);

  if (s.svgfile) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return st_ok;
    if (!placefile(&pic)) svgerror(argv[0], s.svgfile);
  }
  return st_ok;
}
