/*
 * Exercises the lookup of forms by name, the csv and edges readers and writers, and the helpers
 * that turn weights, file names and labels into texts or numbers. Most tests are tables of input
 * and expected text: a scratch object puts the input in a file, readwith() runs a reader on it and
 * hands back maps, status and standard error, and shownmap() or writtenby() gives the text to
 * compare. A status of -1 means that the reader or writer came back normally; other values are st_
 * codes for a refusal. The concept names come from study() where a test needs them.
 */
#include "forms.h"

#include <gtest/gtest.h>

#include <cmath>

#include "formtest.h"

namespace {

/* The concept file of the tests, named in the file study.names. */
concepts study() {
  concepts c;
  c.file = "study.names";
  // Names 4 and 5 hold a comma and quotes, so they must be quoted in csv text, and name 7 has
  // bytes outside ASCII. Numbers 6, 8 and 9 stay unnamed on purpose: the writers' test relies on 9
  // falling back to its number, and the label test fills the gaps itself.
  const std::pair<int, const char*> named[] = {{1, "rainfall"},
                                               {2, "crop yield"},
                                               {3, "farm income"},
                                               {4, "soil, quality"},
                                               {5, "say \"hi\""},
                                               {7, "caf\xc3\xa9"},
                                               {10, "household food security"}};
  // names is indexed by concept number, so it needs 11 slots for the highest number, 10. The loop
  // then fills both directions, since lookups go from number to name and from name to number.
  c.names.resize(11);
  for (auto& p : named) {
    c.names[p.first] = p.second;
    c.numbers[p.second] = p.first;
  }
  return c;
}

/* A map built from its nodes and rows of values. */
mapptr mapof(const char* id, const std::vector<int>& nodes,
             const std::vector<std::vector<float>>& rows) {
  mapptr m = newmap(id, nodes);
  // rows counts from 0 and cell from 1, so rows[0][1] lands in cell[1][2]. A row may be shorter
  // than the map, its other cells staying 0 from newmap(), but there must be no more rows or
  // columns than nodes.
  for (size_t i = 0; i < rows.size(); i++)
    for (size_t j = 0; j < rows[i].size(); j++)
      m->cell[i + 1][j + 1] = rows[i][j];
  return m;
}

TEST(Forms, FindsTheWordForms) {
  for (const char* name : {"csv", "edges", "mmp", "dot"}) {
    const wordform* f = findform(name);
    // An assertion and not an expectation, because the next lines read through f and would crash
    // on null.
    ASSERT_NE(f, nullptr) << name;
    EXPECT_STREQ(f->name, name);
    /* DOT is written only. */
    EXPECT_EQ(f->read != nullptr, std::string(name) != "dot") << name;
    EXPECT_NE(f->write, nullptr);
  }
  // Near misses: another letter case, a prefix and a longer word must all fail, as findform()
  // compares whole names.
  for (const char* name : {"CSV", "cs", "csvx", "1", "", "edge"})
    EXPECT_EQ(findform(name), nullptr) << name;
}

// Each file must read as one map, in the order of its column labels and with no message. In
// semi.csv the columns are 3, 1, 2; the row for 3 holds 0,75 and -1,5, which become 0.750 and
// -1.500, and its empty last cell becomes 0. In mixed.csv the column "3" and the row "farm income"
// agree because both are concept 3: labels are compared as numbers, not as text.
TEST(Forms, CsvLayouts) {
  concepts names = study();
  struct {
    const char* file;
    std::string text;
    const char* map;  // as the form-2 writer writes it
  } cases[] = {
      // The layout with a quoted corner and quoted names, as spreadsheets
      // and Mental Modeler write it.
      {"mm.csv",
       "\"\",\"rainfall\",\"crop yield\",\"soil, quality\"\r\n"
       "\"rainfall\",,3,\r\n"
       "\"crop yield\",,,0.5\r\n"
       "\"soil, quality\",-1,\"2\",\r\n",
       "Map id: mm\n3\n     1      2      4\n\n"
       " 0.000  3.000  0.000\n 0.000  0.000  0.500\n-1.000  2.000  0.000\n"},
      // Semicolons, decimal commas, a byte-order mark, blanks around cells.
      {"semi.csv",
       "\xef\xbb\xbf;3;1;2\n3; 0,75 ;-1,5;\n1;;;1e1\n2;,25;-0,125;0\n",
       "Map id: semi\n3\n     3      1      2\n\n"
       " 0.750 -1.500  0.000\n 0.000  0.000 10.000\n 0.250 -0.125  0.000\n"},
      // No row labels: the first row holds the labels.
      {"bare.csv", "2\t7\n0\t1\n-2\t0\n",
       "Map id: bare\n2\n     2      7\n\n 0.000  1.000\n-2.000  0.000\n"},
      // Row labels by number where the columns give names, and the other
      // way round.
      {"mixed.csv", "\"\",rainfall,3\n1,0,1\nfarm income,2,0\n",
       "Map id: mixed\n2\n     1      3\n\n 0.000  1.000\n 2.000  0.000\n"},
      // A label that holds line ends and quotes.
      {"odd.csv", "\"\",\"say \"\"hi\"\"\",10\n\"say \"\"hi\"\"\",1,2\n10,3,4",
       "Map id: odd\n2\n     5     10\n\n 1.000  2.000\n 3.000  4.000\n"},
      // Rows with their trailing empty cells left out, as spreadsheets
      // save them: the missing cells are empty.
      {"short.csv", "\"\",1,2,3\n1,0,1\n2\n3,-1,0,0\n",
       "Map id: short\n3\n     1      2      3\n\n"
       " 0.000  1.000  0.000\n 0.000  0.000  0.000\n-1.000  0.000  0.000\n"},
      {"shortbare.csv", "1,2\n0,1\n1\n",
       "Map id: shortbare\n2\n     1      2\n\n 0.000  1.000\n 1.000  0.000\n"},
  };
  scratch s;
  for (auto& k : cases) {
    readout r = readwith(readcsv, s.file(k.file, k.text), &names);
    // Status and map count are asserted before maps[0] is read; a refused file leaves no map to
    // show.
    ASSERT_EQ(r.status, -1) << k.file << ": " << r.err;
    EXPECT_EQ(r.err, "") << k.file;
    ASSERT_EQ(r.maps.size(), 1u) << k.file;
    EXPECT_EQ(shownmap(r.maps[0].get()), k.map) << k.file;
  }
}

// Cells count from 1 and include the row label, so with two concepts a full row has 3 cells and
// the x in "1,0,x" is cell 3. Concept 1 counts as labelled twice by "1" and "rainfall", since both
// give the number 1. A number outside 1..300 ends with st_badnode, the other faults here with
// st_baddata. 1e40 is a proper number but larger than a float can hold, about 3.4e38, so it gets
// its own message.
TEST(Forms, CsvRefusals) {
  concepts names = study();
  struct {
    std::string text;
    bool withnames;
    int status;
    const char* message;  // after the path
  } cases[] = {
      {"", true, st_baddata,
       ": no rows; the first row must hold the concept labels\n"},
      {"\"\",rainfall,crop yield\n", true, st_baddata,
       ": 0 rows of influences, 2 expected (one per concept)\n"},
      {"\"\",1,2\n1,0,1\n", true, st_baddata,
       ": 1 rows of influences, 2 expected (one per concept)\n"},
      {"\"\",1,2\n1,0,1\n2,1,0\n3,0,0\n", true, st_baddata,
       ", line 4: more than 2 rows of influences (one per concept)\n"},
      {"\"\",1,2\n1,0,1,0\n2,1,0\n", true, st_baddata,
       ", line 2: 4 cells, 3 expected\n"},
      {"\"\"\n", true, st_baddata,
       ", line 1: no concept labels in the first row\n"},
      {"\"\",1\n1,0\n", true, st_baddata,
       ", line 1: one concept label; a map needs 2 to 300\n"},
      {"\"\",1,2\n2,0,1\n1,1,0\n", true, st_baddata,
       ", line 2, cell 1: the row label \"2\" differs from the column label \"1\" "
       "(the rows must follow the columns' order)\n"},
      {"\"\",1,2\n,0,1\n2,1,0\n", true, st_baddata,
       ", line 2, cell 1: the row label \"\" differs from the column label \"1\" "
       "(the rows must follow the columns' order)\n"},
      {"\"\",1,,2\n", true, st_baddata,
       ", line 1, cell 3: an empty concept label\n"},
      {"\"\",1,rainfall\n", true, st_baddata,
       ", line 1, cell 3: concept 1 (\"rainfall\") is labelled twice (cells 2 and 3)\n"},
      {"\"\",1,rain\n", true, st_baddata,
       ", line 1, cell 3: the label \"rain\" is not in the concept file study.names\n"},
      {"\"\",1,rainfall\n", false, st_baddata,
       ", line 1, cell 3: the label \"rainfall\" is not a concept number, and no "
       "concept file (-N) names the concepts\n"},
      {"\"\",1,301\n", true, st_badnode,
       ", line 1, cell 3: concept number 301 is not in 1..300\n"},
      {"\"\",1,-2\n", true, st_badnode,
       ", line 1, cell 3: concept number -2 is not in 1..300\n"},
      {"\"\",1,2\n1,0,x\n2,1,0\n", true, st_baddata,
       ", line 2, cell 3: \"x\" is not a number\n"},
      {"\"\",1,2\n1,0,0,5\n2,1,0\n", true, st_baddata,
       ", line 2: 4 cells, 3 expected\n"},
      {"\"\",1,2\n1,0,1e40\n2,1,0\n", true, st_baddata,
       ", line 2, cell 3: \"1e40\" is out of range\n"},
      {"\"\",1,2\n1,0,H+\n2,1,0\n", true, st_baddata,
       ", line 2, cell 3: \"H+\" is not a number\n"},
      {"\"\",1,2\n1,0,\"1\n2,1,0\n", true, st_baddata,
       ", line 2: a quote opened on line 2 is not closed\n"},
  };
  scratch s;
  for (auto& k : cases) {
    std::string path = s.file("t.csv", k.text);
    // Null labels stand for a run with no concept file, where only whole numbers can be read as
    // labels.
    readout r = readwith(readcsv, path, k.withnames ? &names : nullptr);
    // Expectations let the remaining cases run after a mismatch, and the text of the case
    // identifies the one that failed.
    EXPECT_EQ(r.status, k.status) << k.text;
    EXPECT_EQ(r.err, path + k.message) << k.text;
    EXPECT_TRUE(r.maps.empty()) << k.text;
  }
}

TEST(Forms, CsvOverTheConceptLimit) {
  scratch s;
  std::string head = "\"\"";
  // i % 300 + 1 keeps each label within 1..300: the row runs 2, 3, up to 300, then 1, then 2
  // again. The last label is therefore also a duplicate, yet the expected message is the count, so
  // the reader must check the number of labels before it looks for repeats.
  for (int i = 1; i <= 301; i++) head += "," + std::to_string(i % 300 + 1);
  std::string path = s.file("big.csv", head + "\n");
  readout r = readwith(readcsv, path, nullptr);
  EXPECT_EQ(r.status, st_baddata);
  EXPECT_EQ(r.err, path + ", line 1: 301 concept labels, more than 300\n");
}

// Three versions of one survey. In the first, the unquoted comma in "soil, quality" splits the
// name, but the row has one empty cell less and still comes to 6 cells, as many as the header. The
// width check cannot notice it, and the error surfaces as the unknown label "soil" in cell 2.
TEST(Forms, EdgesWithExtraColumnsAndDeclaringRows) {
  concepts names = study();
  scratch s;
  std::string path =
      s.file("survey.csv",
             "respondent,Source , Note,TARGET,Value,Map\r\n"
             "anna,rainfall,\"wet, cold\",crop yield,3,farmer 1\r\n"
             "bert,1,,2,-2,farmer2\r\n"
             "anna,soil, quality,,,farmer 1\r\n");  // the comma unquoted
  readout bad = readwith(readedges, path, &names);
  EXPECT_EQ(bad.status, st_baddata);
  EXPECT_EQ(bad.err, path +
                         ", line 4, cell 2: the label \"soil\" is not in the "
                         "concept file study.names\n");

  path = s.file("survey.csv",
                "respondent,Source , Note,TARGET,Value,Map,entry\r\n"
                "anna,rainfall,\"wet, cold\",crop yield,3,farmer 1,e1\r\n"
                "bert,1,,2,-2,farmer2,e2\r\n"
                "anna,\"soil, quality\",,,,farmer 1,e3\r\n"
                "anna,crop yield,,rainfall,0,5,farmer 1,e4\r\n");
  bad = readwith(readedges, path, &names);
  EXPECT_EQ(bad.status, st_baddata);
  EXPECT_EQ(bad.err, path + ", line 5: 8 cells, the header has 7\n");

  path = s.file("survey.csv",
                "respondent,Source , Note,TARGET,Value,Map,entry\r\n"
                "anna,rainfall,\"wet, cold\",crop yield,3,farmer 1,e1\r\n"
                "bert,1,,2,-2,farmer2,e2\r\n"
                "anna,\"soil, quality\",,,,farmer 1,e3\r\n"
                "anna,crop yield,,rainfall,0.5,farmer 1,e4\r\n"
                "bert,10,,,,farmer2,e5\r\n");
  readout r = readwith(readedges, path, &names);
  ASSERT_EQ(r.status, -1) << r.err;
  // One warning per map, at the line where it first appears, though farmer 1 has three rows.
  // farmer2 needs no change and so prints nothing.
  EXPECT_EQ(r.err, "Warning: the map farmer 1 of " + path +
                       ", line 2, has the id farmer_1\n");
  ASSERT_EQ(r.maps.size(), 2u);
  EXPECT_EQ(
      shownmap(r.maps[0].get()),
      "Map id: farmer_1\n3\n     1      2      4\n\n"
      " 0.000  3.000  0.000\n 0.500  0.000  0.000\n 0.000  0.000  0.000\n");
  // The rows of farmer2 are mixed with those of farmer 1 in the file, so the reader has to gather
  // each map by its id and not by adjacent rows.
  EXPECT_EQ(
      shownmap(r.maps[1].get()),
      "Map id: farmer2\n3\n     1      2     10\n\n"
      " 0.000 -2.000  0.000\n 0.000  0.000  0.000\n 0.000  0.000  0.000\n");
}

TEST(Forms, EdgesWithoutAMapColumnAreOneMap) {
  scratch s;
  // With no map column the id comes from fileid(): ".edges" is cut, ".v1" stays and the blank
  // becomes an underscore, which causes the warning. The semicolon as separator frees the comma
  // for the decimal in -0,5.
  std::string path = s.file("my survey.v1.edges",
                            "from;to;weight\n3;1;-0,5\n1;3;\"2\"\n7;;\n");
  readout r = readwith(readedges, path, nullptr);
  ASSERT_EQ(r.status, -1) << r.err;
  EXPECT_EQ(r.err, "Warning: the file name " + path +
                       " gives the map id my_survey.v1\n");
  ASSERT_EQ(r.maps.size(), 1u);
  // Node order is again that of first mention, 3 before 1 on the first row, with 7 added by the
  // row that only declares it.
  EXPECT_EQ(
      shownmap(r.maps[0].get()),
      "Map id: my_survey.v1\n3\n     3      1      7\n\n"
      " 0.000 -0.500  0.000\n 2.000  0.000  0.000\n 0.000  0.000  0.000\n");
}

/* Map cells that differ but clean to one id stay apart: the later maps get
 * -2, -3 (cut to the id limit), and what is written reads back as as many
 * maps. */
TEST(Forms, EdgesMapsThatCleanToOneIdStayApart) {
  scratch s;
  std::string longid(40, 'x');
  // The first map takes a_b, so the cell a_b becomes a_b-2 and a/b becomes a_b-3. The cell a_b-2
  // then finds its own text in use and gets a_b-2-2. Ids hold 32 characters: forty x are cut to
  // 32, and the second long name is cut to 30 to leave room for "-2".
  std::string path = s.file("ids.csv",
                            "map,from,to,weight\n"
                            "a b,1,2,1\n"
                            "a_b,1,2,2\n"
                            "a/b,1,2,3\n"
                            "a_b-2,1,2,4\n" +
                                longid + ",1,2,5\n" + longid + "!,1,2,6\n");
  readout r = readwith(readedges, path, nullptr);
  ASSERT_EQ(r.status, -1) << r.err;
  std::string cut(30, 'x');
  // The maps a_b and a_b-2 are warned about although their texts are valid ids, since what matters
  // is that the id differs from the cell.
  EXPECT_EQ(r.err, "Warning: the map a b of " + path +
                       ", line 2, has the id a_b\n"
                       "Warning: the map a_b of " +
                       path +
                       ", line 3, has the id a_b-2\n"
                       "Warning: the map a/b of " +
                       path +
                       ", line 4, has the id a_b-3\n"
                       "Warning: the map a_b-2 of " +
                       path +
                       ", line 5, has the id a_b-2-2\n"
                       "Warning: the map " +
                       longid + " of " + path + ", line 6, has the id " +
                       std::string(32, 'x') +
                       "\n"
                       "Warning: the map " +
                       longid + "! of " + path + ", line 7, has the id " + cut +
                       "-2\n");
  std::vector<std::string> ids;
  for (const mapptr& m : r.maps) ids.push_back(m->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a_b", "a_b-2", "a_b-3", "a_b-2-2",
                                           std::string(32, 'x'), cut + "-2"}));

  // All maps go into one text, with first true for the first map alone, so the header appears
  // once. Reading it back must give no warning: the ids are now valid and distinct, so none has to
  // change.
  std::string text;
  for (size_t i = 0; i < r.maps.size(); i++)
    text += writtenby(writeedges, r.maps[i].get(), nullptr, i == 0);
  readout again = readwith(readedges, s.file("again.csv", text), nullptr);
  ASSERT_EQ(again.status, -1) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.maps.size(), r.maps.size());
}

// A pair of concepts may be given once per map, whatever the weight or spelling: "rainfall" on
// "crop yield" repeats 1 on 2, even with a row of map n between them, and two weights of 0 clash
// as well. A row shorter than the header reads as if its last cells were empty, so "m,1,2" lacks a
// weight, whereas a longer row is refused by its width. Without a map column the message for a
// repeat also explains how the file was read.
TEST(Forms, EdgesRefusals) {
  concepts names = study();
  struct {
    std::string text;
    int status;
    const char* message;  // after the path
  } cases[] = {
      {"", st_baddata, ": no header row (map, from, to, weight)\n"},
      {"map,from,to,weight\n", st_baddata, ", line 1: a header but no rows\n"},
      {"map,from,weight\nm,1,2\n", st_baddata,
       ", line 1: no to column (a header cell to or target)\n"},
      {"map,to,weight\n", st_baddata,
       ", line 1: no from column (a header cell from or source)\n"},
      {"map,from,to\n", st_baddata,
       ", line 1: no weight column (a header cell weight or value)\n"},
      {"map,from,to,weight,From\n", st_baddata,
       ", line 1, cell 5: a second from column (the first is cell 2)\n"},
      {"map,from,to,weight,id\nm,1,2,3,e1\n", st_baddata,
       ", line 1: both a map column (cell 1) and an id column (cell 5): which "
       "one names the maps is ambiguous; rename the other\n"},
      {"ID,source,target,value,Map\n", st_baddata,
       ", line 1: both a map column (cell 5) and an id column (cell 1): which "
       "one names the maps is ambiguous; rename the other\n"},
      {"map,from,to,weight\nm,1,2,3\n,1,2,3\n", st_baddata,
       ", line 3, cell 1: no map id\n"},
      {"map,from,to,weight\nm,,2,3\n", st_baddata,
       ", line 2, cell 2: no from concept\n"},
      {"map,from,to,weight\nm,1,2,\n", st_baddata,
       ", line 2, cell 4: a to concept but no weight\n"},
      {"map,from,to,weight\nm,1,,2\n", st_baddata,
       ", line 2, cell 3: a weight but no to concept\n"},
      {"map,from,to,weight\nm,1,2,x\n", st_baddata,
       ", line 2, cell 4: \"x\" is not a number\n"},
      {"map,from,to,weight\nm,1,2,1e99\n", st_baddata,
       ", line 2, cell 4: \"1e99\" is out of range\n"},
      {"map,from,to,weight\nm,1,2,1\nn,1,2,1\nm,rainfall,crop yield,2\n",
       st_baddata,
       ", line 4: the influence of rainfall on crop yield is given twice in one map "
       "(first on line 2)\n"},
      {"map,from,to,weight\nm,1,2,0\nm,1,2,0\n", st_baddata,
       ", line 3: the influence of 1 on 2 is given twice in one map (first on line 2)\n"},
      {"map,from,to,weight\nm,1,2,1\nn,3,,\n", st_baddata,
       ", line 3: map n has 1 concept; a map needs 2 to 300\n"},
      {"map,from,to,weight\nm,1,2,1\nm,1,0,1\n", st_badnode,
       ", line 3, cell 3: concept number 0 is not in 1..300\n"},
      {"map,from,to,weight\nm,1,drought,1\n", st_baddata,
       ", line 2, cell 3: the label \"drought\" is not in the concept file study.names\n"},
      {"map,from,to,weight\nm,1,2\n", st_baddata,
       ", line 2, cell 4: a to concept but no weight\n"},
      {"map,from,to,weight\nm,1,2,3,4\n", st_baddata,
       ", line 2: 5 cells, the header has 4\n"},
      {"from,to,weight,note\n1,2,3\n2,1,1,x\n1,2,-1\n", st_baddata,
       ", line 4: the influence of 1 on 2 is given twice in one map (first on "
       "line 2); the header has no map column, so the whole file was read as "
       "one map from the columns from (cell 1), to (cell 2) and weight (cell "
       "3): a map column would split it into maps\n"},
      {"map,from,to,weight\nm,1,\"2,3\n", st_baddata,
       ", line 2: a quote opened on line 2 is not closed\n"},
  };
  scratch s;
  for (auto& k : cases) {
    // The path is part of each message, so the expected text is put together from the path of this
    // file and the rest held in the table.
    std::string path = s.file("t.edges", k.text);
    readout r = readwith(readedges, path, &names);
    EXPECT_EQ(r.status, k.status) << k.text;
    EXPECT_EQ(r.err, path + k.message) << k.text;
    // A refusal must leave no map behind, even when earlier rows of the file were good.
    EXPECT_TRUE(r.maps.empty()) << k.text;
  }
}

TEST(Forms, EdgesUpToTheConceptLimit) {
  scratch s;
  std::string text = "map,from,to,weight\n";
  // Declares the concepts from 300 down to 1, so concept c stands at position 301 - c. The one
  // influence, of 1 on 300, therefore belongs in cell[300][1], and a reader that mixed up numbers
  // and positions would put it in cell[1][300].
  for (int i = 300; i >= 1; i--) text += "m," + std::to_string(i) + ",,\n";
  text += "m,1,300,-1\n";
  readout r = readwith(readedges, s.file("ok.edges", text), nullptr);
  EXPECT_EQ(r.status, -1) << r.err;
  ASSERT_EQ(r.maps.size(), 1u);
  EXPECT_EQ(r.maps[0]->size, 300);
  EXPECT_EQ(r.maps[0]->nodes[1], 300);
  EXPECT_EQ(r.maps[0]->cell[300][1], -1);
}

TEST(Forms, Writers) {
  concepts names = study();
  // Node 9 has no name in study(), so it is written as a number even when names are given. The
  // weights cover both shapes of weighttext(): whole values such as 3 and 1e9 without decimals,
  // -1.5 and 0.25 with three.
  mapptr m = mapof(
      "f1", {2, 4, 5, 9},
      {{0, 3, 0, -1.5f}, {0.25f, 0, 0, 0}, {0, 0, 0, 0}, {-3, 0, 1e9f, 0}});
  EXPECT_EQ(writtenby(writecsv, m.get(), &names, true),
            "\"\",crop yield,\"soil, quality\",\"say \"\"hi\"\"\",9\n"
            "crop yield,0,3,0,-1.500\n"
            "\"soil, quality\",0.250,0,0,0\n"
            "\"say \"\"hi\"\"\",0,0,0,0\n"
            "9,-3,0,1000000000,0\n");
  // With first false the csv writer starts with a blank line, which sets this map apart from the
  // one before it on the stream.
  EXPECT_EQ(writtenby(writecsv, m.get(), nullptr, false),
            "\n\"\",2,4,5,9\n2,0,3,0,-1.500\n4,0.250,0,0,0\n5,0,0,0,0\n"
            "9,-3,0,1000000000,0\n");
  // A row for each concept comes before the influences. It fixes the order of the concepts for a
  // reader that goes by first mention, and it keeps concepts that have no influence at all. Cells
  // of 0 get no row.
  EXPECT_EQ(writtenby(writeedges, m.get(), &names, true),
            "map,from,to,weight\n"
            "f1,crop yield,,\n"
            "f1,\"soil, quality\",,\n"
            "f1,\"say \"\"hi\"\"\",,\n"
            "f1,9,,\n"
            "f1,crop yield,\"soil, quality\",3\n"
            "f1,crop yield,9,-1.500\n"
            "f1,\"soil, quality\",crop yield,0.250\n"
            "f1,9,crop yield,-3\n"
            "f1,9,\"say \"\"hi\"\"\",1000000000\n");
  // With first false there is no header line, so the rows can follow those of an earlier map
  // directly.
  EXPECT_EQ(
      writtenby(writeedges, m.get(), nullptr, false),
      "f1,2,,\nf1,4,,\nf1,5,,\nf1,9,,\n"
      "f1,2,4,3\nf1,2,9,-1.500\nf1,4,2,0.250\nf1,9,2,-3\nf1,9,5,1000000000\n");
}

TEST(Forms, AMapWithAConceptTwiceIsNotWritten) {
  mapptr m = mapof("dup", {3, 3}, {{0, 1}, {2, 0}});
  for (formwriter w : {writecsv, writeedges}) {
    testing::internal::CaptureStderr();
    // Stays -1 when the writer returns, so a map that is wrongly accepted fails the status check
    // below. A refusal reaches the test as a thrown leaving, which carries the status.
    int status = -1;
    try {
      writtenby(w, m.get(), nullptr, true);
    } catch (const leaving& l) {
      status = l.status;
    }
    // Ends the capture on both paths; googletest allows only one capture of standard error at a
    // time, and the next turn of the loop starts another.
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, st_baddata);
    EXPECT_NE(err.find("Map dup has concept 3 twice"), std::string::npos)
        << err;
  }
}

/* The readers refuse "nan" and "inf" (the form-1 reader takes them): a
 * writer that wrote them would make a file the suite cannot read back. */
TEST(Forms, AMapWithACellThatIsNotFiniteIsNotWritten) {
  for (float v : {NAN, INFINITY, -INFINITY}) {
    // v lies in row 1, column 2, which is node 4 on node 9 by number; the message must name the
    // nodes and not their positions.
    mapptr m = mapof("b", {4, 9}, {{0, v}, {1, 0}});
    for (formwriter w : {writecsv, writeedges}) {
      testing::internal::CaptureStderr();
      int status = -1;
      std::string text;
      try {
        text = writtenby(w, m.get(), nullptr, true);
      } catch (const leaving& l) {
        status = l.status;
      }
      std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(status, st_baddata) << text;
      // The message names the form that refused the map, so the expected word depends on which
      // writer ran.
      std::string form = w == writecsv ? "csv" : "edges";
      EXPECT_EQ(err,
                "Map b: the influence of node 4 on node 9 is not a finite "
                "number; the " +
                    form + " form cannot hold it\n");
    }
  }
}

TEST(Forms, WeightTexts) {
  struct {
    float v;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0f, "0"},
      {3, "3"},
      {-3, "-3"},
      {0.5f, "0.500"},
      {-0.625f, "-0.625"},
      {2.0004f, "2.000"},
      {0.0004f, "0.000"},
      {1e9f, "1000000000"},
      {-1.5e9f, "-1500000000"},
      {3e9f, "3000000000.000"},
  };
  for (auto& k : cases) EXPECT_EQ(weighttext(k.v), k.text) << k.v;
}

// The dot that begins ".hidden" is no extension, so it survives the cut and is then replaced by an
// underscore. The two bytes of the accented letter give a single underscore. The last name has 33
// digits and loses one to the limit of 32, which counts as a change and is warned about.
TEST(Forms, IdsFromFileNames) {
  struct {
    const char* path;
    const char* id;
    bool warned;
  } cases[] = {
      {"farmer1.csv", "farmer1", false},
      {"data/survey-2026.v2.csv", "survey-2026.v2", false},
      {"/a.b/plain", "plain", false},
      {"dir/my map.csv", "my_map", true},
      {"dir/.hidden", "_hidden", true},
      {"caf\xc3\xa9.csv", "caf_", true},
      {"x/123456789012345678901234567890123.csv",
       "12345678901234567890123456789012", true},
  };
  for (auto& k : cases) {
    // Captured anew for each case, so that a name needing no change can be checked to print
    // nothing at all.
    testing::internal::CaptureStderr();
    std::string id = fileid(k.path);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(id, k.id) << k.path;
    EXPECT_EQ(err, k.warned ? std::string("Warning: the file name ") + k.path +
                                  " gives the map id " + k.id + "\n"
                            : std::string())
        << k.path;
  }
}

}  // namespace

namespace {

/* Labels match the concept file's names as a reader reads them: letter
 * case and blanks aside, an exact name first; with -W a label that is no
 * name takes the next number that no name and no whole-number label has. */
TEST(Forms, LabelsMatchNamesAndWGivesFreeNumbers) {
  concepts c = study();
  // Slots 11 and 12 now exist but are empty; an empty name must count as a free number, as the
  // cases below expect 11 and 12 to be given out.
  c.names.resize(13);
  c.names[8] = "Rain";
  c.numbers["Rain"] = 8;
  c.names[9] = "rain";
  c.numbers["rain"] = 9;
  // The labelling may grow, so in each case it is the grow argument of the call that decides
  // whether a new label gets a number.
  labelling l = makelabelling(&c, true);
  l.wholes.insert(6);  // a label "6" met earlier in the run
  struct {
    const char* label;
    bool grow;
    int number;
    const char* why;
  } cases[] = {
      {"crop yield", false, 2, ""},
      {"  Crop   YIELD ", false, 2, ""},
      {"Crop\tYield", false, 2, ""},
      {"CAF\xc3\xa9", false, 7, ""},
      {"Rain", false, 8, ""},
      {"rain", false, 9, ""},
      {"RAIN", false, 0,
       "the label \"RAIN\" matches both \"Rain\" and \"rain\" (letter case and "
       "blanks aside)"},
      {"drought", false, 0, ""},
      {"drought", true, 11, ""},  // 6 is a number in use, 8..10 are named
      {" DROUGHT", true, 11, ""},
      {"pests", true, 12, ""},
      {"bad\x01label", true, 0,
       "the label \"bad\\x01label\" holds a control character, which a "
       "concept file cannot name"},
  };
  // The cases share l and depend on their order. "drought" without grow must leave no trace, the
  // next call gives it 11, and " DROUGHT" then finds that 11 through the folded name and takes no
  // second number, so "pests" gets 12.
  for (auto& k : cases) {
    std::string why;
    EXPECT_EQ(findlabel(&l, k.label, k.grow, &why), k.number) << k.label;
    EXPECT_EQ(why, k.why) << k.label;
  }
  // The name is kept as the first label spelled it; the later " DROUGHT" does not replace it.
  EXPECT_EQ(std::string(conceptname(l.names, 11)), "drought");
}

TEST(Forms, WRunsOutOfNumbers) {
  // No names to begin with, so the table of names has to grow with each label and numbers are
  // handed out from 1 without a gap.
  labelling l = makelabelling(nullptr, true);
  std::string why;
  for (int n = 1; n <= Maxc; n++)
    ASSERT_EQ(findlabel(&l, "c" + std::to_string(n), true, &why), n) << why;
  // After 300 labels next is past Maxc, and the call must return 0 with a reason. An empty reason
  // would make labelnumber() report a name missing from the concept file instead.
  EXPECT_EQ(findlabel(&l, "one more", true, &why), 0);
  EXPECT_EQ(why,
            "no concept number of 1..300 is free for the label \"one more\"");
}

}  // namespace
