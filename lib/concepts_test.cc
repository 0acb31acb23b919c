/*
 * Checks which concept files the reader accepts or refuses, and the helpers for whole numbers, map
 * ids and UTF-8. Most reader tests pass their bytes to readtext, which puts them in a temporary
 * file, runs readconcepts with standard error captured and turns a thrown leaving into a status.
 * The test then compares status, message and names. The helper tests call their functions directly
 * on strings and touch no file.
 */
#include "concepts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "frame.h"

namespace {

/* A concept file with the given bytes, removed when the test ends. */
struct namesfile {
  std::string path;
  explicit namesfile(const std::string& text) {
    char tmpl[] = "/tmp/conceptsXXXXXX";
    int fd = mkstemp(tmpl);
    // Copied only after mkstemp, which writes the real name over the X's in place.
    path = tmpl;
    if (fd >= 0) {
      ssize_t w = write(fd, text.data(), text.size());
      (void)w;
      close(fd);
    }
  }
  ~namesfile() { unlink(path.c_str()); }
};

/* Reads a concept file; *status is -1 when it read, else the status the
 * reader left with; *err is what it wrote on standard error. */
concepts readtext(const std::string& text, int limit, int* status,
                  std::string* err, std::string* path = nullptr) {
  namesfile f(text);
  // The file is removed when readtext returns, so the caller can use the path only as text to
  // match in a message.
  if (path) *path = f.path;
  concepts c;
  testing::internal::CaptureStderr();
  *status = -1;
  // Catching here lets the capture end on both ways out. When the reader leaves, c stays empty,
  // because the assignment never happens.
  try {
    c = readconcepts(f.path.c_str(), limit);
  } catch (const leaving& l) {
    *status = l.status;
  }
  *err = testing::internal::GetCapturedStderr();
  return c;
}

TEST(Concepts, ReadsNumbersAndNamesWithTheirBlanks) {
  int status;
  std::string err;
  // One text mixes a byte order mark, both kinds of line end, indented lines and blanks around
  // names. 010 is read as decimal 10, not as octal.
  concepts c = readtext(
      "\xef\xbb\xbf# farming study, 2026\r\n"
      "1\train fall \r\n"
      "\r\n"
      "   # a comment after blanks\n"
      "  2   crop \"yield\", total\t\n"
      "\t \n"
      "010\thousehold food security\n"
      "300 caf\xc3\xa9 prices",  // no final newline
      300, &status, &err);
  ASSERT_EQ(status, -1) << err;
  EXPECT_EQ(err, "");
  EXPECT_STREQ(conceptname(c, 1), "rain fall");
  EXPECT_STREQ(conceptname(c, 2), "crop \"yield\", total");
  EXPECT_STREQ(conceptname(c, 10), "household food security");
  EXPECT_STREQ(conceptname(c, 300), "caf\xc3\xa9 prices");
  // Naming concept 300 grows names to 301 entries, so 3 and 0 are inside it but hold empty
  // strings, while 301 and -1 are out of range. All four give nullptr.
  EXPECT_EQ(conceptname(c, 3), nullptr);
  EXPECT_EQ(conceptname(c, 0), nullptr);
  EXPECT_EQ(conceptname(c, 301), nullptr);
  EXPECT_EQ(conceptname(c, -1), nullptr);
  EXPECT_EQ(conceptnumber(c, "crop \"yield\", total"), 2);
  EXPECT_EQ(conceptnumber(c, "household food security"), 10);
  EXPECT_EQ(conceptnumber(c, "rain  fall"), 0);
  EXPECT_EQ(conceptnumber(c, "Rain fall"), 0);
  // Counts the names read; names.size() would be 301 here.
  EXPECT_EQ(c.numbers.size(), 4u);
}

TEST(Concepts, AnEmptyFileNamesNothing) {
  // The second text is only a byte order mark; once that is stripped, no line is left to read.
  for (const char* text : {"", "\xef\xbb\xbf", "# only a comment\n\n"}) {
    int status;
    std::string err;
    concepts c = readtext(text, 300, &status, &err);
    EXPECT_EQ(status, -1) << err;
    EXPECT_TRUE(c.numbers.empty());
    EXPECT_EQ(conceptname(c, 1), nullptr);
  }
}

TEST(Concepts, TheLimitIsTheLargestNumber) {
  int status;
  std::string err;
  concepts c = readtext("12 land degradation\n", 12, &status, &err);
  EXPECT_EQ(status, -1) << err;
  EXPECT_STREQ(conceptname(c, 12), "land degradation");
  // The limit itself is allowed and the next number is not: 13 > 12 ends the read.
  readtext("13 land degradation\n", 12, &status, &err);
  EXPECT_EQ(status, st_baddata);
}

TEST(Concepts, MalformedLinesAreRefusedWithFileAndLine) {
  struct {
    // Not a plain pointer, because one case holds a NUL: its length of 10 is given outright, where
    // the bare literal would end after 7 characters.
    std::string text;
    const char* message;  // after "<file>, line "
  } cases[] = {
      {"1 a\n0 b\n", "2: concept number 0 is not in 1..300\n"},
      {"301 x\n", "1: concept number 301 is not in 1..300\n"},
      {"123456789012345678901234567890 x\n",
       "1: concept number 12345678901234567890... is not in 1..300\n"},
      {"-3 x\n",
       "1: a concept number (digits), blanks, then the name expected\n"},
      {"+3 x\n",
       "1: a concept number (digits), blanks, then the name expected\n"},
      {"rainfall\n",
       "1: a concept number (digits), blanks, then the name expected\n"},
      {"3rainfall\n",
       "1: a concept number (digits), blanks, then the name expected\n"},
      {"3.5 x\n",
       "1: a concept number (digits), blanks, then the name expected\n"},
      {"1 a\n\n4\n", "3: concept 4 has no name\n"},
      {"4 \t \r\n", "1: concept 4 has no name\n"},
      {"4 12\n",
       "1: the name \"12\" of concept 4 is a whole number, which would "
       "read as a concept number\n"},
      {"4 -7\n",
       "1: the name \"-7\" of concept 4 is a whole number, which would "
       "read as a concept number\n"},
      {"1 a\n2 b\n1 c\n", "3: concept 1 is named twice (first on line 1)\n"},
      {"1 a\n2 b\n# x\n3 a\n",
       "4: the name \"a\" is already concept 1 (line 1)\n"},
      {std::string("1 a\n2 b\0x\n", 10), "2: a NUL byte in the line\n"},
      {"1 caf\xe9\n", "1: the line is not UTF-8 text\n"},
      {"1 \xc0\xaf\n", "1: the line is not UTF-8 text\n"},
      /* A name is written into XML, DOT and CSV files and shown on the
       * respondent's terminal: no control characters but the TAB. */
      {"1 a\n2 c\x01"
       "d\n",
       "2: the name of concept 2 holds a control character (byte 0x01)\n"},
      {"7 red\x1b[31m\n",
       "1: the name of concept 7 holds a control character (byte 0x1b)\n"},
      {"7 a\rb\n",
       "1: the name of concept 7 holds a control character (byte 0x0d)\n"},
      {"7 a\x7f\n",
       "1: the name of concept 7 holds a control character (byte 0x7f)\n"},
  };
  for (auto& k : cases) {
    int status;
    std::string err, path;
    readtext(k.text, 300, &status, &err, &path);
    EXPECT_EQ(status, st_baddata) << k.text;
    // Compares the whole output, so a second message after the first bad line would fail too.
    EXPECT_EQ(err, path + ", line " + k.message) << k.text;
  }
}

TEST(Concepts, AnInnerTabIsKeptAsBlanksAre) {
  int status;
  std::string err;
  concepts c = readtext("3 crop\tyield\n", 300, &status, &err);
  ASSERT_EQ(status, -1) << err;
  // The TAB stays in the stored name; putfield turns it into a blank only on writing.
  EXPECT_STREQ(conceptname(c, 3), "crop\tyield");
}

TEST(Concepts, ANameTwiceIsComparedExactly) {
  int status;
  std::string err;
  // The first three names differ in case or in a blank. The fourth loses its trailing blank before
  // the lookup and so meets concept 2.
  concepts c = readtext("1 Rainfall\n2 rainfall\n3 rain fall\n4 rainfall \n",
                        300, &status, &err);
  EXPECT_EQ(status, st_baddata);
  EXPECT_NE(err.find("line 4: the name \"rainfall\" is already concept 2"),
            std::string::npos)
      << err;
}

TEST(Concepts, ACommentMayHoldAnyBytes) {
  int status;
  std::string err;
  // The byte e9 followed by a letter is not UTF-8, but comment lines are skipped before that
  // check.
  concepts c = readtext("# \xe9t\xe9 2026\n1 a\n", 300, &status, &err);
  EXPECT_EQ(status, -1) << err;
  EXPECT_STREQ(conceptname(c, 1), "a");
}

TEST(Concepts, AFileThatDoesNotOpen) {
  testing::internal::CaptureStderr();
  // Stays -1 if readconcepts returns, which then fails the comparison with st_open.
  int status = -1;
  try {
    readconcepts("/nonexistent/farmers.names", 300);
  } catch (const leaving& l) {
    status = l.status;
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, st_open);
  EXPECT_EQ(err, "Can't open concept file /nonexistent/farmers.names\n");
}

TEST(Concepts, WholeNumbers) {
  // Values beyond int are held at its ends. The lowest is written as -2147483647 - 1 because
  // 2147483648 does not fit an int.
  struct {
    const char* text;
    bool whole;
    int value;
  } cases[] = {
      {"0", true, 0},
      {"12", true, 12},
      {"+12", true, 12},
      {"-12", true, -12},
      {"007", true, 7},
      {"99999999999", true, 2147483647},
      {"-99999999999", true, -2147483647 - 1},
      {"", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"1.0", false, 0},
      {"1e3", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"0x1", false, 0},
      {"1-", false, 0},
  };
  for (auto& k : cases) {
    // No case expects -99, so a value that was never stored shows up.
    int v = -99;
    EXPECT_EQ(wholenumber(k.text, &v), k.whole) << k.text;
    if (k.whole) {
      EXPECT_EQ(v, k.value) << k.text;
    }
  }
}

// Only a leading dot is replaced, so "..x" keeps its second one. The text of 33 digits is cut to
// 32, and that cut alone counts as a change.
TEST(Concepts, SafeIds) {
  struct {
    const char* text;
    const char* id;
    bool changed;
  } cases[] = {
      {"farmer1", "farmer1", false},
      {"Farmer-1.v2_b", "Farmer-1.v2_b", false},
      {"farmer 1", "farmer_1", true},
      {".hidden", "_hidden", true},
      {"..x", "_.x", true},
      {"a/b:c", "a_b_c", true},
      {"caf\xc3\xa9", "caf_", true},  // one character of two bytes
      {"\xe2\x82\xac"
       "5",
       "_5", true},              // one of three bytes
      {"\xff\xfe", "__", true},  // bytes that are no UTF-8
      {"12345678901234567890123456789012", "12345678901234567890123456789012",
       false},
      {"123456789012345678901234567890123", "12345678901234567890123456789012",
       true},
      {"", "_", true},
  };
  for (auto& k : cases) {
    // Starts as the opposite of the expected answer, so a safeid that left it unset would fail.
    bool changed = !k.changed;
    EXPECT_EQ(safeid(k.text, &changed), k.id) << k.text;
    EXPECT_EQ(changed, k.changed) << k.text;
  }
  EXPECT_EQ(safeid("a b", nullptr), "a_b");
}

TEST(Concepts, Utf8) {
  EXPECT_TRUE(validutf8("plain"));
  EXPECT_TRUE(validutf8("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\xa7"));
  // e9 opens a sequence of three bytes, but the text ends there.
  EXPECT_FALSE(validutf8("caf\xe9"));
  EXPECT_FALSE(validutf8("\xc3"));              // cut short
  EXPECT_FALSE(validutf8("\xe0\x80\xaf"));      // overlong
  EXPECT_FALSE(validutf8("\xed\xa0\x80"));      // a surrogate
  // After f4 the second byte may be at most 8f.
  EXPECT_FALSE(validutf8("\xf4\x90\x80\x80"));  // past U+10FFFF
}

}  // namespace
