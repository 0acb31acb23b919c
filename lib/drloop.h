// The record loop of the distance lines, for readrecords() and for a tool
// whose sink type is known where it calls it (tabulo), so that its dist()
// is called directly and inlined: one copy of the loop for both.  The
// readers' details live here because the loop inlines them.
#ifndef LIB_DRLOOP_H
#define LIB_DRLOOP_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "drread.h"
#include "frame.h"
#include "mapcache.h"
#include "numtext.h"

/* readdr() byte by byte, through the scanner; *nul (two flags) tells
 * whether each token held a NUL byte. */
int drslowread(scanner& in, drrec* r, bool* nul);

namespace drloop {

/* The first of the 8 bytes at p below '!' (white space, NUL and the other
 * control bytes are), or 8 when there is none.  Subtracting 0x21 from
 * every byte borrows across bytes only above one that is below 0x21, so
 * the lowest flagged byte is exact. */
inline int firstlow(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  uint64_t low = (x - 0x2121212121212121ull) & ~x & 0x8080808080808080ull;
  return low ? __builtin_ctzll(low) / 8 : 8;
}

/* The token t[0..len-1] into a record buffer, from a t with 16 bytes
 * readable; the bytes of the buffer behind the terminator are not kept. */
inline void puttoken(char* to, const char* t, size_t len) {
  if (len < 16)
    std::memcpy(to, t, 16);
  else
    std::memcpy(to, t, len);
  to[len] = 0;
}

/*
 * The record as mapgap writes it, read in place from the scanner's buffer:
 * "DR(", two tokens of at most tokenmax bytes without NUL or other control
 * bytes, "=", a number of the shape [+-]digits[.digits] (a digit at least,
 * on either side of the point) of at most nine digits forming an integer
 * m <= 2^24 with at most ten after the point, then white space, all of it
 * before the last 16 buffered bytes.  Such a record is one that readdr()
 * reads in full (3), and its number is what readfloat() gives for it: m
 * and 10^k are exact floats and m / 10^k is the correctly rounded
 * quotient, the float nearest to the text (and in double, the double
 * nearest to it, as strtod gives it).  Gives false, having stored
 * nothing and moved nothing, for every other text, which the byte-by-byte
 * reader then reads from the same place; else len[] are the lengths of the
 * two tokens, which are also their strlen().
 */
inline __attribute__((always_inline)) bool quickdr(scanner& in, drrec* r,
                                                   size_t* len) {
  const char* p = in.pos;
  /* every load below reads at most 16 bytes from a p before e */
  const char* const e = in.end - 16;
  if (e - p < 3 || p[0] != 'D' || p[1] != 'R' || p[2] != '(') return false;
  p += 3;
  const char* name[2];
  for (int k = 0; k < 2; k++) {
    while (p < e && isws((unsigned char)*p)) p++;
    name[k] = p;
    int at;
    while ((at = firstlow(p)) == 8 && p < e) p += 8;
    p += at;
    len[k] = (size_t)(p - name[k]);
    if (p >= e || !isws((unsigned char)*p) || len[k] > (size_t)tokenmax)
      return false;
  }
  while (p < e && isws((unsigned char)*p)) p++;
  if (p >= e || *p != '=') return false;
  p++;
  while (p < e && isws((unsigned char)*p)) p++;
  if (p >= e) return false;
  bool neg = *p == '-';
  if (*p == '-' || *p == '+') p++;
  uint32_t m = 0;
  int digits = 0, frac = 0;
  for (; p < e && isdig(*p); p++, digits++) m = m * 10 + (uint32_t)(*p - '0');
  if (p < e && *p == '.')
    for (p++; p < e && isdig(*p); p++, digits++, frac++)
      m = m * 10 + (uint32_t)(*p - '0');
  /* nine digits cannot overflow m; more go to the exact reader */
  if (!digits || digits > 9 || m > (1u << 24) || frac > 10) return false;
  if (p >= e || !isws((unsigned char)*p)) return false;
  while (p < e && isws((unsigned char)*p)) p++;
  if (p >= e) return false;
  /* One division for both: m and 10^k are floats, and the quotient of two
   * floats rounded to double and then to float is the quotient rounded to
   * float (double rounding is harmless for a quotient when the wider
   * precision has at least 2 * 24 + 2 bits; double has 53). */
  static const double exact10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5,
                                   1e6, 1e7, 1e8, 1e9, 1e10};
  double d = (double)m / exact10[frac];
  float x = (float)d;
  puttoken(r->name1, name[0], len[0]);
  puttoken(r->name2, name[1], len[1]);
  r->temp_f = neg ? -x : x;
  r->value = neg ? -d : d;
  in.pos = p;
  return true;
}

/* readdr(), the lengths of the two tokens as strlen() has them, and
 * whether each held a NUL byte (which strlen() stops at). */
inline __attribute__((always_inline)) int readone(scanner& in, drrec* r,
                                                  size_t* len, bool* nul) {
  nul[0] = nul[1] = false;
  if (quickdr(in, r, len)) return 3;  // it takes no NUL byte
  int got = drslowread(in, r, nul);
  len[0] = std::strlen(r->name1);
  len[1] = std::strlen(r->name2);
  return got;
}

}  // namespace drloop

/* readrecords() for a sink of type Sink (drsink or a final class derived
 * from it). */
template <class Sink>
long long readrecordsof(FILE* in, Sink& s) {
  drrec r;
  r.name1[0] = r.name2[0] = 0;
  r.temp_f = 0;
  r.value = 0;
  bool collecting = true;
  long long n = 0;
  size_t len[2];
  bool nul[2];
  scanner sc(in);

  for (;;) {
    int scanret;
    try {
      scanret = drloop::readone(sc, &r, len, nul);
    } catch (const std::bad_alloc&) {
      drnomem(n + 1);
    }
    if (scanret == EOF) break;
    n++;
    if (len[0]) r.name1[len[0] - 1] = 0;
    if (len[1]) r.name2[len[1] - 1] = 0;
    if (scanret < 3) {
      std::fprintf(stderr, "Error on input line %lld\n", n);
      std::fprintf(stderr, "\tscanret == %d\n", scanret);
      std::fprintf(stderr, "\tname1 == %s\n", r.name1);
      std::fprintf(stderr, "\tname2 == %s\n", r.name2);
      std::fprintf(stderr, "\ttemp_f == %f\n", (double)r.temp_f);
      leave(st_baddata);
    }
    if (debug > 3)
      std::fprintf(stderr, "Read in %f from line %lld\n", (double)r.temp_f, n);
    if (collecting) {
      if (!s.nulname && (nul[1] || (n == 1 && nul[0]))) s.nulname = n;
      if (n == 1) {
        s.name(r.name1, n);
        s.name(r.name2, n);
        s.secondname = mystrdup(r.name2);
        if (!s.secondname) drnomem(n);
      } else if (n == 2) {
        s.name(r.name2, n);
        s.thirdname = mystrdup(r.name2);
        if (!s.thirdname) drnomem(n);
      } else if (!std::strcmp(r.name1, s.secondname) &&
                 !std::strcmp(r.name2, s.thirdname)) {
        collecting = false;
      } else {
        s.name(r.name2, n);
      }
    }
    s.dist(r, n);
  }
  /* The scanner takes a failed read for the end of the input; the lines
   * before it are not the whole table. */
  if (sc.err) {
    std::fprintf(
        stderr,
        "Error reading standard input after line %lld (%s).  Exiting.\n", n,
        std::strerror(sc.errnum));
    leave(st_open);
  }
  return n;
}

#endif
