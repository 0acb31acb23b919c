#include <cstdlib>
#include <string>
#include <vector>

#include "formtest.h"

namespace {

TEST(Writedot, NodesByNameEdgesByWeight) {
  scratch dir;
  std::string path = dir.file("s.names", "1\train \"fall\"\n4\ta\\b\n");
  concepts names = readconcepts(path.c_str(), Maxc);
  mapptr m = makemap("farm", {1, 4, 9}, {0, 3, 0, -0.5f, 0, 0, 0, 0, -2});
  EXPECT_EQ(
      writtenby(writedot, m.get(), &names, true),
      "digraph \"farm\" {\n"
      "  label=\"farm\";\n  labelloc=t;\n  fontsize=16;\n"
      "  node [shape=box, style=rounded];\n"
      "  n1 [label=\"rain \\\"fall\\\"\"];\n"
      "  n2 [label=\"a\\\\b\"];\n"
      "  n3 [label=\"9\"];\n"
      "  n1 -> n2 [label=\"3\", penwidth=4.00];\n"
      "  n2 -> n1 [label=\"-0.5\", penwidth=1.50, color=red, fontcolor=red, style=dashed];\n"
      "  n3 -> n3 [label=\"-2\", penwidth=3.00, color=red, fontcolor=red, style=dashed];\n"
      "  legend [shape=note, style=solid, fontsize=10, label=\"line "
      "thickness = strength\\lred, dashed = negative\\l\"];\n"
      "  { rank=sink; legend; }\n"
      "}\n");
}

TEST(Writedot, PenwidthGrowsWithTheWeightWithinBounds) {
  // Weight 9 gives 1 + 9 = 10, just at the upper bound, and 1e6 is cut down to it; -3 counts by
  // its size, 1 + 3 = 4.
  struct {
    float weight;
    const char* pen;
  } cases[] = {{0.25f, "1.25"},
               {1, "2.00"},
               {-3, "4.00"},
               {9, "10.00"},
               {1e6f, "10.00"}};
  for (const auto& c : cases) {
    mapptr m = makemap("w", {1, 2}, {0, c.weight, 0, 0});
    std::string text = writtenby(writedot, m.get(), nullptr, true);
    // The character after the width pins where the number ends: a comma before a negative weight's
    // colour, a bracket otherwise.
    EXPECT_NE(text.find(std::string("penwidth=") + c.pen +
                        (c.weight < 0 ? "," : "]")),
              std::string::npos)
        << c.weight << "\n"
        << text;
  }
}

/* dot -Tsvg draws only the first graph of its input: a second map on one
 * stream is refused. */
TEST(Writedot, ASecondMapOnOneStreamIsRefused) {
  mapptr m = makemap("a", {1, 2}, {0, 1, 0, 0});
  testing::internal::CaptureStderr();
  int status = -1;
  std::string text;
  try {
    text = writtenby(writedot, m.get(), nullptr, false);
  } catch (const leaving& l) {
    status = l.status;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "One dot file holds one map: use -O DIR to write one file per "
            "map\n");
  EXPECT_EQ(status, st_usage);
}

/* Each weight with the fewest decimals that keep its float, so that one
 * picture never mixes "1" and "0.620". */
TEST(Writedot, WeightsWithTheFewestDecimals) {
  struct {
    float v;
    const char* text;
  } cases[] = {{1, "1"},
               {-3, "-3"},
               {0.62f, "0.62"},
               {-0.25f, "-0.25"},
               {0.125f, "0.125"},
               {2.5f, "2.5"},
               {1.0f / 3, "0.33333334"},
               {1e-12f, "9.99999996e-13"},
               {1e6f, "1000000"}};
  for (const auto& c : cases) EXPECT_EQ(shortweight(c.v), c.text) << c.v;
}

/* A form-1 map id is any word, so it may hold bytes that are not UTF-8
 * (an old system's Latin-1) or control characters; Graphviz copies them
 * into its SVG, which no XML reader then takes.  Each such byte is written
 * as U+FFFD; valid UTF-8 stays. */
TEST(Writedot, AnIdThatIsNotUtf8IsMadeUtf8) {
  const struct {
    const char* id;
    const char* name;
  } cases[] = {
      {"M\xfcller", "M\xef\xbf\xbdller"},
      {"M\xc3\xbcller", "M\xc3\xbcller"},
      {"a\x01"
       "b\x7f",
       "a\xef\xbf\xbd"
       "b\x7f"},
      {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xf0\x9f\x8c\xbe\"", "\xf0\x9f\x8c\xbe\\\""},
      // U+FFFE and U+FFFF are UTF-8 that XML forbids: one U+FFFD a byte,
      // as lib's xmlsafe() writes them.
      {"a\xef\xbf\xbe", "a\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    mapptr m = makemap(c.id, {1, 2}, {0, 0, 0, 0});
    std::string text = writtenby(writedot, m.get(), nullptr, true);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              std::string("digraph \"") + c.name + "\" {")
        << c.id;
  }
}

/* Graphviz must take what the writer writes, also with ids and names that
 * need quoting. */
TEST(Writedot, GraphvizDrawsIt) {
  if (std::system("command -v dot >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "dot (graphviz) is not installed";
  scratch dir;
  std::string path =
      dir.file("s.names",
               "1\tsay \"hi\"\n2\tback\\slash\n3\tüber & <tag>\xef\xbf\xbf\n");
  concepts names = readconcepts(path.c_str(), Maxc);
  mapptr m = makemap("odd\"id\\\xfc", {1, 2, 3}, {0, 2, -1, 0, 0, 3, -3, 0, 1});
  std::string gv = dir.file("m.gv", writtenby(writedot, m.get(), &names, true));
  std::string svg = dir.dir + "/m.svg";
  std::string cmd =
      "dot -Tsvg '" + gv + "' > '" + svg + "' 2> '" + dir.dir + "/err'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(dir.dir + "/err");
  std::string out = slurp(svg);
  EXPECT_NE(out.find("<svg"), std::string::npos);
  EXPECT_NE(out.find("say &quot;hi&quot;"), std::string::npos) << out;
  EXPECT_NE(out.find("back\\slash"), std::string::npos) << out;
  EXPECT_NE(out.find("stroke-dasharray"), std::string::npos) << out;
  EXPECT_EQ(slurp(dir.dir + "/err"), "");
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout '" + svg + "'").c_str()), 0) << out;
  }
}

}  // namespace
