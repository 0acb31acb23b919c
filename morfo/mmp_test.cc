/*
 * Checks that models in the mmp form are read into the right maps, that bad ones are refused with
 * the exact message and status, and that written models read back unchanged. The reading tests lay
 * an XML text down in a scratch directory and pass it through readwith(), which turns a refusal
 * into a status and the captured standard error; a status of -1 means that the reader returned.
 * The writing tests take a map from makemap(), catch the text with writtenby(), and then parse it
 * with pugixml itself or give it back to readmmp. Maps are compared as the text of shownmap(), so
 * the id, the node order and the values to three decimals all count.
 */
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "formtest.h"

namespace {

/* A concept file in the scratch directory, read as the tools read one. */
concepts namesfile(const scratch& dir, const std::string& text) {
  // The file name is fixed, so a second call in the same scratch directory replaces the first
  // concept file. The directory must also outlive the read.
  std::string path = dir.file("study.names", text);
  return readconcepts(path.c_str(), Maxc);
}

// The numbers skip from 2 to 7 on purpose: the third concept of a model then has a number that
// differs from its place, and a reader that mixed the two up would show it.
const char* study = "1\train fall\n2\tcrop yield\n7\tfarm income\n";

/* A model as Mental Modeler writes one: a byte-order mark, the root in
 * another letter case, CDATA names, fields it has that a map does not
 * keep, influences as codes and as numbers. */
const char* model =
    "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<MentalModeler version=\"4\">\n"
    "  <info><name>farm</name></info>\n"
    "  <concepts>\n"
    "    <concept>\n"
    "      <id>c1</id>\n"
    "      <name><![CDATA[rain fall]]></name>\n"
    "      <notes/><units/>\n"
    "      <relationships>\n"
    "        <relationship><id>c2</id><influence>H+</influence></relationship>\n"
    "        <relationship><id>c3</id><influence>M-</influence></relationship>\n"
    "      </relationships>\n"
    "      <x>10</x><y>20</y>\n"
    "    </concept>\n"
    "    <concept>\n"
    "      <id>c2</id>\n"
    "      <name>\n        <![CDATA[crop yield]]>\n      </name>\n"
    "      <relationships>\n"
    "        <relationship><id>c3</id><influence> l+ </influence></relationship>\n"
    "        <relationship><id>c2</id><influence>-0.5</influence></relationship>\n"
    "      </relationships>\n"
    "    </concept>\n"
    "    <concept id=\"c3\" name=\"farm income\">\n"
    "      <relationships>\n"
    "        <relationship id=\"c1\" influence=\"2.5e-1\"/>\n"
    "      </relationships>\n"
    "    </concept>\n"
    "  </concepts>\n"
    "</MentalModeler>\n";

// Row by row: c1 gives H+ to c2 and M- to c3, so 0, 1, -0.62. c2 gives -0.5 to itself and " l+ "
// to c3, which is trimmed and matched in any letter case, so 0, -0.5, 0.25. c3 has its fields as
// attributes and gives 2.5e-1 to c1, so 0.25, 0, 0. The columns follow the order of the concepts
// in the file, whatever order the relationships stand in.
TEST(Readmmp, ReadsAModelWithCodesAndCdataNames) {
  scratch dir;
  concepts names = namesfile(dir, study);
  readout r = readwith(readmmp, dir.file("farm-1.mmp", model), &names);
  ASSERT_EQ(r.status, -1) << r.err;
  // With a concept file no number is made up, so the warning about numbering in file order must
  // not appear either.
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.maps.size(), 1u);
  EXPECT_EQ(shownmap(r.maps[0].get()),
            "Map id: farm-1\n3\n     1      2      7\n\n"
            " 0.000  1.000 -0.620\n"
            " 0.000 -0.500  0.250\n"
            " 0.250  0.000  0.000\n");
  // The smallest and largest node numbers, not the places 1 to 3.
  EXPECT_EQ(r.maps[0]->minnode, 1);
  EXPECT_EQ(r.maps[0]->maxnode, 7);
}

/* The codes in any letter case, numbers, and a value on a line of its own
 * as an editor may leave it. */
TEST(Readmmp, EveryInfluenceCode) {
  // The values are compared exactly, without a tolerance. That holds because the codes are the
  // same float constants as in the reader's table, and the plain numbers here (halves and small
  // whole numbers) have exact float values.
  struct {
    const char* code;
    float value;
  } cases[] = {{"H+", 1},
               {"M+", 0.62f},
               {"L+", 0.25f},
               {"H-", -1},
               {"M-", -0.62f},
               {"L-", -0.25f},
               {"h-", -1},
               {"3", 3},
               {"-.5", -0.5f},
               {"+2.", 2},
               {"1E1", 10},
               {"0", 0},
               {"\n  M+\r\n", 0.62f},
               {"\t-0.5 ", -0.5f}};
  scratch dir;
  for (const auto& c : cases) {
    // The one relationship runs from the first concept to the second, so its value lands in
    // cell[1][2]. The names are 1 and 2 so that the concepts bring their own numbers.
    std::string doc = std::string("<mentalmodeler><concepts>") +
                      "<concept><id>a</id><name>1</name><relationships>"
                      "<relationship><id>b</id><influence>" +
                      c.code +
                      "</influence></relationship></relationships></concept>"
                      "<concept><id>b</id><name>2</name></concept>"
                      "</concepts></mentalmodeler>";
    readout r = readwith(readmmp, dir.file("m.mmp", doc), nullptr);
    // This has to stop the test on a refusal, since maps would then be empty and maps[0] on the
    // next line would not exist.
    ASSERT_EQ(r.status, -1) << c.code << ": " << r.err;
    EXPECT_EQ(r.maps[0]->cell[1][2], c.value) << c.code;
  }
}

// Numbering takes two passes. The first gives b the number 1, because its name is a whole number.
// The second hands out the smallest free numbers in file order: 1 is taken, so rain gets 2, soil
// 3, and d, which has no name at all, 4. In a single pass rain would have claimed 1 before b was
// seen.
TEST(Readmmp, WithoutConceptFileNumbersConceptsInFileOrder) {
  scratch dir;
  /* Names that are whole numbers keep their numbers; the others take the
   * smallest numbers still free, in file order, and one warning says so. */
  std::string doc =
      "<mentalmodeler><concepts>"
      "<concept><id>a</id><name>rain</name></concept>"
      "<concept><id>b</id><name>1</name></concept>"
      "<concept><id>c</id><name>soil</name></concept>"
      "<concept><id>d</id></concept>"
      "</concepts></mentalmodeler>";
  std::string path = dir.file("m.mmp", doc);
  readout r = readwith(readmmp, path, nullptr);
  ASSERT_EQ(r.status, -1) << r.err;
  const maprec* m = r.maps[0].get();
  ASSERT_EQ(m->size, 4);
  EXPECT_EQ(m->nodes[1], 2);
  EXPECT_EQ(m->nodes[2], 1);
  EXPECT_EQ(m->nodes[3], 3);
  EXPECT_EQ(m->nodes[4], 4);
  EXPECT_EQ(r.err, path +
                       ": no concept file (-N) names its concepts; they are "
                       "numbered 1, 2, ... in file order\n");

  /* All of them whole numbers: nothing is made up, nothing to warn of. */
  std::string numbered =
      "<mentalmodeler><concepts>"
      "<concept><id>a</id><name>12</name></concept>"
      "<concept><id>b</id><name>5</name></concept>"
      "</concepts></mentalmodeler>";
  r = readwith(readmmp, dir.file("n.mmp", numbered), nullptr);
  ASSERT_EQ(r.status, -1) << r.err;
  EXPECT_EQ(r.err, "");
  // The nodes stay in file order, 12 before 5; they are not sorted by number.
  EXPECT_EQ(r.maps[0]->nodes[1], 12);
  EXPECT_EQ(r.maps[0]->nodes[2], 5);
}

// Just the last suffix goes: "farmer one.v2.mmp" loses ".mmp" but keeps ".v2", and the blank
// becomes an underscore.
TEST(Readmmp, TheMapIdComesFromTheFileName) {
  scratch dir;
  std::string doc =
      "<mentalmodeler><concepts><concept><id>a</id><name>1</name></concept>"
      "<concept><id>b</id><name>2</name></concept></concepts></mentalmodeler>";
  readout r = readwith(readmmp, dir.file("farmer one.v2.mmp", doc), nullptr);
  ASSERT_EQ(r.status, -1) << r.err;
  EXPECT_STREQ(r.maps[0]->id, "farmer_one.v2");
}

/* Two concepts a (1) and b (2) around the given relationships of a. */
std::string tworel(const std::string& rels) {
  return "<mentalmodeler>\n<concepts>\n"
         "<concept><id>a</id><name>1</name>\n<relationships>\n" +
         rels +
         "</relationships></concept>\n"
         "<concept><id>b</id><name>2</name></concept>\n"
         "</concepts>\n</mentalmodeler>\n";
}

// Each case has one fault, and the expected line is that of the element at fault. The messages
// spell out the limit as 300, and one case uses 301 as the first number beyond it, so a change of
// Maxc means changing these texts too.
TEST(Readmmp, RefusesMalformedModels) {
  struct {
    const char* title;
    // A std::string and not a C string, because one case holds a NUL byte, which must reach the
    // file instead of ending the text.
    std::string doc;
    // A concept number outside the allowed range leaves with st_badnode; the other faults in the
    // table leave with st_baddata, even a number that is used twice.
    int status;
    std::string message;  // what follows the file's path
  } cases[] = {
      {"empty file", "", st_baddata,
       ": not an XML document (no element in it)"},
      {"not XML", "Map id: a\n2\n", st_baddata,
       ": not an XML document (no element in it)"},
      {"a NUL byte",
       std::string("<mentalmodeler>\n<con\0cepts/>\n</mentalmodeler>", 43),
       st_baddata,
       ", line 2: XML does not parse: Error parsing start element tag"},
      {"unclosed element", "<mentalmodeler>\n<concepts>\n</mentalmodeler>\n",
       st_baddata, ", line 3: XML does not parse: Start-end tags mismatch"},
      {"other root", "<model><concepts/></model>", st_baddata,
       ", line 1: the root element is <model>, not <mentalmodeler>"},
      {"no concepts", "<mentalmodeler/>", st_baddata,
       ", line 1: a map needs 2 to 300 concepts, the file has 0"},
      {"one concept",
       "<mentalmodeler><concepts><concept><id>a</id></concept></concepts></mentalmodeler>",
       st_baddata, ", line 1: a map needs 2 to 300 concepts, the file has 1"},
      {"concept without id",
       "<mentalmodeler><concepts>\n<concept><id>a</id></concept>\n<concept><name>x</name></concept>"
       "</concepts></mentalmodeler>",
       st_baddata, ", line 3: a concept without an id"},
      {"id twice",
       "<mentalmodeler><concepts>\n<concept><id>a</id></concept>\n<concept id=\"a\"/>"
       "</concepts></mentalmodeler>",
       st_baddata, ", line 3: concept id \"a\" twice"},
      {"number out of range",
       "<mentalmodeler><concepts>\n<concept><id>a</id><name>301</name></concept>\n"
       "<concept><id>b</id><name>2</name></concept></concepts></mentalmodeler>",
       st_badnode, ", line 2: concept number 301 is not in 1..300"},
      {"number zero",
       "<mentalmodeler><concepts>\n<concept><id>a</id><name>2</name></concept>\n"
       "<concept><id>b</id><name>0</name></concept></concepts></mentalmodeler>",
       st_badnode, ", line 3: concept number 0 is not in 1..300"},
      {"number twice",
       "<mentalmodeler><concepts>\n<concept><id>a</id><name>2</name></concept>\n"
       "<concept><id>b</id><name>+2</name></concept></concepts></mentalmodeler>",
       st_baddata, ", line 3: concept 2 (\"+2\") twice"},
      {"relationship without target",
       tworel("<relationship><influence>1</influence></relationship>\n"),
       st_baddata,
       ", line 5: a relationship without the id of its target concept"},
      {"unknown target",
       tworel(
           "\n<relationship><id>z</id><influence>1</influence></relationship>\n"),
       st_baddata,
       ", line 6: a relationship to concept id \"z\", which the file does not have"},
      {"no influence", tworel("<relationship><id>b</id></relationship>\n"),
       st_baddata, ", line 5: a relationship without an influence"},
      {"empty influence",
       tworel(
           "<relationship><id>b</id><influence> </influence></relationship>\n"),
       st_baddata, ", line 5: a relationship without an influence"},
      {"influence a word",
       tworel(
           "<relationship><id>b</id><influence>strong</influence></relationship>\n"),
       st_baddata,
       ", line 5: influence \"strong\" is neither a number nor one of H+ M+ L+ L- M- H-"},
      {"influence with a tail",
       tworel(
           "<relationship><id>b</id><influence>1x</influence></relationship>\n"),
       st_baddata,
       ", line 5: influence \"1x\" is neither a number nor one of H+ M+ L+ L- M- H-"},
      {"influence hexadecimal",
       tworel(
           "<relationship><id>b</id><influence>0x1</influence></relationship>\n"),
       st_baddata,
       ", line 5: influence \"0x1\" is neither a number nor one of H+ M+ L+ L- M- H-"},
      {"influence not a number",
       tworel(
           "<relationship><id>b</id><influence>nan</influence></relationship>\n"),
       st_baddata,
       ", line 5: influence \"nan\" is neither a number nor one of H+ M+ L+ L- M- H-"},
      {"influence infinite",
       tworel(
           "<relationship><id>b</id><influence>-inf</influence></relationship>\n"),
       st_baddata,
       ", line 5: influence \"-inf\" is neither a number nor one of H+ M+ L+ L- M- H-"},
      {"influence too large",
       tworel(
           "<relationship><id>b</id><influence>1e40</influence></relationship>\n"),
       st_baddata, ", line 5: influence \"1e40\" is out of range"},
      {"influence twice",
       tworel(
           "<relationship><id>b</id><influence>1</influence></relationship>\n"
           "<relationship id=\"b\" influence=\"2\"/>\n"),
       st_baddata,
       ", line 6: the influence of concept id \"a\" on \"b\" twice"},
  };
  scratch dir;
  for (const auto& c : cases) {
    std::string path = dir.file("bad.mmp", c.doc);
    // Without a concept file, so that names which are not whole numbers are no fault in
    // themselves.
    readout r = readwith(readmmp, path, nullptr);
    EXPECT_EQ(r.status, c.status) << c.title;
    // The whole of standard error is compared, so a second message or a stray warning fails the
    // case as well.
    EXPECT_EQ(r.err, path + c.message + "\n") << c.title;
    // readmmp hands its map over as its last step, after all influences are read, so a refused
    // file must not leave a half-filled map behind.
    EXPECT_TRUE(r.maps.empty()) << c.title;
  }
}

TEST(Readmmp, RefusesMoreConceptsThanTheLimit) {
  scratch dir;
  std::string doc = "<mentalmodeler><concepts>\n";
  // One concept more than allowed. Concept k stands on line k + 1, after the opening line, so the
  // one that breaks the limit, number Maxc + 1, is on line Maxc + 2. The reader refuses at that
  // element, before any numbering, which is why no warning comes with the message.
  for (int k = 1; k <= Maxc + 1; k++)
    doc += "<concept><id>" + std::to_string(k) + "</id></concept>\n";
  doc += "</concepts></mentalmodeler>\n";
  std::string path = dir.file("big.mmp", doc);
  readout r = readwith(readmmp, path, nullptr);
  EXPECT_EQ(r.status, st_baddata);
  EXPECT_EQ(r.err, path + ", line " + std::to_string(Maxc + 2) +
                       ": more than " + std::to_string(Maxc) + " concepts\n");
}

// With a concept file the reader makes up no numbers: a name that is not a whole number has to be
// found there, or the model is refused at the line of the name.
TEST(Readmmp, NamesMustBeInTheConceptFile) {
  scratch dir;
  concepts names = namesfile(dir, study);
  std::string doc =
      "<mentalmodeler><concepts>\n"
      "<concept><id>a</id><name>rain fall</name></concept>\n"
      "<concept><id>b</id><name><![CDATA[hail]]></name></concept>\n"
      "</concepts></mentalmodeler>";
  std::string path = dir.file("m.mmp", doc);
  readout r = readwith(readmmp, path, &names);
  EXPECT_EQ(r.status, st_baddata);
  EXPECT_EQ(r.err,
            path + ", line 3: concept \"hail\" is not in " + names.file + "\n");

  // An empty name is refused only because a concept file is in use; without one, a nameless
  // concept simply gets a free number.
  std::string unnamed =
      "<mentalmodeler><concepts>\n"
      "<concept><id>a</id><name>rain fall</name></concept>\n"
      "<concept><id>b</id><name></name></concept>\n"
      "</concepts></mentalmodeler>";
  path = dir.file("u.mmp", unnamed);
  r = readwith(readmmp, path, &names);
  EXPECT_EQ(r.status, st_baddata);
  EXPECT_EQ(r.err, path + ", line 3: concept id \"b\" has no name\n");

  /* Two concepts of one name are one concept twice. */
  std::string twice =
      "<mentalmodeler><concepts>\n"
      "<concept><id>a</id><name>crop yield</name></concept>\n"
      "<concept><id>b</id><name>crop yield</name></concept>\n"
      "</concepts></mentalmodeler>";
  path = dir.file("t.mmp", twice);
  r = readwith(readmmp, path, &names);
  EXPECT_EQ(r.status, st_baddata);
  // The ids a and b differ, so the check for repeated ids lets them pass. Both names then lead to
  // number 2, and it is the set of numbers already taken that catches the second.
  EXPECT_EQ(r.err, path + ", line 3: concept 2 (\"crop yield\") twice\n");
}

// The scratch directory is new and empty, so the path cannot exist. The failure comes from reading
// the bytes, before any XML is parsed, and has a status of its own.
TEST(Readmmp, AFileThatDoesNotOpen) {
  scratch dir;
  std::string path = dir.dir + "/none.mmp";
  readout r = readwith(readmmp, path, nullptr);
  EXPECT_EQ(r.status, st_open);
  EXPECT_EQ(r.err, "Can't open map file " + path + "\n");
}

TEST(Writemmp, WritesConceptsOnACircleAndInfluencesAsNumbers) {
  scratch dir;
  concepts names = namesfile(dir, study);
  // Node 4 is not in the concept file, so its number must stand in for a name. The nodes are out
  // of order to show that the writer keeps the order of the map. The middle row is all zeros: that
  // concept has no relationships.
  mapptr m = makemap("farm", {7, 1, 4}, {0, 3, -1.5f, 0, 0, 0, 0.25f, 0, 2});
  std::string text = writtenby(writemmp, m.get(), &names, true);
  EXPECT_EQ(text.compare(0, 38, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
            0)
      << text;

  pugi::xml_document doc;
  // Parsed with pugixml and not with readmmp, so that an error shared by the reader and the writer
  // cannot hide. The element names below are matched by exact letter case, which the reader itself
  // would not insist on.
  ASSERT_TRUE(doc.load_string(text.c_str())) << text;
  pugi::xml_node root = doc.child("mentalmodeler");
  std::vector<pugi::xml_node> cs;
  for (pugi::xml_node c : root.child("concepts").children("concept"))
    cs.push_back(c);
  ASSERT_EQ(cs.size(), 3u);
  const char* want[] = {"farm income", "rain fall", "4"};
  for (int k = 0; k < 3; k++) {
    // The ids are the places 1 to 3 in the map, not the node numbers 7, 1 and 4.
    EXPECT_STREQ(cs[k].child_value("id"), std::to_string(k + 1).c_str());
    EXPECT_EQ(cs[k].child("name").first_child().type(), pugi::node_cdata);
    EXPECT_STREQ(cs[k].child("name").first_child().value(), want[k]);
  }
  /* Every concept stands as far from the centre as the others, and no two
   * on the same spot. */
  std::vector<double> xs, ys;
  for (pugi::xml_node c : cs) {
    xs.push_back(c.child("x").text().as_double());
    ys.push_back(c.child("y").text().as_double());
  }
  // The mean of points spread evenly on a circle is its centre. Three concepts at spacing 120
  // would give a radius of about 57, so the minimum of 200 applies: the points are (300, 100),
  // (473, 400) and (127, 400), and their mean is (300, 300).
  double cx = (xs[0] + xs[1] + xs[2]) / 3, cy = (ys[0] + ys[1] + ys[2]) / 3;
  double r0 = std::hypot(xs[0] - cx, ys[0] - cy);
  EXPECT_GT(r0, 50);
  // The writer rounds x and y to whole units, so the distances differ slightly: 200 for the first
  // point, about 199.8 for the other two. The tolerance of 2 covers that.
  for (int k = 1; k < 3; k++)
    EXPECT_NEAR(std::hypot(xs[k] - cx, ys[k] - cy), r0, 2);
  for (int k = 0; k < 3; k++) EXPECT_GE(xs[k], 0);

  /* Only the non-zero cells, each with its target's id. */
  std::vector<std::string> rels;
  for (int k = 0; k < 3; k++)
    for (pugi::xml_node r :
         cs[k].child("relationships").children("relationship"))
      rels.push_back(std::to_string(k + 1) + "->" + r.child_value("id") + "=" +
                     r.child_value("influence"));
  // Whole values are written without decimals (3 and 2), the others with three (-1.500 and 0.250).
  // The target is again a place in the map, and 3->3 shows that an influence of a concept on
  // itself is kept.
  EXPECT_EQ(rels, (std::vector<std::string>{"1->2=3", "1->3=-1.500",
                                            "3->1=0.250", "3->3=2"}));
}

TEST(Writemmp, ANameWithTheCdataEndReadsBack) {
  scratch dir;
  // A CDATA section ends at the first "]]>", so this name does not fit in a single section; the
  // reader has to join the text of several to get it back. If any character were lost, the name
  // would not be found in the concept file and the read would be refused.
  concepts names = namesfile(dir, "1\ta ]]> b & <c>\n2\t\"quoted\"\n");
  mapptr m = makemap("q", {1, 2}, {0, 1, -1, 0});
  // The file must be called q.mmp: the reader takes the map id from the file name, and shownmap()
  // includes the id in the comparison below.
  std::string path =
      dir.file("q.mmp", writtenby(writemmp, m.get(), &names, true));
  readout r = readwith(readmmp, path, &names);
  ASSERT_EQ(r.status, -1) << r.err;
  EXPECT_EQ(shownmap(r.maps[0].get()), shownmap(m.get()));
}

/* A name may hold characters that UTF-8 has and XML 1.0 forbids (U+FFFE,
 * U+FFFF); each of their bytes is written as U+FFFD, so that every XML
 * reader takes the file. */
TEST(Writemmp, CharactersXmlForbidsBecomeReplacements) {
  scratch dir;
  concepts names = namesfile(dir,
                             "1\tno\xef\xbf\xbe"
                             "ise\n2\tend\xef\xbf\xbf\n");
  mapptr m = makemap("x", {1, 2}, {0, 1, 0, 0});
  std::string text = writtenby(writemmp, m.get(), &names, true);
  // The search is for the three bytes that encode the forbidden character in UTF-8.
  EXPECT_EQ(text.find("\xef\xbf\xbe"), std::string::npos) << text;
  EXPECT_EQ(text.find("\xef\xbf\xbf"), std::string::npos) << text;
  const std::string r = "\xef\xbf\xbd";
  // One replacement for each forbidden character, not one for each byte.
  EXPECT_NE(text.find("no" + r + "ise"), std::string::npos) << text;
  EXPECT_NE(text.find("end" + r), std::string::npos) << text;
  // Finding "end" with one replacement after it would succeed for two or three of them as well, so
  // the doubled form is ruled out here. The first name needs no such check, as "ise" must follow
  // its replacement directly.
  EXPECT_EQ(text.find("end" + r + r), std::string::npos) << text;
  std::string path = dir.file("x.mmp", text);
  // The outside check runs only where xmllint is installed; elsewhere the test passes without it.
  // xmllint exits with 0 when the file parses, and --noout keeps it from printing the document.
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
  }
}

// Three kinds of refusal, each caught here from the writer itself. All of them share one temporary
// file, whose position must stay at 0: the writer has to refuse before it puts out a single byte,
// or a broken file would be left behind.
TEST(Writemmp, RefusesWhatOneFileCannotHold) {
  mapptr m = makemap("a", {1, 2}, {0, 1, 1, 0});
  int status = -1;
  testing::internal::CaptureStderr();
  FILE* fp = std::tmpfile();
  try {
    // The last argument says that this is not the first map of the output, which is enough for a
    // refusal, however good the map is.
    writemmp(fp, m.get(), nullptr, false);
  } catch (const leaving& l) {
    status = l.status;
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, st_usage);
  EXPECT_EQ(
      err,
      "One mmp file holds one map: use -O DIR to write one file per map\n");
  EXPECT_EQ(std::ftell(fp), 0L);

  /* A node twice would be two concepts of one name. */
  mapptr twice = makemap("t", {3, 3}, {0, 1, 1, 0});
  // Reset so that the status of the refusal before cannot pass for this one. From here on first is
  // true, so the writer gets as far as checking the map itself.
  status = -1;
  testing::internal::CaptureStderr();
  try {
    writemmp(fp, twice.get(), nullptr, true);
  } catch (const leaving& l) {
    status = l.status;
  }
  // The text is dropped, but the call is needed: it ends the capture, and googletest allows only
  // one capture of standard error at a time.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, st_baddata);
  EXPECT_EQ(std::ftell(fp), 0L);

  /* A cell that is not a finite number (the form-1 reader takes "nan" and
   * "inf") would make a model that the reader refuses. */
  const struct {
    float v;
    const char* err;
  } cells[] = {
      {NAN,
       "Map b: the influence of node 4 on node 9 is not a finite number; "
       "the mmp form cannot hold it\n"},
      {INFINITY,
       "Map b: the influence of node 4 on node 9 is not a finite number; "
       "the mmp form cannot hold it\n"},
      {-INFINITY,
       "Map b: the influence of node 4 on node 9 is not a finite number; "
       "the mmp form cannot hold it\n"},
  };
  for (const auto& c : cells) {
    // The value sits in cell[1][2], and the message must name the node numbers 4 and 9, not the
    // places 1 and 2.
    mapptr bad = makemap("b", {4, 9}, {0, c.v, 1, 0});
    status = -1;
    testing::internal::CaptureStderr();
    try {
      writemmp(fp, bad.get(), nullptr, true);
    } catch (const leaving& l) {
      status = l.status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(status, st_baddata);
    EXPECT_EQ(std::ftell(fp), 0L);
  }
  std::fclose(fp);
}

// Writes 40 maps and reads each one back. The generator has a fixed seed, so a round that fails
// does so again on the next run.
TEST(Writemmp, RandomMapsReadBackTheSame) {
  scratch dir;
  concepts names = namesfile(dir, study);
  std::mt19937 rng(13);
  for (int round = 0; round < 40; round++) {
    // From 2 nodes, the fewest that the reader accepts, up to 13.
    int n = 2 + (int)(rng() % 12);
    /* Distinct node numbers, some named by the concept file. */
    std::vector<int> pool;
    // Shuffling the numbers 1 to 40 and taking the first n gives distinct nodes in random order; a
    // repeated node would be refused by the writer.
    for (int k = 1; k <= 40; k++) pool.push_back(k);
    std::shuffle(pool.begin(), pool.end(), rng);
    std::vector<int> nodes(pool.begin(), pool.begin() + n);
    std::vector<float> cells;
    for (int k = 0; k < n * n; k++) {
      int pick = (int)(rng() % 10);
      // About half the cells are zero, three in ten are whole numbers from -3 to 3, and the rest
      // are thousandths from -1 to 1. No value needs more than three decimals, which is what the
      // writer puts out. In the last branch the subtraction is unsigned and wraps below 1000; the
      // cast to int brings the negative value back, so a remainder of 0 becomes -1000 and then -1.
      cells.push_back(pick < 5   ? 0.0f
                      : pick < 8 ? (float)((int)(rng() % 7) - 3)
                                 : (int)(rng() % 2001 - 1000) / 1000.0f);
    }
    mapptr m = makemap("r", nodes, cells);
    // Odd rounds use the concept file, so nodes 1, 2 and 7 are written as names and the others as
    // numbers; even rounds write numbers alone. The reader must get the same choice, as it could
    // not turn "farm income" back into 7 without the file.
    const concepts* use = (round % 2) ? &names : nullptr;
    std::string path =
        dir.file("r.mmp", writtenby(writemmp, m.get(), use, true));
    readout r = readwith(readmmp, path, use);
    ASSERT_EQ(r.status, -1) << r.err;
    // No warning in either kind of round: each name written is a whole number or in the concept
    // file, so the reader has no number to make up.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(shownmap(r.maps[0].get()), shownmap(m.get())) << round;
  }
}

}  // namespace
