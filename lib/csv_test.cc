/*
 * Checks row splitting, number reading, quoting and the shortening of text for messages, mostly
 * against tables of literal inputs held in memory. Split results are flattened into one string by
 * shown(), so that a row's starting line, its cell bounds and its quoted flags are compared at
 * once. Malformed inputs are checked for both the message and the line, and quoted text is sent
 * through csvquote and back through csvsplit.
 */
#include "csv.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/* The rows as "line:[cell][\"quoted cell\"]" joined by " | ". */
std::string shown(const csvtable& t) {
  std::string s;
  for (const csvrow& r : t.rows) {
    if (!s.empty()) s += " | ";
    s += std::to_string(r.line) + ":";
    // The quotes are shown so that an empty quoted cell, [""], differs from an empty plain one,
    // [].
    for (const csvcell& c : r.cells)
      s += c.quoted ? "[\"" + c.text + "\"]" : "[" + c.text + "]";
  }
  return s;
}

TEST(Csv, SplitsRowsAndCells) {
  struct {
    std::string text;
    char sep;
    const char* rows;
  } cases[] = {
      {"a,b,c\n1,2,3\n", ',', "1:[a][b][c] | 2:[1][2][3]"},
      {"a,b\r\n1,2\r\n", ',', "1:[a][b] | 2:[1][2]"},
      {"a,b\r1,2", ',', "1:[a][b] | 2:[1][2]"},
      // A lone CR ends a first row that holds no separator: the separator
      // is not looked for past it, and the rows split there.
      {"a\r1;2\r", ',', "1:[a] | 2:[1;2]"},
      {"\"a\"\r1;2", ',', "1:[\"a\"] | 2:[1;2]"},
      {"only\rrow\r\r", ',', "1:[only] | 2:[row]"},
      {"\xef\xbb\xbf"
       "a;b\n0,5;1\n",
       ';', "1:[a][b] | 2:[0,5][1]"},
      {"a\tb c\n1\t2\n", '\t', "1:[a][b c] | 2:[1][2]"},
      {"\"\",x,y\n", ',', "1:[\"\"][x][y]"},
      {"\"a,b\";c\n", ';', "1:[\"a,b\"][c]"},  // separator after the quotes
      {"\"a;b\",c;d\n", ',', "1:[\"a;b\"][c;d]"},
      {"\"say \"\"hi\"\"\",x\n", ',', "1:[\"say \"hi\"\"][x]"},
      {"\"two\nlines\",x\ny,z\n", ',', "1:[\"two\nlines\"][x] | 3:[y][z]"},
      {"\"two\r\nlines\",x\r\ny,z\n", ',',
       "1:[\"two\r\nlines\"][x] | 3:[y][z]"},
      {"a,,\n,,\n", ',', "1:[a][][] | 2:[][][]"},
      {"a,b\n\n  \n\r\n1,2\n\n", ',', "1:[a][b] | 5:[1][2]"},
      {"5\"x,y\n", ',', "1:[5\"x][y]"},  // a quote inside a cell
      {"a\"b;c\n", ';', "1:[a\"b][c]"},  // ...is no quote for the separator
      {"\"a,\"\"b\";c\n", ';', "1:[\"a,\"b\"][c]"},
      {"\"a\nb,c\";d\n", ';', "1:[\"a\nb,c\"][d]"},
      {"\"a\"  ,b\n", ',', "1:[\"a\"][b]"},
      {"\"\"\n", ',', "1:[\"\"]"},  // one quoted empty cell stays
      {"single\n", ',', "1:[single]"},
      {"", ',', ""},
      {"\xef\xbb\xbf", ',', ""},
  };
  for (auto& k : cases) {
    csvtable t;
    std::string err;
    long line = 0;
    ASSERT_TRUE(csvsplit(k.text, &t, &err, &line)) << k.text << ": " << err;
    EXPECT_EQ(t.sep, k.sep) << k.text;
    EXPECT_EQ(shown(t), k.rows) << k.text;
  }
}

TEST(Csv, MalformedTextNamesTheLine) {
  struct {
    // A std::string with an explicit length, since a plain literal would end at the NUL byte of
    // the last two cases.
    std::string text;
    long line;
    const char* err;
  } cases[] = {
      {"a,b\n1,\"2\n3,4\n", 2, "a quote opened on line 2 is not closed"},
      {"a,b\n\"x\"y,2\n", 2, "text after the closing quote of cell 1"},
      {"a,b\n1,\"x\" y\n", 2, "text after the closing quote of cell 2"},
      {std::string("a,b\n\n1,2\0\n", 10), 3, "a NUL byte"},
      {std::string("a,\"b\0\"\n", 7), 1, "a NUL byte"},
  };
  for (auto& k : cases) {
    csvtable t;
    std::string err;
    long line = 0;
    EXPECT_FALSE(csvsplit(k.text, &t, &err, &line)) << k.text;
    EXPECT_EQ(line, k.line) << k.text;
    EXPECT_EQ(err, k.err) << k.text;
  }
}

// In "1,000.5" with ';' the comma is taken as the decimal point, so the later '.' is left over and
// the cell is no number.
TEST(Csv, Numbers) {
  struct {
    const char* text;
    char sep;
    csvvalue kind;
    double value;
  } cases[] = {
      {"", ',', csv_number, 0},
      {"  ", ',', csv_number, 0},
      {"3", ',', csv_number, 3},
      {"-3", ',', csv_number, -3},
      {"+0.75", ',', csv_number, 0.75},
      {".5", ',', csv_number, 0.5},
      {"2.", ',', csv_number, 2},
      {"1e2", ',', csv_number, 100},
      {"-2.5E-1", ',', csv_number, -0.25},
      {" 7 ", ',', csv_number, 7},
      {"0,75", ';', csv_number, 0.75},
      {"-1,5e1", ';', csv_number, -15},
      {"0.75", ';', csv_number, 0.75},
      {"0,75", ',', csv_notnumber, 0},
      {"0,75", '\t', csv_notnumber, 0},
      {"1,000.5", ';', csv_notnumber, 0},
      {"nan", ',', csv_notnumber, 0},
      {"inf", ',', csv_notnumber, 0},
      {"0x10", ',', csv_notnumber, 0},
      {"1e", ',', csv_notnumber, 0},
      {"e5", ',', csv_notnumber, 0},
      {".", ',', csv_notnumber, 0},
      {"-", ',', csv_notnumber, 0},
      {"3 4", ',', csv_notnumber, 0},
      {"H+", ',', csv_notnumber, 0},
      {"1.2.3", ',', csv_notnumber, 0},
      {"1e40", ',', csv_range, 0},
      {"-1e39", ',', csv_range, 0},
      {"1e400", ',', csv_range, 0},
  };
  for (auto& k : cases) {
    // A value that no case expects, so that the 0 of an empty cell shows that csvnumber stored it.
    double v = -99;
    EXPECT_EQ(csvnumber(k.text, k.sep, &v), k.kind) << k.text;
    if (k.kind == csv_number) {
      EXPECT_DOUBLE_EQ(v, k.value) << k.text;
    }
  }
}

TEST(Csv, QuotingReadsBack) {
  for (const char* s : {"plain", "with blank", "a,b", "say \"hi\"",
                        "two\nlines", "cr\rhere", "semi;colon", "\"", ""}) {
    /* A first cell without quotes, as the writers' corner and header
     * have, so that a ';' in s cannot pass for the separator. */
    std::string row = "start," + csvquote(s) + "\n";
    csvtable t;
    std::string err;
    long line;
    ASSERT_TRUE(csvsplit(row, &t, &err, &line)) << s;
    // Missing quotes would show in these counts: a bare "a,b" would make three cells, and a bare
    // line end would make a second row.
    ASSERT_EQ(t.rows.size(), 1u) << s;
    ASSERT_EQ(t.rows[0].cells.size(), 2u) << s;
    EXPECT_EQ(t.rows[0].cells[1].text, s);
  }
  EXPECT_EQ(csvquote("plain"), "plain");
  EXPECT_EQ(csvquote("semi;colon"), "semi;colon");
  EXPECT_EQ(csvquote("a,b"), "\"a,b\"");
  EXPECT_EQ(csvquote("say \"hi\""), "\"say \"\"hi\"\"\"");
}

TEST(Csv, TextForMessages) {
  EXPECT_EQ(showtext("crop yield"), "crop yield");
  EXPECT_EQ(showtext("a\nb\r\tc\x01"), "a\\nb\\r\\tc\\x01");
  // With 59 bytes before it, the two-byte character has its first byte at the limit of 60 and its
  // second past it, so the whole character is dropped. After 58 bytes it fits and stays.
  std::string longer(59, 'x');
  EXPECT_EQ(showtext(longer + "\xc3\xa9" + "tail"), longer + "...");
  EXPECT_EQ(showtext(longer + "y" + "tail"), longer + "y...");
  EXPECT_EQ(showtext(std::string(58, 'x') + "\xc3\xa9" + "tail"),
            std::string(58, 'x') + "\xc3\xa9...");
  // Exactly 60 bytes is not shortened, so no dots are added.
  EXPECT_EQ(showtext(std::string(60, 'z')), std::string(60, 'z'));
}

}  // namespace
