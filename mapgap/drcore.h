// The parts of the distance ratio that every way of summing the cells
// shares: the denominator's integer type, the diagnostics, the exact
// addition of the single-map units and the last steps from the sums to the
// result.  Internal to the distance-ratio code.
#ifndef MAPGAP_DRCORE_H
#define MAPGAP_DRCORE_H

#include <cstring>
#include <string>

#include "distratio.h"
#include "numtext.h"

/* The cell weight and the denominator are products of option values and
 * cell counts: they are kept in 128 bits, where no option value and no map
 * that fits in memory can make them wrap. */
typedef __int128 wide;

/* A float can hold every whole number up to 2^24 exactly. */
const double exactmax = 16777216.0;

/* printf to standard error, or appended to *to when to is not null. */
void drsay(std::string* to, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));

/* The same for text already formatted. */
void drsaytext(std::string* to, const std::string& text);

/* " %d" of each node of a pair, written into a line made with room for
 * them: the common nodes of a pair are most of what -v prints, and one
 * formatted call (or one append) for each cost more than the pair itself.
 * drnodes(line, count) makes the room, for nodes numbered up to most
 * when the caller knows (the room is filled first, and " 123" takes a
 * third of what " -2147483648" does); drnode() writes one node at *at;
 * drnodesend() cuts the line after the last and ends it with a newline. */
inline size_t drnodes(std::string* line, long long count,
                      long long most = -1) {
  size_t at = line->size();
  size_t each = most >= 0 && most < 1000 ? 4 : 12;  // " -2147483648"
  line->resize(at + each * (size_t)count + 1);
  return at;
}
/* " %d" of 0..999, four bytes each with the blank, and their lengths. */
struct drdigits {
  char text[1000][4];
  unsigned char len[1000];
};
constexpr drdigits makedigits() {
  drdigits d{};
  for (int v = 0; v < 1000; v++) {
    int n = v >= 100 ? 3 : v >= 10 ? 2 : 1;
    d.text[v][0] = ' ';
    for (int k = n, x = v; k >= 1; k--, x /= 10)
      d.text[v][k] = (char)('0' + x % 10);
    d.len[v] = (unsigned char)(1 + n);
  }
  return d;
}
inline constexpr drdigits drdigit = makedigits();

inline void drnode(std::string* line, size_t* at, int v) {
  char* p = &(*line)[*at];
  // Node numbers are mostly below 1000: their text copied from the table
  // four bytes at once (the room holds at least 4 a node, and the next
  // node or the line end writes over what lies past the digits).
  if (v >= 0 && v < 1000) {
    std::memcpy(p, drdigit.text[v], 4);
    *at += drdigit.len[v];
    return;
  }
  *p = ' ';
  *at += 1 + putint(p + 1, v, 0);
}
inline void drnodesend(std::string* line, size_t at) {
  (*line)[at] = '\n';
  line->resize(at + 1);
}

/* The decimal digits of v, as "%d" would print it if it fitted, in buf
 * (room for 48 bytes). */
const char* widestr(wide v, char* buf);

/* s plus count ones added one by one in single precision. */
float addones(float s, long long count);

/* The result when the denominator is 0: -1 (with its "0/0" line at debug 2)
 * or the overlap term of the R blend. */
float drnothing(long long pc, long long n, const drparams* par,
                std::string* diag);

/* The denominator M of a pair with pc common nodes and p1, p2 nodes of one
 * map only, in T (wide, or long long where the caller knows that no term
 * can pass 2^63); *single gets the count of the cells that lie in one map only
 * (less alpha times its diagonal), which gamma 2 adds to the numerator. */
template <class T>
inline T drdenominator(long long pc, long long p1, long long p2,
                       const drparams* par, T* single) {
  T k = (T)par->epsilon * par->beta + par->delta;
  int g = par->gamma != 0 ? 1 : 0;
  T alpha = par->alpha;
  *single = (T)p1 * p1 + (T)p2 * p2 + 2 * ((T)p1 + p2) * pc - alpha * (p1 + p2);
  return k * ((T)pc * pc - alpha * pc) + g * *single;
}

/* The debug 2 line of a pair up to its list of common nodes, appended to
 * *line: the two ids and the three counts, as "Maps %s and %s: p_c = %d,
 * p_1 = %d, p_2 = %d" prints them, then "  Common:". */
void drhead(std::string* line, const maprec* a, const maprec* b, long long pc,
            long long p1, long long p2);

/* A gamma outside 0..2 with cells to count: the message and status 3. */
[[noreturn]] void drbadgamma();

/* From the numerator s and denominator M (not 0) to the result: the debug 3
 * line, the ratio rounded once, and the R blend.  pc is the number of
 * common nodes and n of all nodes of the pair. */
float drfinish(const maprec* a, const maprec* b, float s, wide M, long long pc,
               long long n, const drparams* par, std::string* diag);

#endif
