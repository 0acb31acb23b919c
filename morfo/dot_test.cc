/*
 * Compares the DOT text that writedot makes from small hand-built maps with the text expected, and
 * lets Graphviz itself judge one hard case. makemap takes an id, the concept numbers and the
 * weights row by row, and writtenby returns what the writer printed. Concept names are read from a
 * scratch file where a test needs them; otherwise null is passed and the labels are the numbers.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "formtest.h"

namespace {

TEST(Writedot, NodesByNameEdgesByWeight) {
  scratch dir;
  std::string path = dir.file("s.names", "1\train \"fall\"\n4\ta\\b\n");
  concepts names = readconcepts(path.c_str(), Maxc);
  // Row 1 holds 0, 3, 0, so concept 1 acts on concept 4 with 3. Concept 9 has no name and shows
  // its number, and its -2 is a loop on itself.
  mapptr m = makemap("farm", {1, 4, 9}, {0, 3, 0, -0.5f, 0, 0, 0, 0, -2});
  EXPECT_EQ(
      writtenby(writedot, m.get(), &names, true),
      "digraph \"farm\" {\n"
      "  node [shape=box, style=rounded];\n"
      "  n1 [label=\"rain \\\"fall\\\"\"];\n"
      "  n2 [label=\"a\\\\b\"];\n"
      "  n3 [label=\"9\"];\n"
      "  n1 -> n2 [label=\"3\", penwidth=4.00];\n"
      "  n2 -> n1 [label=\"-0.500\", penwidth=1.50, color=red, fontcolor=red, style=dashed];\n"
      "  n3 -> n3 [label=\"-2\", penwidth=3.00, color=red, fontcolor=red, style=dashed];\n"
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

TEST(Writedot, LaterMapsStartOnAnEmptyLine) {
  mapptr m = makemap("a", {1, 2}, {0, 1, 0, 0});
  std::string once = writtenby(writedot, m.get(), nullptr, true);
  EXPECT_EQ(writtenby(writedot, m.get(), nullptr, false), "\n" + once);
}

/* A form-1 map id is any word, so it may hold bytes that are not UTF-8
 * (an old system's Latin-1) or control characters; Graphviz copies them
 * into its SVG, which no XML reader then takes.  Each such byte is written
 * as U+FFFD; valid UTF-8 stays. */
TEST(Writedot, AnIdThatIsNotUtf8IsMadeUtf8) {
  // In the sequence e2 82, cut short of its third byte, the lead byte is replaced alone; then 82,
  // which leads nothing, gets its own U+FFFD.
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
      dir.file("s.names", "1\tsay \"hi\"\n2\tback\\slash\n3\tüber & <tag>\n");
  concepts names = readconcepts(path.c_str(), Maxc);
  // The id has a quote, a backslash and a byte that is not UTF-8; the negative weights give the
  // dashed edges looked for below.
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
  // Warnings fail the test too: dot must have written nothing to stderr.
  EXPECT_EQ(slurp(dir.dir + "/err"), "");
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout '" + svg + "'").c_str()), 0) << out;
  }
}

}  // namespace
