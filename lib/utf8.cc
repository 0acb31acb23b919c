// UTF-8 sequences, XML's characters, cutting at a character.
#include "utf8.h"

#include <cstring>

const char* const utf8replacement = "\xef\xbf\xbd";

size_t utf8lead(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) return 2;
  if (c >= 0xe0 && c <= 0xef) return 3;
  if (c >= 0xf0 && c <= 0xf4) return 4;
  return 0;
}

size_t utf8len(const char* s, size_t n, unsigned* cp) {
  if (n == 0) return 0;
  const unsigned char* p = (const unsigned char*)s;
  unsigned char c = p[0];
  size_t len = utf8lead(c);
  if (len == 0 || len > n) return 0;
  if (len == 1) {
    if (cp) *cp = c;
    return 1;
  }
  /* The second byte's range rules out overlong forms (after 0xe0, 0xf0),
   * surrogates (after 0xed) and values past U+10FFFF (after 0xf4). */
  unsigned lo = 0x80, hi = 0xbf;
  if (c == 0xe0) lo = 0xa0;
  if (c == 0xed) hi = 0x9f;
  if (c == 0xf0) lo = 0x90;
  if (c == 0xf4) hi = 0x8f;
  if (p[1] < lo || p[1] > hi) return 0;
  unsigned v = c & (0x7f >> len);
  for (size_t k = 1; k < len; k++) {
    if (p[k] < 0x80 || p[k] > 0xbf) return 0;
    v = v << 6 | (p[k] & 0x3f);
  }
  if (cp) *cp = v;
  return len;
}

bool validutf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = utf8len(s.data() + i, s.size() - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

size_t xmlseq(const char* s, size_t n) {
  unsigned cp;
  size_t len = utf8len(s, n, &cp);
  if (len == 0) return 0;
  if (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') return 0;
  if (cp == 0xfffe || cp == 0xffff) return 0;
  return len;
}

std::string xmlsafe(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len = xmlseq(s.data() + i, s.size() - i);
    if (len == 0) {
      /* A well-formed character that XML forbids (a control character,
       * U+FFFE, U+FFFF) is one character, so one replacement; a byte that
       * begins no well-formed sequence is replaced on its own, so that the
       * bytes after it are read afresh. */
      size_t whole = utf8len(s.data() + i, s.size() - i);
      out += utf8replacement;
      i += whole ? whole : 1;
    } else {
      out.append(s, i, len);
      i += len;
    }
  }
  return out;
}

size_t utf8cut(const std::string& s, size_t at) {
  size_t lead = at;
  while (lead > 0 && at - lead < 3 &&
         ((unsigned char)s[lead - 1] & 0xc0) == 0x80)
    lead--;
  if (lead == 0) return at;
  /* s[lead - 1] is the byte before the continuation bytes: a lead byte
   * whose sequence ends past at is cut before it. */
  unsigned char c = (unsigned char)s[lead - 1];
  if (c >= 0xc0) {
    size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
    if (at - (lead - 1) < len) return lead - 1;
  }
  return at;
}

size_t utf8chars(const char* s) {
  size_t n = 0;
  for (; *s; s++)
    if (((unsigned char)*s & 0xc0) != 0x80) n++;
  return n;
}

std::string xmltext(const std::string& s) {
  std::string out;
  for (char c : xmlsafe(s)) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string xmltext(const char* s) { return xmltext(std::string(s)); }
