// The text of numbers: white space, the saturating decimal parser, digits,
// whole and fixed-point numbers as the formatted output writes them.  One
// copy each for the readers, the writers and the tools; inline, because
// the readers and the table writer call them once a number.
#ifndef LIB_NUMTEXT_H
#define LIB_NUMTEXT_H

#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

/* White space as isspace() has it in the C locale (EOF is none). */
inline bool isws(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isdig(int c) { return c >= '0' && c <= '9'; }

/*
 * The saturating decimal parser: an optional sign and a run of digits, as
 * "%d" and atoi read them once the white space before is skipped.  in is
 * anything with peek() (the next byte as unsigned char, or EOF) and adv().
 * A value beyond the int range is held at its nearest end.  False, with *v
 * untouched, when no digit follows the sign (a sign is then consumed).
 */
template <class In>
inline bool readdecimal(In& in, int* v) {
  int c = in.peek();
  bool neg = false;
  if (c == '+' || c == '-') {
    neg = (c == '-');
    in.adv();
    c = in.peek();
  }
  if (!isdig(c)) return false;
  /* Held just past INT_MAX, so that -2147483648 still reads exactly. */
  const long long cap = (long long)INT_MAX + 1;
  long long x = 0;
  do {
    x = x * 10 + (c - '0');
    if (x > cap) x = cap;
    in.adv();
    c = in.peek();
  } while (isdig(c));
  if (neg) x = -x;
  if (x > INT_MAX) x = INT_MAX;
  *v = (int)x;
  return true;
}

/* A NUL-terminated string as input of readdecimal; it never moves past the
 * NUL, which is no digit. */
struct textin {
  const char* s;
  int peek() const { return (unsigned char)*s; }
  void adv() { s++; }
};

/* A stdio stream as input of readdecimal, one byte read ahead in c. */
struct streamin {
  FILE* fp;
  int c;
  explicit streamin(FILE* f) : fp(f), c(std::getc(f)) {}
  int peek() const { return c; }
  void adv() { c = std::getc(fp); }
};

/*
 * The whole number of an option's argument: the run of decimal digits at s
 * (no sign, no blanks), through std::from_chars.  Gives the end of the run
 * and the value in *v, or nullptr when s begins with no digit or the value
 * is above most (however many digits it has).
 */
inline const char* readdigits(const char* s, unsigned long long most,
                              unsigned long long* v) {
  const char* end = s + std::strlen(s);
  unsigned long long x = 0;
  std::from_chars_result r = std::from_chars(s, end, x);
  if (r.ec != std::errc() || x > most) return nullptr;
  *v = x;
  return r.ptr;
}

/* An argument that is a whole number from least to most and nothing else,
 * in *v; false otherwise (*v untouched). */
inline bool wholearg(const char* s, long long least, long long most,
                     long long* v) {
  unsigned long long x;
  const char* end = readdigits(s, most < 0 ? 0 : (unsigned long long)most, &x);
  if (!end || *end || (long long)x < least) return false;
  *v = (long long)x;
  return true;
}

/* The decimal digits of u (an unsigned integer type), written backwards so
 * that they end just before end; gives where they begin. */
template <class U>
inline char* todigits(char* end, U u) {
  do {
    *--end = (char)('0' + (int)(u % 10));
    u /= 10;
  } while (u);
  return end;
}

/* "%<width>lld" of v into out; returns the length, without a terminator. */
inline size_t putint(char* out, long long v, int width) {
  char tmp[24];
  char* end = tmp + sizeof tmp;
  unsigned long long u =
      v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
  char* p = todigits(end, u);
  if (v < 0) *--p = '-';
  size_t len = (size_t)(end - p),
         pad = len < (size_t)width ? (size_t)width - len : 0;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, p, len);
  return pad + len;
}

/*
 * "%<width>.<decimals>f" of v widened to double, into out, which has room
 * for room bytes; returns the length, without a terminator (cut to room - 1
 * bytes where snprintf would cut it).  decimals is 0..4.
 *
 * For |v| below 1e14 the product v * 10^decimals is exact in a double (24
 * significant bits times at most 14) and below 2^63, so rounding it to an
 * integer in the current rounding mode (ties to even, as the formatted
 * output rounds an exact tie) gives the printed digits; the sign is the
 * value's own, so -0.0001 prints -0.000 with three decimals, as it does
 * there.  Larger values, infinities and NaN go to snprintf.
 */
inline size_t fixedfmt(char* out, size_t room, float v, int width,
                       int decimals) {
  static const double scale[] = {1e0, 1e1, 1e2, 1e3, 1e4};
  double d = v;
  if (!(std::fabs(d) < 1e14) || decimals < 0 || decimals > 4) {
    int len = std::snprintf(out, room, "%*.*f", width, decimals, d);
    return len < 0 ? 0 : ((size_t)len < room ? (size_t)len : room - 1);
  }
  unsigned long long u =
      (unsigned long long)std::fabs(std::nearbyint(d * scale[decimals]));
  char tmp[40];
  char* end = tmp + sizeof tmp;
  char* p = end;
  for (int k = 0; k < decimals; k++) {
    *--p = (char)('0' + u % 10);
    u /= 10;
  }
  if (decimals) *--p = '.';
  p = todigits(p, u);
  if (std::signbit(d)) *--p = '-';
  size_t len = (size_t)(end - p),
         pad = len < (size_t)width ? (size_t)width - len : 0;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, p, len);
  return pad + len;
}

#endif
