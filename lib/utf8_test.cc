/*
 * Checks the UTF-8 decoder, the cutting of text at a character, the replacing and escaping for
 * XML, and the folding of names. Most tests walk a table of inputs with the results they must
 * give; two go further, one over every code point but the surrogates, one over random bytes. The
 * tests share no state, so they may run in any order.
 */
#include "utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "text.h"

namespace {

TEST(Utf8, SequenceLengths) {
  struct {
    std::string bytes;
    size_t len;
    // Compared only where len is not 0; the rows for malformed bytes hold 0 here as a filler.
    unsigned cp;
  } cases[] = {
      {"a", 1, 'a'},
      {std::string(1, '\0'), 1, 0},
      {"\x7f", 1, 0x7f},
      {"\xc3\xa9", 2, 0xe9},
      {"\xdf\xbf", 2, 0x7ff},
      {"\xe0\xa0\x80", 3, 0x800},
      {"\xed\x9f\xbf", 3, 0xd7ff},
      {"\xee\x80\x80", 3, 0xe000},
      {"\xef\xbf\xbf", 3, 0xffff},
      {"\xf0\x90\x80\x80", 4, 0x10000},
      {"\xf4\x8f\xbf\xbf", 4, 0x10ffff},
      {"\x80", 0, 0},              // a continuation byte
      {"\xc0\xaf", 0, 0},          // overlong '/'
      {"\xc1\xbf", 0, 0},          // overlong
      {"\xe0\x9f\xbf", 0, 0},      // overlong
      {"\xf0\x8f\xbf\xbf", 0, 0},  // overlong
      {"\xed\xa0\x80", 0, 0},      // a surrogate
      {"\xed\xbf\xbf", 0, 0},      // a surrogate
      {"\xf4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xf5\x80\x80\x80", 0, 0},
      {"\xff", 0, 0},
      {"\xc3", 0, 0},  // cut short
      {"\xe2\x82", 0, 0},
      {"\xc3(", 0, 0},  // not followed by a continuation byte
      {"\xe2\x28\xa1", 0, 0},
  };
  for (auto& c : cases) {
    // A value that no row expects, so a decoder that returned the right length without storing the
    // code point would fail.
    unsigned cp = 12345;
    EXPECT_EQ(utf8len(c.bytes.data(), c.bytes.size(), &cp), c.len)
        << testing::PrintToString(c.bytes);
    if (c.len) {
      EXPECT_EQ(cp, c.cp) << testing::PrintToString(c.bytes);
    }
    // Each row is one whole sequence or breaks at its first byte, so the string is valid just when
    // len covers it all: "\xc3(" has len 0 and size 2, so false is expected.
    EXPECT_EQ(validutf8(c.bytes), c.len == c.bytes.size())
        << testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(utf8len("abc", 0), 0u);
  EXPECT_TRUE(validutf8(""));
  EXPECT_TRUE(validutf8("Bodenqualit\xc3\xa4t \xe2\x82\xac \xf0\x9f\x8c\xbe"));
  // The three bytes of "ok " pass; the lead byte after them announces two bytes where one is left.
  EXPECT_FALSE(validutf8("ok \xc3"));
}

/* Every code point other than the surrogates: its UTF-8, encoded here,
 * reads back whole, with the same value; and XML's characters are
 * exactly those its grammar names. */
TEST(Utf8, EveryCodePointReadsBack) {
  for (unsigned cp = 0; cp <= 0x10ffff; cp++) {
    if (cp >= 0xd800 && cp <= 0xdfff) continue;
    std::string b;
    if (cp < 0x80) {
      b += (char)cp;
    } else if (cp < 0x800) {
      b += (char)(0xc0 | cp >> 6);
      b += (char)(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      // U+20AC, for example, gives 0xe0 | 2, 0x80 | 2 and 0x80 | 0x2c, the bytes e2 82 ac.
      b += (char)(0xe0 | cp >> 12);
      b += (char)(0x80 | (cp >> 6 & 0x3f));
      b += (char)(0x80 | (cp & 0x3f));
    } else {
      b += (char)(0xf0 | cp >> 18);
      b += (char)(0x80 | (cp >> 12 & 0x3f));
      b += (char)(0x80 | (cp >> 6 & 0x3f));
      b += (char)(0x80 | (cp & 0x3f));
    }
    unsigned got = 0;
    // ASSERT ends the test at the first wrong code point; EXPECT would go on through more than a
    // million of them.
    ASSERT_EQ(utf8len(b.data(), b.size(), &got), b.size()) << cp;
    ASSERT_EQ(got, cp);
    bool xml = cp == 0x9 || cp == 0xa || cp == 0xd ||
               (cp >= 0x20 && cp <= 0xd7ff) || (cp >= 0xe000 && cp <= 0xfffd) ||
               cp >= 0x10000;
    ASSERT_EQ(xmlseq(b.data(), b.size()), xml ? b.size() : 0) << cp;
  }
}

TEST(Utf8, XmlSafeReplacesWhatXmlForbids) {
  // A \x escape takes in every hex digit that follows, so a literal is split where the next letter
  // is one: "\x01b" would be the single byte 0x1b, not 0x01 and a 'b'.
  struct {
    std::string in, out;
  } cases[] = {
      {"plain <&> text", "plain <&> text"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\tb\nc\rd", "a\tb\nc\rd"},
      {"a\x01"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {std::string("a\0b", 3),
       "a\xef\xbf\xbd"
       "b"},
      {"x\xef\xbf\xbey", "x\xef\xbf\xbdy"},          // U+FFFE: one character
      {"\xef\xbf\xbf\xef\xbf\xbe", "\xef\xbf\xbd\xef\xbf\xbd"},  // U+FFFF U+FFFE
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},  // U+FFFD itself stays
      {"\xff"
       "a",
       "\xef\xbf\xbd"
       "a"},
      {"\xc3", "\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xf0\x9f\x8c\xbe", "\xf0\x9f\x8c\xbe"},
      {"\x7f\xc2\x85", "\x7f\xc2\x85"},  // allowed by XML 1.0
  };
  for (auto& c : cases) {
    EXPECT_EQ(xmlsafe(c.in), c.out) << testing::PrintToString(c.in);
    EXPECT_TRUE(validutf8(xmlsafe(c.in)));
  }
  /* Whatever the bytes, the result is UTF-8 that XML takes. */
  std::mt19937 rng(7);
  for (int k = 0; k < 2000; k++) {
    std::string s;
    // The length, 0 to 11, is drawn once; each further draw gives a byte from its low eight bits.
    for (int i = (int)(rng() % 12); i > 0; i--) s += (char)rng();
    std::string t = xmlsafe(s);
    for (size_t i = 0; i < t.size();) {
      size_t len = xmlseq(t.data() + i, t.size() - i);
      // Also keeps the loop from standing still, since a len of 0 would never move i on.
      ASSERT_NE(len, 0u) << testing::PrintToString(s);
      i += len;
    }
  }
}

TEST(Utf8, CutsAtACharacter) {
  const std::string s = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x8c\xbe";  // a é € 🌾
  // Indexed by at. The characters start at 0, 1, 3 and 6, so at = 5, two bytes into the three of
  // the euro sign, falls back to 3, while 6 stays.
  const size_t want[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10};
  for (size_t at = 0; at <= s.size(); at++)
    EXPECT_EQ(utf8cut(s, at), want[at]) << at;
  /* Bytes that are no UTF-8 are cut anywhere. */
  EXPECT_EQ(utf8cut("\x80\x80\x80\x80", 3), 3u);
  // Even a cut at the very end moves back when the last sequence is unfinished.
  EXPECT_EQ(utf8cut("ab\xc3", 3), 2u);
  EXPECT_EQ(utf8chars("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x8c\xbe"), 4u);
  EXPECT_EQ(utf8chars(""), 0u);
}

TEST(Text, TrimAndFold) {
  struct {
    std::string in, trimmed, folded;
  } cases[] = {
      {"", "", ""},
      {"  \t ", "", ""},
      {"Soil", "Soil", "soil"},
      {" \tSoil  Quality\t", "Soil  Quality", "soil quality"},
      {"SOIL\t\tquality", "SOIL\t\tquality", "soil quality"},
      {"a b", "a b", "a b"},
      {"\xc3\x84pfel Z", "\xc3\x84pfel Z", "\xc3\x84pfel z"},  // ASCII only
      {"x\ny", "x\ny", "x\ny"},  // a line end is no blank
  };
  for (auto& c : cases) {
    EXPECT_EQ(trimblanks(c.in), c.trimmed) << c.in;
    // Folds the raw input, not the trimmed one, so foldname() must drop the outer blanks itself.
    EXPECT_EQ(foldname(c.in), c.folded) << c.in;
  }
  EXPECT_TRUE(samename("Crop  Yield ", "crop yield"));
  EXPECT_FALSE(samename("crop yield", "crop yields"));
  // A run of blanks shrinks to one space but never to none, so a blank still parts two names.
  EXPECT_FALSE(samename("cropyield", "crop yield"));
}

}  // namespace

TEST(Utf8, XmlTextEscapesAndReplaces) {
  struct {
    std::string in, out;
  } table[] = {
      {"rain & <sun>", "rain &amp; &lt;sun&gt;"},
      {"\"a\" 'b'", "&quot;a&quot; &apos;b&apos;"},
      {"s\xc3\xb6il", "s\xc3\xb6il"},                  // UTF-8 kept
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},              // not UTF-8
      {"a\xc3", "a\xef\xbf\xbd"},                      // cut sequence
      {"x\x01y", "x\xef\xbf\xbdy"},                    // a control
      {"\xef\xbf\xbe", "\xef\xbf\xbd"},  // U+FFFE, one character
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},        // overlong
      {"\xf0\x9f\x8c\xa7", "\xf0\x9f\x8c\xa7"},        // U+1F327
  };
  // Replacement comes before escaping, and none of the bytes of U+FFFD is a markup character, so
  // they pass through unchanged.
  for (auto& t : table) EXPECT_EQ(xmltext(t.in), t.out) << t.in;
  /* A NUL byte inside a name is replaced, not the end of it. */
  EXPECT_EQ(xmltext(std::string("a\0b", 3)), "a\xef\xbf\xbd" "b");
}
