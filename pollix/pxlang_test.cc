/*
 * Checks that escapes decode to the right bytes, that format entries with the wrong conversions
 * are refused, and that whole language files load or fail as they should. The loading tests turn
 * the English entries into escaped lines, change a few, write them to a temporary folder, load
 * that file and then look at L, Lloaded and the captured output. Since the catalogue is global
 * state, the fixture puts the built-in one back before and after each test.
 */
#include "pxlang.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "frame.h"

namespace {

std::string parsed(const std::string& src) {
  // The buffer has exactly the room parsestr asks for, and the fill of X keeps a forgotten
  // terminating zero from being hidden by zeroed memory.
  std::vector<char> dst(src.size() + 1, 'X');
  return parsestr(dst.data(), src.c_str());
}

TEST(Parsestr, EscapeTable) {
  // An octal escape takes up to three digits, accepts 8 and 9 as well, and keeps the low byte:
  // \1234 gives 64 + 16 + 3 = 83 (0x53) and then a plain 4, while \999 gives 657, which wraps to
  // 145. An unknown escape loses only its backslash. A zero byte ends the result, because the
  // helper reads it back as a C string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain text", "plain text"},
      {"ab\\n", "ab\n"},
      {"\\\"q\\\"", "\"q\""},
      {"\\'", "'"},
      {"a\\\\b", "a\\b"},
      {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
      {"\\101", "A"},
      {"\\7x", "\ax"},
      {"\\777", "\xff"},
      {"\\1234",
       "\x53"
       "4"},
      {"\\9", "\x09"},
      {"\\99", std::string(1, (char)(9 * 8 + 9))},
      {"\\999", std::string(1, (char)((9 * 64 + 9 * 8 + 9) % 256))},
      {"\\q", "q"},
      {"\\%", "%"},
      {"end\\", "end"},
      {"stop\\0here", "stop"},
      {"stop\\400here", "stop"},  // 256 wraps to a zero byte
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(parsed(c.first), c.second) << c.first;
}

/* A line of a language file that gives message m. */
std::string escaped(const char* m) {
  // Reverses parsestr for newline, tab, backslash and double quote; a newline left raw would split
  // one entry into two lines and spoil the count of 38.
  std::string s;
  for (; *m; m++) {
    switch (*m) {
      case '\n': s += "\\n"; break;
      case '\t': s += "\\t"; break;
      case '\\': s += "\\\\"; break;
      case '"': s += "\\\""; break;
      default: s += *m;
    }
  }
  return s;
}

struct Lang : testing::Test {
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/pxlangXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    getlang(nullptr);
  }
  void TearDown() override {
    getlang(nullptr);
    std::string rm = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(rm.c_str()), 0);
  }
  /* Writes dir/name.pxl and returns the language name to load. */
  std::string file(const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    // Mode "w" empties a file left by an earlier case, so a loop can reuse one name. The returned
    // path lacks the suffix because getlang adds it.
    FILE* fp = std::fopen((path + ".pxl").c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), fp);
    std::fclose(fp);
    return path;
  }
  /* The 38 lines of the English catalogue, with entry k replaced. */
  std::vector<std::string> english() {
    std::vector<std::string> v;
    for (int i = 0; i < nlang; i++) v.push_back(escaped(deflang[i]));
    return v;
  }
  static std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    // The last line gets its newline too, so one more newline after the result makes an empty 39th
    // line.
    for (auto& l : lines) s += l + "\n";
    return s;
  }
  /* Loads name; the status it ended with (-1: it returned) and stderr. */
  int load(const std::string& name, std::string* err,
           std::string* out = nullptr) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int status = -1;
    try {
      EXPECT_EQ(getlang(name.c_str()), 38);
    } catch (const leaving& l) {
      // A refused load arrives here as an exception, so the test goes on and both captures are
      // still ended below.
      status = l.status;
    }
    std::string o = testing::internal::GetCapturedStdout();
    *err = testing::internal::GetCapturedStderr();
    if (out) *out = o;
    return status;
  }
};

TEST_F(Lang, BuiltInCatalogue) {
  EXPECT_EQ(Lloaded, 0);
  // Compares addresses: the entries must be the built-in strings themselves, not copies.
  for (int i = 0; i < nlang; i++) EXPECT_EQ(L[i], deflang[i]);
  EXPECT_STREQ(deflang[0], "English");
  EXPECT_STREQ(deflang[23], "%dth pair %d%% done\n");
  EXPECT_STREQ(deflang[35], "\"%s\" ---> \"%s\"\n");
  EXPECT_STREQ(deflang[37], "UNKNOWN");
}

TEST_F(Lang, LoadsThirtyEightLines) {
  auto lines = english();
  lines[0] = "Deutsch";
  lines[6] = "Wie soll die Kartendatei heissen? ";
  lines[23] = "%d. Paar, %d%% fertig\\n";
  lines[37] = "UNBEKANNT";  // the last line without its newline
  std::string text = joined(lines);
  text.pop_back();
  std::string err;
  EXPECT_EQ(load(file("de", text), &err), -1) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(Lloaded, 1);
  EXPECT_STREQ(L[0], "Deutsch");
  EXPECT_STREQ(L[6], "Wie soll die Kartendatei heissen? ");
  EXPECT_STREQ(L[23], "%d. Paar, %d%% fertig\n");
  EXPECT_STREQ(L[37], "UNBEKANNT");
  // An untouched entry, with quotes and a newline in it, must survive escaping and loading.
  EXPECT_STREQ(L[35], deflang[35]);
}

TEST_F(Lang, SecondFileReplacesTheFirst) {
  auto lines = english();
  lines[0] = "one";
  std::string err;
  ASSERT_EQ(load(file("one", joined(lines)), &err), -1) << err;
  lines[0] = "two";
  ASSERT_EQ(load(file("two", joined(lines)), &err), -1) << err;
  EXPECT_STREQ(L[0], "two");
  getlang(nullptr);  // back to the built-in catalogue
  EXPECT_EQ(Lloaded, 0);
  for (int i = 0; i < nlang; i++) EXPECT_EQ(L[i], deflang[i]);
}

TEST_F(Lang, LongLinesAreReadWhole) {
  auto lines = english();
  std::string longtext(500, 'x');
  lines[26] = longtext + "\\n";
  std::string err;
  ASSERT_EQ(load(file("long", joined(lines)), &err), -1) << err;
  EXPECT_EQ(L[26], longtext + "\n");
  // Would fail if the tail of the long line were taken for the next entry.
  EXPECT_STREQ(L[27], deflang[27]);
}

TEST_F(Lang, Refusals) {
  auto lines = english();
  std::vector<std::string> shorter(lines.begin(), lines.end() - 1);
  std::vector<std::string> longer = lines;
  longer.push_back("extra");
  const struct {
    std::string text;
    int status;
    std::string err;
  } cases[] = {
      {joined(shorter), 1, "language file is too short (37 lines)\n"},
      {"", 1, "language file is too short (0 lines)\n"},
      {joined(longer), 1, "language file is too long\n"},
      {joined(lines) + "\n", 1, "language file is too long\n"},
  };
  for (auto& c : cases) {
    std::string err;
    EXPECT_EQ(load(file("bad", c.text), &err), c.status);
    EXPECT_EQ(err, c.err);
    // A refused file must leave the built-in strings installed, checked by address.
    EXPECT_EQ(Lloaded, 0);
    EXPECT_EQ(L[0], deflang[0]);
  }
  std::string err;
  // A file that cannot be opened ends with 2, whereas bad contents end with 1.
  EXPECT_EQ(load(dir + "/none", &err), 2);
  EXPECT_EQ(err, "can't open language file " + dir + "/none\n");
}

/* An entry is a format fed with the English arguments. */
TEST_F(Lang, ConversionsMustMatchTheEnglish) {
  const std::vector<std::pair<int, std::string>> bad = {
      {3, "Kann %d nicht oeffnen\\n"},  // kind
      {3, "Kann nicht oeffnen\\n"},     // too few
      {5, "Ab Paar %d (%s)\\n"},        // too many
      {35, "%d ---> %s\\n"},            // kind
      {24, "Einfluss %d auf %ld: "},    // length modifier
      {24, "Einfluss %d auf %*d: "},    // star takes an argument
      {15, "Knoten %n: "},              // writes through a pointer
      {15, "Knoten %1$s: "},            // positional
      {26, "Ende 100%\\n"},             // a lone percent sign
      {6, "Name %s? "},                 // none in English
      {27, "Keine Zahl (%m)\\n"},       // not a conversion we pass
      {23, "%d. Paar %d% fertig\\n"},   // "% f" reads a double
  };
  for (auto& b : bad) {
    auto lines = english();
    lines[b.first] = b.second;
    std::string err;
    EXPECT_EQ(load(file("fmt", joined(lines)), &err), 1) << b.second;
    EXPECT_EQ(err, "language file line " + std::to_string(b.first + 1) +
                       ": its conversions differ from the English message's\n")
        << b.second;
    EXPECT_EQ(L[b.first], deflang[b.first]);
  }
  // Flags, and a width or precision written as digits, do not change which argument is read, so
  // they may differ from the English.
  const std::vector<std::pair<int, std::string>> good = {
      {16, "Knoten %5d ausserhalb.  Nochmal\\n"},
      {35, "\\\"%-10.20s\\\" ---> \\\"%s\\\"\\n"},
      {26, "100%% fertig\\n"},
      {23, "%dth pair %d%% done\\n"},
      {1, "%n%s%d"},  // answer words are not formats
  };
  for (auto& g : good) {
    auto lines = english();
    lines[g.first] = g.second;
    std::string err;
    EXPECT_EQ(load(file("fmt", joined(lines)), &err), -1) << g.second << err;
  }
}

// The kind and order of the arguments decide: %i passes for %d, but %x, which reads an unsigned
// int, and %hd, with its length modifier, do not. A lone % is refused even where no argument is
// expected.
TEST(Sameconv, Kinds) {
  EXPECT_TRUE(sameconv("%i and %s", "%d and %s"));
  EXPECT_TRUE(sameconv("%+05d", "%d"));
  EXPECT_FALSE(sameconv("%s %d", "%d %s"));
  EXPECT_FALSE(sameconv("%x", "%d"));
  EXPECT_FALSE(sameconv("%f", "%d"));
  EXPECT_FALSE(sameconv("%hd", "%d"));
  EXPECT_FALSE(sameconv("%", ""));
  EXPECT_TRUE(sameconv("%%", ""));
}

}  // namespace
