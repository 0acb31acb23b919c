// The statistics against R's vegan package: testdata/vegan.txt holds small
// random tables (2 to 6 groups of unequal sizes, tied and non-Euclidean
// distances) and what adonis2, betadisper + anova, anosim, mantel and
// cmdscale gave on them (testdata/vegan.R writes it), and, for the tables
// of at most 9 maps, the p-values of their complete enumeration.
#include <gtest/gtest.h>

#include <cmath>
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
  for (const vcase& c : cs) EXPECT_EQ(c.v.at("d").size(), c.v.at("n")[0] * (c.v.at("n")[0] - 1) / 2);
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
    std::vector<double> z = centroiddist(G, b.t.n, b.g, &neg);
    const std::vector<double>& dv = c.v.at("dispersion");
    /* A map at its group's centroid (alone in its group, or where the
     * others lie about it) has the root of rounding noise for a distance
     * there (about 1e-8), and 0 here: the dispersions agree to 1e-7. */
    near(dv[0], onewayf(z, b.g), "dispersion F", 0, 1e-7);
    std::vector<double> zm((size_t)b.g.k, 0.0);
    for (size_t i = 0; i < z.size(); i++) zm[b.g.of[i]] += z[i] / b.g.size[b.g.of[i]];
    for (int h = 0; h < b.g.k; h++) near(dv[(size_t)h + 1], zm[(size_t)h], "mean distance to centroid", 1, 1e-7);

    near(c.v.at("anosim")[0], anosimr(ranks(b.t.d), b.g), "ANOSIM R");

    trimat y = absdiff(b.col);
    near(c.v.at("mantel")[0], pearson(b.t.d, y.d), "Mantel r");
    near(c.v.at("mantel")[1], pearson(ranks(b.t.d), ranks(y.d)), "Mantel rho");

    pcoares pc = pcoa(G, b.t.n, 2);
    const std::vector<double>& eig = c.v.at("eig");
    ASSERT_EQ(pc.eig.size(), eig.size());
    for (size_t e = 0; e < eig.size(); e++) near(eig[e], pc.eig[e], "eigenvalue", eig[0]);
    const std::vector<double>& pts = c.v.at("points");  // |coordinates|, axis by axis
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
      EXPECT_DOUBLE_EQ(want[1], pvalue(rs, anosimr(rank, b.g), true)) << "ANOSIM";
    }

    std::vector<double> G = gower(b.t);
    int neg;
    std::vector<double> z = centroiddist(G, n, b.g, &neg), res = residuals(z, b.g), fd;
    fd = dispperm(res, b.g, ps);
    EXPECT_DOUBLE_EQ(want[2], residualpall(fd, onewayf(z, b.g), b.g, ps)) << "dispersion";

    long count = 0;
    std::vector<int> orders = everyorder(n, &count);
    trimat y = absdiff(b.col), rd{n, ranks(b.t.d)}, ry{n, ranks(y.d)};
    for (int m = 0; m < 2; m++) {
      const trimat& xx = m ? rd : b.t;
      const trimat& yy = m ? ry : y;
      std::vector<double> cross = mantelperm(xx, yy, orders, count, 2);
      EXPECT_DOUBLE_EQ(want[3 + (size_t)m], pvalue(cross, pearson(xx.d, yy.d), true))
          << (m ? "Mantel spearman" : "Mantel pearson");
    }
  }
  EXPECT_EQ(done, 5);
}

}  // namespace
