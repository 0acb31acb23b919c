// The statistics against R's vegan package: testdata/vegan.txt holds small
// random tables (2 to 6 groups of unequal sizes, tied and non-Euclidean
// distances) and what adonis2, betadisper + anova, anosim, mantel and
// cmdscale gave on them (testdata/vegan.R writes it), and, for the tables
// of at most 9 maps, the p-values of their complete enumeration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <stdlib.h>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>

#include "stats.h"

namespace {

struct vcase {
  std::map<std::string, std::vector<double>> v;
};

std::vector<vcase> readfixture() {
  std::ifstream f(GRUPO_TESTDATA "/vegan.txt");
  std::vector<vcase> out;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream s(line);
    std::string key;
    s >> key;
    if (key == "case") {
      out.emplace_back();
      continue;
    }
    double x;
    while (s >> x) out.back().v[key].push_back(x);
  }
  return out;
}

void near(double want, double got, const char* what, double scale = 0,
          double rel = 1e-9) {
  double tol = rel * std::max(std::fabs(want), scale);
  EXPECT_NEAR(want, got, tol) << what;
}

struct built {
  trimat t;
  grouping g;
  std::vector<double> col;
};

built build(const vcase& c) {
  built b;
  b.t.n = (int)c.v.at("n")[0];
  b.t.d = c.v.at("d");
  for (double x : c.v.at("groups")) b.g.of.push_back((uint8_t)x);
  b.g.k = 1 + *std::max_element(b.g.of.begin(), b.g.of.end());
  countgroups(&b.g);
  b.col = c.v.at("col");
  return b;
}

TEST(Vegan, FixtureIsThere) {
  std::vector<vcase> cs = readfixture();
  ASSERT_EQ(cs.size(), 9u);
  for (const vcase& c : cs)
    EXPECT_EQ(c.v.at("d").size(), c.v.at("n")[0] * (c.v.at("n")[0] - 1) / 2);
}

TEST(Vegan, StatisticsAgree) {
  for (const vcase& c : readfixture()) {
    built b = build(c);
    SCOPED_TRACE("n = " + std::to_string(b.t.n));
    const std::vector<double>& pm = c.v.at("permanova");
    anova a = permanova(b.t, b.g);
    near(pm[0], a.ssg, "SS groups");
    near(pm[1], a.ssr, "SS residual");
    near(pm[2], a.sst, "SS total");
    near(pm[3], a.r2, "R2");
    near(pm[4], a.f, "F");

    std::vector<double> G = gower(b.t);
    int neg = 0;
    std::vector<double> z = centroiddist(b.t, b.g, &neg);
    const std::vector<double>& dv = c.v.at("dispersion");
    /* A map at its group's centroid (alone in its group, or where the
     * others lie about it) has the root of rounding noise for a distance
     * there (about 1e-8), and 0 here: the dispersions agree to 1e-7. */
    near(dv[0], onewayf(z, b.g), "dispersion F", 0, 1e-7);
    std::vector<double> zm((size_t)b.g.k, 0.0);
    for (size_t i = 0; i < z.size(); i++)
      zm[b.g.of[i]] += z[i] / b.g.size[b.g.of[i]];
    for (int h = 0; h < b.g.k; h++)
      near(dv[(size_t)h + 1], zm[(size_t)h], "mean distance to centroid", 1,
           1e-7);

    near(c.v.at("anosim")[0], anosimr(ranks(b.t.d), b.g), "ANOSIM R");

    trimat y = absdiff(b.col);
    near(c.v.at("mantel")[0], pearson(b.t.d, y.d), "Mantel r");
    near(c.v.at("mantel")[1], pearson(ranks(b.t.d), ranks(y.d)), "Mantel rho");

    pcoares pc = pcoa(G, b.t.n, 2);
    const std::vector<double>& eig = c.v.at("eig");
    ASSERT_EQ(pc.eig.size(), eig.size());
    for (size_t e = 0; e < eig.size(); e++)
      near(eig[e], pc.eig[e], "eigenvalue", eig[0]);
    const std::vector<double>& pts =
        c.v.at("points");  // |coordinates|, axis by axis
    for (size_t q = 0; q < pts.size(); q++)
      near(pts[q], std::fabs(pc.coord[q]), "coordinate", 1);
  }
}

/* With every grouping (and every order, for Mantel) the p-values are the
 * complete enumeration's, exactly. */
TEST(Vegan, EveryPermutationGivesTheExactP) {
  int done = 0;
  for (const vcase& c : readfixture()) {
    if (!c.v.count("pall")) continue;
    done++;
    built b = build(c);
    int n = b.t.n;
    SCOPED_TRACE("n = " + std::to_string(n));
    const std::vector<double>& want = c.v.at("pall");
    permset ps = everygrouping(b.g);
    EXPECT_EQ((double)ps.count, groupingcount(b.g, 1e6));
    std::vector<double> rank = ranks(b.t.d), ssw, rw;
    for (int threads : {1, 3}) {
      permwithin(b.t, &rank, ps, b.g.size, threads, &ssw, &rw);
      anova a = permanova(b.t, b.g);
      std::vector<double> fs = fperm(ssw, a.sst, n, b.g.k),
                          rs = anosimperm(rw, b.g, rank.size());
      EXPECT_DOUBLE_EQ(want[0], pvalue(fs, a.f, true)) << "PERMANOVA";
      EXPECT_DOUBLE_EQ(want[1], pvalue(rs, anosimr(rank, b.g), true))
          << "ANOSIM";
    }

    std::vector<double> G = gower(b.t);
    int neg;
    std::vector<double> z = centroiddist(b.t, b.g, &neg),
                        res = residuals(z, b.g), fd;
    fd = dispperm(res, b.g, ps);
    EXPECT_DOUBLE_EQ(want[2], residualpall(fd, onewayf(z, b.g), b.g, ps))
        << "dispersion";

    long count = 0;
    std::vector<int> orders = everyorder(n, &count);
    trimat y = absdiff(b.col), rd{n, ranks(b.t.d)}, ry{n, ranks(y.d)};
    for (int m = 0; m < 2; m++) {
      const trimat& xx = m ? rd : b.t;
      const trimat& yy = m ? ry : y;
      std::vector<double> cross =
          mantelperm(xx, yy, &b.col, m == 0, orders, count, 2);
      EXPECT_DOUBLE_EQ(want[3 + (size_t)m],
                       pvalue(cross, pearson(xx.d, yy.d), true))
          << (m ? "Mantel spearman" : "Mantel pearson");
    }
  }
  EXPECT_EQ(done, 5);
}

}  // namespace

namespace {

bool havevegan() {
  return std::system(
             "Rscript -e 'suppressMessages(library(vegan))' >/dev/null 2>&1") ==
         0;
}

/* Where R and vegan are installed: a fresh random table of 40 maps in 3
 * groups, vegan's statistics to 1e-9 and its p-values from 9,999
 * permutations within four binomial standard errors of ours from as many. */
TEST(Vegan, LiveRAgreesWithinBinomialError) {
  if (!havevegan()) GTEST_SKIP() << "R with vegan is not installed";
  std::mt19937 r(123);
  std::uniform_real_distribution<double> u(0.05, 1);
  int n = 40;
  trimat t;
  t.n = n;
  grouping g;
  g.k = 3;
  for (int i = 0; i < n; i++) g.of.push_back((uint8_t)(i % 3));
  countgroups(&g);
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++)  // a weak planted effect: p neither 0 nor 1
      t.d.push_back(
          std::round((u(r) + (g.of[(size_t)i] != g.of[(size_t)j] ? 0.03 : 0)) *
                     1e4) /
          1e4);
  char dir[] = "/tmp/grupoRXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string base = dir;
  {
    std::ofstream o(base + "/in.txt");
    o.precision(17);
    for (double v : t.d) o << v << "\n";
    std::ofstream gr(base + "/g.txt");
    for (uint8_t l : g.of) gr << (int)l << "\n";
    std::ofstream sc(base + "/run.R");
    sc << "suppressMessages(library(vegan)); set.seed(1)\n"
          "v <- scan('"
       << base << "/in.txt', quiet = TRUE); f <- factor(scan('" << base
       << "/g.txt', quiet = TRUE))\n"
          "n <- length(f); m <- matrix(0, n, n); m[lower.tri(m)] <- v; d <- as.dist(m + t(m))\n"
          "a <- adonis2(d ~ f, permutations = 9999); an <- anosim(d, f, permutations = 9999)\n"
          "cat(sprintf('%.17g', c(a$F[1], a$`Pr(>F)`[1], an$statistic, an$signif)), '\\n')\n";
  }
  std::string cmd =
      "Rscript " + base + "/run.R > " + base + "/out.txt 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream res(base + "/out.txt");
  double F, pF, R, pR;
  ASSERT_TRUE(res >> F >> pF >> R >> pR);
  std::system(("rm -r " + base).c_str());

  anova a = permanova(t, g);
  std::vector<double> rank = ranks(t.d), ssw, rw;
  permset ps = shuffles(g, 9999, 1, 0);
  permwithin(t, &rank, ps, g.size, 2, &ssw, &rw);
  near(F, a.f, "F");
  near(R, anosimr(rank, g), "R");
  double mine[2] = {
      pvalue(fperm(ssw, a.sst, n, 3), a.f, false),
      pvalue(anosimperm(rw, g, rank.size()), anosimr(rank, g), false)};
  double theirs[2] = {pF, pR};
  for (int q = 0; q < 2; q++) {
    double p = (mine[q] + theirs[q]) / 2;
    double se = std::sqrt(2 * p * (1 - p) / 9999) + 1e-4;
    EXPECT_NEAR(mine[q], theirs[q], 4 * se) << (q ? "ANOSIM" : "PERMANOVA");
    EXPECT_GT(theirs[q], 0.005) << "the table is meant to give a p away from 0";
  }
}

}  // namespace
