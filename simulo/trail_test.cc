// The thinned states of a run and their picture.
#include "trail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame.h"
#include "simulo.h"
#include "testutil.h"

namespace {

/* A state of 3 concepts at step t that goes up and down, so that every
 * column's lowest and highest values differ from its first state's. */
std::vector<double> state(long t) {
  return {(double)(t % 7), -(double)(t % 5), t % 3 == 0 ? 1.0 : 0.5};
}

TEST(Trail, EveryColumnHoldsTheRangeOfItsSteps) {
  for (long steps : {0L, 1L, 15L, 16L, 17L, 100L, 1000L, 4097L}) {
    SCOPED_TRACE("steps " + std::to_string(steps));
    trail tr;
    tr.n = 3;
    tr.columns = 16;
    for (long t = 0; t <= steps; t++) tr.add(t, state(t).data());
    ASSERT_LE(tr.count(), tr.columns);
    EXPECT_EQ(tr.last, steps);
    EXPECT_EQ(tr.final, state(steps));
    /* The columns cover 0..steps, each width steps but the last. */
    ASSERT_EQ(tr.count(), steps / tr.width + 1);
    if (steps + 1 <= tr.columns) {
      EXPECT_EQ(tr.width, 1);
    }
    for (long b = 0; b < tr.count(); b++)
      for (int j = 0; j < 3; j++) {
        double lo = 1e9, hi = -1e9;
        for (long t = b * tr.width;
             t <= std::min(steps, (b + 1) * tr.width - 1); t++) {
          lo = std::min(lo, state(t)[(size_t)j]);
          hi = std::max(hi, state(t)[(size_t)j]);
        }
        EXPECT_EQ(tr.lo[(size_t)(b * 3 + j)], lo) << b << " " << j;
        EXPECT_EQ(tr.hi[(size_t)(b * 3 + j)], hi) << b << " " << j;
      }
  }
}

/* The legend of few concepts stands beside the plot, of many under it;
 * either way every label is there and has room inside the picture. */
TEST(Trail, EveryLegendLabelFitsInThePicture) {
  for (int n : {1, 5, 52, 53, 300}) {
    SCOPED_TRACE(n);
    trail tr;
    tr.n = n;
    std::vector<double> a((size_t)n);
    for (long t = 0; t <= 10; t++) {
      for (int j = 0; j < n; j++) a[(size_t)j] = std::sin(0.1 * t + j);
      tr.add(t, a.data());
    }
    std::vector<trailline> lines((size_t)n);
    for (int j = 0; j < n; j++)
      lines[(size_t)j].label = "concept number " + std::to_string(j + 1);
    std::string doc = trailsvg(tr, lines, {"t", "c", ""});
    double width = std::atof(doc.c_str() + doc.find(" width=\"") + 8);
    double height = std::atof(doc.c_str() + doc.find(" height=\"") + 9);
    int found = 0;
    for (size_t at = doc.find("<text x=\""); at != std::string::npos;
         at = doc.find("<text x=\"", at + 1)) {
      double x = std::atof(doc.c_str() + at + 9);
      size_t yat = doc.find(" y=\"", at);
      double y = std::atof(doc.c_str() + yat + 4);
      size_t from = doc.find('>', at) + 1;
      std::string label = doc.substr(from, doc.find('<', from) - from);
      if (label.rfind("concept number ", 0) != 0) continue;
      found++;
      /* "concept number 300" takes about 110 px at 12 px. */
      EXPECT_LE(x + 120, width) << label;
      EXPECT_LE(y, height) << label;
    }
    EXPECT_EQ(found, n);
  }
}

int runsimulo(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = runtool(simulo, (int)args.size(), argv.data());
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  return status;
}

/* simulo -g on a short run and on a long one whose steps are merged: a
 * document that parses and renders, a line per concept, the held ones
 * dashed, the legend's names and the caption's verdict. */
TEST(Trail, ThePictureParsesRendersAndSaysWhatItShows) {
  incwd dir("simulo-trail-");
  FILE* fp = std::fopen("m.map", "w");
  /* 1 -> 2 -> 3 and a turning pair 4, 5 that never settles. */
  std::fputs(
      "Map id: m&n\n5\n1 2 3 4 5\n"
      "0 3 0 0 0\n0 0 3 0 0\n0 0 0 0 0\n"
      "0 0 0 1.6209 2.5244\n0 0 0 -2.5244 1.6209\n",
      fp);
  std::fclose(fp);
  fp = std::fopen("m.names", "w");
  std::fputs("1\train & sun\n3\tincome\n", fp);
  std::fclose(fp);
  bool tools = haveprogram("xmllint") && haveprogram("rsvg-convert");
  struct {
    const char* steps;
    const char* verdict;
    bool merged;
  } runs[] = {{"30", "no fixed point after 30 steps", false},
              {"5000", "no fixed point after 5000 steps", true}};
  for (auto& r : runs) {
    SCOPED_TRACE(r.steps);
    ASSERT_EQ(runsimulo({"simulo", "-r", "kosko", "-q", "tanh", "-l", "1.5",
                         "-e", "1e-12", "-x", r.steps, "-N", "m.names", "-c",
                         "1=1", "-g", "m.svg", "m.map"}),
              st_ok);
    std::string doc = filetext("m.svg");
    EXPECT_EQ(occurrences(doc, "<polyline"), 5u);
    EXPECT_EQ(occurrences(doc, "<polyline fill=\"none\" stroke=\"#E69F00\" "
                         "stroke-width=\"2\" stroke-linejoin=\"round\" "
                         "stroke-dasharray"),
              1u);
    EXPECT_NE(doc.find(">1 rain &amp; sun (held)</text>"), std::string::npos);
    EXPECT_NE(doc.find(">3 income</text>"), std::string::npos);
    EXPECT_NE(doc.find(">concept 4</text>"), std::string::npos);
    EXPECT_NE(doc.find("<title>Scenario run of map m&amp;n</title>"),
              std::string::npos);
    EXPECT_NE(doc.find("Rule kosko, function tanh (lambda 1.5), start 1, "
                       "scale 3: " +
                       std::string(r.verdict)),
              std::string::npos);
    EXPECT_NE(doc.find("Held (dashed): 1 = 1."), std::string::npos);
    EXPECT_EQ(doc.find("Each column spans") != std::string::npos, r.merged);
    if (!tools) continue;
    EXPECT_EQ(std::system("xmllint --noout m.svg"), 0);
    EXPECT_EQ(std::system("rsvg-convert -o m.png m.svg"), 0);
    EXPECT_GT(filetext("m.png").size(), 5000u);
  }
  if (!tools)
    GTEST_SKIP() << "xmllint or rsvg-convert is not installed (Debian: "
                    "libxml2-utils, librsvg2-bin); the documents were not "
                    "parsed or rendered";
}

}  // namespace
