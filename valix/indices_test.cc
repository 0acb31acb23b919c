// Structure indices on small maps whose values are worked out by hand.
#include "indices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "testutil.h"

namespace {

struct want {
  const char* title;
  const char* map;
  int c, loops;
  double density, dloops, cn;
  int t, r, o, i;
  double complexity, hierarchy;
  const char* types;  // type of each position
  std::vector<double> in, out;
};

/*
 * chain 1 -> 2 (weight 2) -> 3 (weight -1), N = 3:
 *   C = 2; density = 2/(3*2) = 1/3; density_loops = 2/9; C/N = 2/3.
 *   od = (2, 1, 0), id = (0, 2, 1): types T, O, R; complexity 1/1 = 1.
 *   mean od = 1; sum of squares = 1 + 0 + 1 = 2; 12/(2*3*4) = 1/2;
 *   hierarchy = 1.
 * star 1 -> 2, 3, 4 (weight 3 each), N = 4:
 *   C = 3; density = 3/12 = 0.25; density_loops = 3/16; C/N = 0.75.
 *   od = (9, 0, 0, 0), id = (0, 3, 3, 3): T R R R; complexity 3.
 *   mean od = 9/4; squares 6.75^2 + 3 * 2.25^2 = 45.5625 + 15.1875 = 60.75;
 *   12/(3*4*5) = 0.2; hierarchy = 12.15.
 * self-loops: cells [1][1] = 1, [1][2] = 1, [2][2] = -2, [3][3] = 0.5:
 *   C = 1, three loops; density = 1/6; density_loops = 4/9; C/N = 1/3.
 *   Loops count in neither degree: od = (1, 0, 0), id = (0, 1, 0):
 *   T R I; complexity 1.  mean od = 1/3; squares 4/9 + 1/9 + 1/9 = 2/3;
 *   12/24 = 1/2; hierarchy = 1/3.
 * all zero, N = 2: C = 0; both densities 0; C/N 0; I I; complexity 0/0
 *   is undefined; every od is 0, so hierarchy = 0.
 * cycle 1 <-> 2 (weights 1, -2) and 2 -> 3 (weight 0.5):
 *   C = 3; density = 3/6; density_loops = 3/9; C/N = 1.
 *   od = (1, 2.5, 0), id = (2, 1, 0.5): O O R; no transmitter, one
 *   receiver: complexity inf.  mean od = 3.5/3 = 7/6; squares
 *   (1/6)^2 + (4/3)^2 + (7/6)^2 = (1 + 64 + 49)/36 = 114/36; times 1/2:
 *   hierarchy = 57/36 = 1.583333...
 */
const want cases[] = {
    {"chain",
     "Map id: chain\n3\n1 2 3\n0 2 0\n0 0 -1\n0 0 0\n",
     2,
     0,
     1.0 / 3,
     2.0 / 9,
     2.0 / 3,
     1,
     1,
     1,
     0,
     1,
     1,
     "TOR",
     {0, 0, 2, 1},
     {0, 2, 1, 0}},
    {"star",
     "Map id: star\n4\n5 6 7 8\n0 3 3 3\n0 0 0 0\n0 0 0 0\n0 0 0 0\n",
     3,
     0,
     0.25,
     3.0 / 16,
     0.75,
     1,
     3,
     0,
     0,
     3,
     12.15,
     "TRRR",
     {0, 0, 3, 3, 3},
     {0, 9, 0, 0, 0}},
    {"self-loops",
     "Map id: loops\n3\n1 2 3\n1 1 0\n0 -2 0\n0 0 0.5\n",
     1,
     3,
     1.0 / 6,
     4.0 / 9,
     1.0 / 3,
     1,
     1,
     0,
     1,
     1,
     1.0 / 3,
     "TRI",
     {0, 0, 1, 0},
     {0, 1, 0, 0}},
    {"all zero",
     "Map id: zero\n2\n1 2\n0 0\n0 0\n",
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     2,
     NAN,
     0,
     "II",
     {0, 0, 0},
     {0, 0, 0}},
    {"no transmitter",
     "Map id: cyc\n3\n1 2 3\n0 1 0\n-2 0 0.5\n0 0 0\n",
     3,
     0,
     0.5,
     1.0 / 3,
     1,
     0,
     1,
     2,
     0,
     INFINITY,
     57.0 / 36,
     "OOR",
     {0, 2, 1, 0.5},
     {0, 1, 2.5, 0}},
};

/* Equal, where two NaNs count as equal. */
void same(double got, double exp, const char* what) {
  if (std::isnan(exp)) {
    EXPECT_TRUE(std::isnan(got)) << what << " " << got;
  } else if (std::isinf(exp)) {
    EXPECT_EQ(got, exp) << what;
  } else {
    EXPECT_NEAR(got, exp, 1e-12) << what;
  }
}

TEST(Indices, HandComputedMaps) {
  for (const want& w : cases) {
    SCOPED_TRACE(w.title);
    mapptr map(maptext(w.map));
    ASSERT_TRUE(map);
    indices ix = mapindices(map.get());
    EXPECT_EQ(ix.n, map->size);
    EXPECT_EQ(ix.c, w.c);
    EXPECT_EQ(ix.loops, w.loops);
    same(ix.density, w.density, "density");
    same(ix.dloops, w.dloops, "density_loops");
    same(ix.cn, w.cn, "C/N");
    EXPECT_EQ(ix.transmitters, w.t);
    EXPECT_EQ(ix.receivers, w.r);
    EXPECT_EQ(ix.ordinary, w.o);
    EXPECT_EQ(ix.isolated, w.i);
    same(ix.complexity, w.complexity, "complexity");
    same(ix.hierarchy, w.hierarchy, "hierarchy");
    for (int a = 1; a <= map->size; a++) {
      EXPECT_EQ(ix.type[a], w.types[a - 1]) << "position " << a;
      same(ix.in[a], w.in[a], "in");
      same(ix.out[a], w.out[a], "out");
    }
  }
}

/* One concept with a loop: density divides 0 by 0; density_loops = 1/1;
 * C/N = 0/1; the concept is isolated, so complexity is 0/0; the hierarchy
 * is undefined below two concepts. */
TEST(Indices, OneConcept) {
  maprec* raw = (maprec*)std::calloc(1, sizeof(maprec));
  raw->cell = matrix(1, 1, 1, 1);
  raw->nodes = ivector(1, 1);
  raw->size = 1;
  raw->nodes[1] = raw->minnode = raw->maxnode = 9;
  raw->cell[1][1] = 2;
  raw->id = mystrdup("one");
  mapptr map(raw);
  indices ix = mapindices(map.get());
  EXPECT_EQ(ix.c, 0);
  EXPECT_EQ(ix.loops, 1);
  EXPECT_TRUE(std::isnan(ix.density));
  EXPECT_EQ(ix.dloops, 1.0);
  EXPECT_EQ(ix.cn, 0.0);
  EXPECT_EQ(ix.isolated, 1);
  EXPECT_TRUE(std::isnan(ix.complexity));
  EXPECT_TRUE(std::isnan(ix.hierarchy));
  EXPECT_EQ(printed([&](FILE* fp) { indexrow(fp, map.get(), ix); }),
            "one\t1\t0\tnan\t1.0000\t0.0000\t0\t0\t0\t1\tnan\tnan\n");
}

TEST(Indices, RowAndConceptTable) {
  mapptr map(maptext(cases[0].map));
  indices ix = mapindices(map.get());
  EXPECT_EQ(printed(indexheader),
            "map\tN\tC\tdensity\tdensity_loops\tC/N\ttransmitters\t"
            "receivers\tordinary\tisolated\tcomplexity\thierarchy\n");
  EXPECT_EQ(
      printed([&](FILE* fp) { indexrow(fp, map.get(), ix); }),
      "chain\t3\t2\t0.3333\t0.2222\t0.6667\t1\t1\t1\t0\t1.0000\t1.0000\n");
  const char* head = "concept\tname\tin\tout\tcentrality\ttype\n";
  EXPECT_EQ(
      printed([&](FILE* fp) { concepttable(fp, map.get(), ix, nullptr); }),
      std::string(head) +
          "1\t\t0.0000\t2.0000\t2.0000\tT\n"
          "2\t\t2.0000\t1.0000\t3.0000\tO\n"
          "3\t\t1.0000\t0.0000\t1.0000\tR\n");
  concepts names;
  names.names = {"", "rainfall", "", "farm income"};  // concept 2 unnamed
  EXPECT_EQ(printed([&](FILE* fp) { concepttable(fp, map.get(), ix, &names); }),
            std::string(head) +
                "1\trainfall\t0.0000\t2.0000\t2.0000\tT\n"
                "2\t\t2.0000\t1.0000\t3.0000\tO\n"
                "3\tfarm income\t1.0000\t0.0000\t1.0000\tR\n");
}

/* A NaN made by 0/0 carries its sign bit on common hardware, and printf
 * writes it as "-nan": the printer must show the plain word. */
TEST(Indices, UndefinedNumbersPrintAsWords) {
  volatile double zero = 0;
  struct {
    double v;
    const char* text;
  } table[] = {{zero / zero, "nan"}, {-(zero / zero), "nan"},
               {1 / zero, "inf"},    {-1 / zero, "-inf"},
               {0.00005, "0.0001"},  {-0.25, "-0.2500"}};
  for (auto& t : table)
    EXPECT_EQ(printed([&](FILE* fp) { putnum(fp, t.v); }), t.text) << t.v;
}

TEST(Indices, FirstNonFiniteCell) {
  mapptr map(maptext("Map id: x\n3\n1 2 3\n0 1 2\n3 0 nan\n1e40 0 0\n"));
  int row = 0, col = 0;
  EXPECT_FALSE(finitecells(map.get(), &row, &col));
  EXPECT_EQ(row, 2);
  EXPECT_EQ(col, 3);
  map->cell[2][3] = 0;
  EXPECT_FALSE(finitecells(map.get(), &row, &col));
  EXPECT_EQ(row, 3);  // 1e40 is beyond the float range: infinite
  EXPECT_EQ(col, 1);
  map->cell[3][1] = 0;
  EXPECT_TRUE(finitecells(map.get(), &row, &col));
}

}  // namespace
