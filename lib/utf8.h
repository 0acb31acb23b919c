// UTF-8 text: the one place that knows its sequences, for the readers that
// check names, the writers of XML, SVG and DOT that must not pass on what
// those formats forbid, and the messages that cut a long text.
#ifndef LIB_UTF8_H
#define LIB_UTF8_H

#include <cstddef>
#include <string>

/* The length of the sequence its lead byte c announces (1 to 4), or 0 for
 * a byte that leads none (a continuation byte, 0xc0, 0xc1, 0xf5..0xff). */
size_t utf8lead(unsigned char c);

/* The length of the well-formed UTF-8 sequence at s, of which n bytes may
 * be read, or 0 when the bytes there are not one (overlong forms,
 * surrogates, values past U+10FFFF and cut sequences included); *cp gets
 * its code point when cp is not null. */
size_t utf8len(const char* s, size_t n, unsigned* cp = nullptr);

/* Whether s is well-formed UTF-8. */
bool validutf8(const std::string& s);

/* The length of the sequence at s (n bytes readable) when it is
 * well-formed and a character XML 1.0 allows (TAB, LF, CR, U+0020 to
 * U+D7FF, U+E000 to U+FFFD, U+10000 to U+10FFFF), else 0. */
size_t xmlseq(const char* s, size_t n);

/* The replacement character U+FFFD, as UTF-8. */
extern const char* const utf8replacement;

/* s with every character XML forbids written as U+FFFD, one for each
 * such character, and one for each byte that begins no well-formed
 * sequence: text that any XML, SVG or DOT file (which Graphviz copies
 * into SVG) can hold. */
std::string xmlsafe(const std::string& s);

/* s made fit for XML text and attributes: markup characters escaped and
 * what xmlsafe() replaces replaced (the pictures' ids, names and titles). */
std::string xmltext(const std::string& s);
std::string xmltext(const char* s);

/* The largest place at or before at (at <= s.size()) that is not inside
 * a sequence: what s may be cut to without leaving half a character. */
size_t utf8cut(const std::string& s, size_t at);

/* The number of characters of s: the bytes that are not continuation
 * bytes. */
size_t utf8chars(const char* s);

#endif
