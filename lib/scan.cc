// The buffered scanner.
#include "scan.h"

#include "cpu.h"
#include "numtext.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static const size_t blocksize = 128 * 1024;
/* Room in front of the blocks for the unread tail of the last one. */
static const size_t headroom = 4096;

/* tolower() of the C locale, without the library call per character. */
static inline int lower(int c) {
  return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

/*
 * The buffer is headroom bytes and then the blocks, page-aligned: a read
 * into a page-aligned address copies from the page cache several times
 * faster than one into an address a few bytes past a page boundary.  A
 * refill keeps the unread tail of the last block (a number cut by the
 * block's end) in the headroom, just before the next block, so that the
 * block is read to the same aligned place every time.
 */
/*
 * A buffer this large is mapped and unmapped by the allocator each time,
 * and its pages are faulted in afresh: with the default cache a list of
 * small maps opens its files tens of thousands of times, and that cost more
 * than reading them.  So the last scanner of a thread leaves its buffer
 * here for the next one; one buffer a thread, never shared.
 */
namespace {
struct sparebuf {
  char* buf = nullptr;
  ~sparebuf() { std::free(buf); }
};
thread_local sparebuf spare;
}  // namespace

scanner::scanner(FILE* f)
    : fp(f), cap(headroom + blocksize), eof(false), err(false), errnum(0) {
  buf = spare.buf;
  spare.buf = nullptr;
  if (!buf) buf = (char*)std::aligned_alloc(headroom, cap);
  if (!buf) throw std::bad_alloc();
  pos = end = buf + headroom;
}

scanner::~scanner() {
  if (!spare.buf)
    spare.buf = buf;
  else
    std::free(buf);
}

bool scanner::refill() {
  if (eof) return false;
  size_t left = (size_t)(end - pos);
  char* to = buf + headroom;
  if (left > headroom) to = buf + left; /* a longer tail: read behind it */
  if (left) std::memmove(to - left, pos, left);
  size_t want = (size_t)(buf + cap - to);
  size_t got = want ? std::fread(to, 1, want, fp) : 0;
  pos = to - left;
  end = to + got;
  if (got < want) {
    eof = true;
    /* A failed read looks like the end of the data to everything that
     * parses; the reader asks err before it calls a map malformed. */
    if (std::ferror(fp)) {
      err = true;
      errnum = errno;
    }
  }
  return got > 0;
}

void scanner::ensure(size_t n) {
  while ((size_t)(end - pos) < n && !eof) refill();
}

void scanner::done() {
  if (pos < end) std::fseek(fp, -(long)(end - pos), SEEK_CUR);
  pos = end;
}

void scanner::skipspace() {
  for (;;) {
    while (pos < end && isws((unsigned char)*pos)) pos++;
    if (pos < end || !refill()) return;
  }
}

bool scanner::literal(const char* lit) {
  for (; *lit; lit++) {
    if (peek() != (unsigned char)*lit) return false;
    adv();
  }
  return true;
}

bool scanner::readint(int* v) {
  skipspace();
  return readdecimal(*this, v);
}

namespace {
/* The text of one number as the conversion collected it, for strtof. */
struct token {
  char small[64];
  size_t n = 0;
  std::string big;
  void add(int c) {
    if (n < sizeof small - 1)
      small[n++] = (char)c;
    else {
      if (big.empty()) big.assign(small, n);
      big.push_back((char)c);
      n++;
    }
  }
  const char* str() {
    if (!big.empty()) return big.c_str();
    small[n] = 0;
    return small;
  }
};
}  // namespace

/* Powers of ten that a float holds exactly (5^10 < 2^24). */
static const float exact10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
static const double exact10d[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5,
                                  1e6, 1e7, 1e8, 1e9, 1e10};

/*
 * "%f".  The characters are taken as the conversion takes them: a sign; then
 * "nan", "inf" or "infinity" in any case; or "0x" and a hexadecimal number;
 * or digits with at most one decimal point and, after at least one digit, an
 * exponent whose sign may only follow the e directly.  What was taken is then
 * converted with strtof, and it counts as a number when strtof uses at least
 * one character of it, as the conversion does.
 *
 * Fast path: a number without exponent whose digits, the point ignored, form
 * an integer m <= 2^24 with at most ten digits after the point.  Then m and
 * 10^k are both exact floats and one IEEE division m / 10^k is the correctly
 * rounded result, which is what strtof returns for the same text.
 */
/* readfloat() and, with wide, the same text as strtod converts it into
 * *d (the fast path's m and 10^k are exact doubles too, and so is their
 * quotient's rounding); one body, compiled twice, so that readfloat pays
 * nothing for the double. */
template <bool wide>
static bool readnumber(scanner& in, float* v, double* d) {
  in.skipspace();
  token t;
  int c = in.peek();
  bool neg = false;
  if (c == '+' || c == '-') {
    neg = (c == '-');
    t.add(c);
    in.adv();
    c = in.peek();
  }
  int lc = lower(c);
  if (lc == 'n' || lc == 'i') {
    const char* word = (lc == 'n') ? "nan" : "inf";
    for (const char* w = word; *w; w++) {
      if (lower(in.peek()) != *w) return false;
      t.add(in.peek());
      in.adv();
    }
    if (lc == 'i' && lower(in.peek()) == 'i') {
      for (const char* w = "inity"; *w; w++) {
        if (lower(in.peek()) != *w) return false;
        t.add(in.peek());
        in.adv();
      }
    }
    *v = std::strtof(t.str(), nullptr);
    if (wide) *d = std::strtod(t.str(), nullptr);
    return true;
  }
  bool hexa = false, gotdigit = false, gotdot = false, gote = false;
  bool fast = true;
  unsigned long m = 0;
  int fracdigits = 0;
  if (c == '0') {
    t.add(c);
    in.adv();
    c = in.peek();
    if (c == 'x' || c == 'X') {
      hexa = true;
      fast = false;
      t.add(c);
      in.adv();
      c = in.peek();
    } else {
      gotdigit = true;
    }
  }
  const int expch = hexa ? 'p' : 'e';
  for (;; in.adv(), c = in.peek()) {
    if (isdig(c) || (hexa && !gote && std::isxdigit(c))) {
      t.add(c);
      gotdigit = true;
      if (fast && !gote) {
        m = m * 10 + (unsigned)(c - '0');
        if (gotdot) fracdigits++;
        if (m > (1ul << 24) || fracdigits > 10) fast = false;
      }
    } else if (gote && (c == '+' || c == '-') &&
               lower(t.str()[t.n - 1]) == expch) {
      t.add(c);
    } else if (gotdigit && !gote && lower(c) == expch) {
      t.add(c);
      gote = gotdot = true;
      fast = false;
    } else if (!gotdot && c == '.') {
      t.add(c);
      gotdot = true;
    } else {
      break;
    }
  }
  if (fast) {
    if (!gotdigit) return false;
    float x = (float)m / exact10[fracdigits];
    *v = neg ? -x : x;
    if (wide) {
      double y = (double)m / exact10d[fracdigits];
      *d = neg ? -y : y;
    }
    return true;
  }
  /* A "0x" with nothing after it is no number to the conversion, although
   * strtof would take its "0". */
  if (hexa && t.n == (size_t)(neg || t.small[0] == '+' ? 3 : 2)) return false;
  const char* s = t.str();
  char* stop;
  float x = std::strtof(s, &stop);
  if (stop == s) return false;
  *v = x;
  if (wide) *d = std::strtod(s, nullptr);
  return true;
}

bool scanner::readfloat(float* v) {
  return readnumber<false>(*this, v, nullptr);
}

bool scanner::readreal(float* v, double* d) {
  return readnumber<true>(*this, v, d);
}

/*
 * Bulk reading of numbers.  Map files hold long runs of short numbers such
 * as " 0", "-2" or "-2.700", each ended by white space.  readfloats() looks
 * at the buffer 64 bytes at a time: bit masks of the white space, digits and
 * signs in them mark the runs of other bytes (tokens) and their shapes
 * without a branch per byte, and each token of a common shape is converted
 * straight from its bytes.
 *
 * Why this gives what "%f" gives: the conversion first skips white space,
 * then takes the longest prefix that can begin a number.  For a token of the
 * shape [+-]digits[.digits] (at least one digit) nothing in the token stops
 * it early and the white space behind it stops it there, so it takes exactly
 * the token and converts it to the nearest float.  The two conversions below
 * give that nearest float and leave the scanner just behind the token, where
 * the conversion stops too.  Every other token (an exponent, hex, inf/nan, a
 * second point or sign, more than 8 bytes, anything else), a token that runs
 * past the 64 bytes, and the last bytes of the stream go to readfloat(), one
 * number at a time, after which the next window starts wherever readfloat()
 * stopped.
 */
namespace {
/* What the bytes of a 64-byte window are: bit i of each mask describes
 * byte i.  small[i] is, for a byte i that ends a sign and one or two digits,
 * the index of that number in the table below; other bytes get some value
 * below 256 that is never used. */
struct window {
  uint64_t ws;     // white space
  uint64_t digit;  // 0-9
  uint64_t sign;   // + or -
  uint64_t minus;  // -
  unsigned char small[64];
};

/* The values of a sign and one or two digits: [v] for v = 0..99, then
 * [100 + v] for -v (so "-0" gives -0.0, as strtof has it). */
struct smalltable {
  float v[256];
  constexpr smalltable() : v() {
    for (int i = 0; i < 100; i++) {
      v[i] = (float)i;
      v[100 + i] = -(float)i;
    }
  }
};
constexpr smalltable smallvalue;
}  // namespace

static inline void classify(const char* p, window* w) {
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'),
                four = _mm_set1_epi8(4), zero = _mm_set1_epi8('0'),
                nine = _mm_set1_epi8(9), minus = _mm_set1_epi8('-'),
                plus = _mm_set1_epi8('+'), hundred = _mm_set1_epi8(100);
  /* the byte before and the one before that, from the previous 16; none
   * before the window */
  __m128i pd = _mm_setzero_si128(), pdig = pd, pmi = pd;
  w->ws = w->digit = w->sign = w->minus = 0;
  for (int i = 0; i < 4; i++) {
    __m128i v = _mm_loadu_si128((const __m128i*)(p + 16 * i));
    __m128i t = _mm_sub_epi8(v, tab); /* \t \n \v \f \r become 0..4 */
    __m128i ws = _mm_or_si128(_mm_cmpeq_epi8(v, blank),
                              _mm_cmpeq_epi8(_mm_min_epu8(t, four), t));
    __m128i d = _mm_sub_epi8(v, zero); /* '0'..'9' become 0..9 */
    __m128i dig = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
    __m128i mi = _mm_cmpeq_epi8(v, minus);
    __m128i sg = _mm_or_si128(mi, _mm_cmpeq_epi8(v, plus));
    w->ws |= (uint64_t)(unsigned)_mm_movemask_epi8(ws) << (16 * i);
    w->digit |= (uint64_t)(unsigned)_mm_movemask_epi8(dig) << (16 * i);
    w->sign |= (uint64_t)(unsigned)_mm_movemask_epi8(sg) << (16 * i);
    w->minus |= (uint64_t)(unsigned)_mm_movemask_epi8(mi) << (16 * i);
    /* the same for the byte before (1) and the one before that (2) */
    __m128i d1 = _mm_or_si128(_mm_slli_si128(d, 1), _mm_srli_si128(pd, 15));
    __m128i dig1 =
        _mm_or_si128(_mm_slli_si128(dig, 1), _mm_srli_si128(pdig, 15));
    __m128i mi1 = _mm_or_si128(_mm_slli_si128(mi, 1), _mm_srli_si128(pmi, 15));
    __m128i mi2 = _mm_or_si128(_mm_slli_si128(mi, 2), _mm_srli_si128(pmi, 14));
    pd = d, pdig = dig, pmi = mi;
    /* a last digit d after a digit d1 ends d1 d, else it ends d alone; the
     * number is negative when a minus stands right before its digits */
    __m128i two = _mm_add_epi8(d1, d1), eight = _mm_add_epi8(two, two);
    eight = _mm_add_epi8(eight, eight);
    __m128i val =
        _mm_add_epi8(d, _mm_and_si128(dig1, _mm_add_epi8(eight, two)));
    __m128i neg = _mm_or_si128(mi1, _mm_and_si128(dig1, mi2));
    val = _mm_add_epi8(val, _mm_and_si128(neg, hundred));
    _mm_storeu_si128((__m128i*)(w->small + 16 * i), val);
  }
#else
  w->ws = w->digit = w->sign = w->minus = 0;
  for (int i = 0; i < 64; i++) {
    int b = (unsigned char)p[i];
    int b1 = i > 0 ? (unsigned char)p[i - 1] : 0,
        b2 = i > 1 ? (unsigned char)p[i - 2] : 0;
    w->ws |= (uint64_t)isws(b) << i;
    w->digit |= (uint64_t)isdig(b) << i;
    w->sign |= (uint64_t)(b == '+' || b == '-') << i;
    w->minus |= (uint64_t)(b == '-') << i;
    int val = isdig(b1) ? 10 * (b1 - '0') + (b - '0') : b - '0';
    bool neg = b1 == '-' || (isdig(b1) && b2 == '-');
    w->small[i] = (unsigned char)(val + (neg ? 100 : 0));
  }
#endif
}

static const uint64_t ones = 0x0101010101010101ull;
static const uint64_t highs = 0x8080808080808080ull;

/* High bit of each byte of x that is zero; exact, no carry between bytes. */
static inline uint64_t zerobytes(uint64_t x) {
  return ~(((x & ~highs) + ~highs) | x) & highs;
}

/* High bit of each byte of x above 9; exact, no carry between bytes. */
static inline uint64_t above9(uint64_t x) {
  return (((x & ~highs) + 0x7676767676767676ull) | x) & highs;
}

/*
 * The token t[0..len-1] (t[len..7] readable) as "%f" converts it, when it
 * has the shape [+-]digits[.digits] with at least one digit and at most 8
 * bytes; false for every other token.
 *
 * The digits, the point left out, form an integer m below 10^8 with k
 * digits after the point.  Without a point (k = 0) the value is (float)m,
 * one correctly rounded conversion, and the division by 10^0 = 1 is exact.
 * With a point there are at most 7 digits, so m < 10^7 < 2^24, and m and
 * 10^k (5^7 < 2^24) are both exact floats: m / 10^k is one correctly rounded
 * division.  Either way it is the float nearest to the decimal text, which
 * is what strtof returns, and the sign only flips it.
 */
static inline bool shortnumber(const char* t, int len, float* v) {
  if (len > 8) return false;
  uint64_t w;
  std::memcpy(&w, t, 8); /* t[0] in the lowest byte */
  bool neg = t[0] == '-';
  int sign = neg || t[0] == '+';
  int n = len - sign; /* bytes after the sign: 0..8, 8 only without sign */
  if (n == 0) return false;
  w >>= 8 * sign;
  uint64_t used = highs >> (8 * (8 - n)); /* high bits of the n bytes */
  uint64_t d =
      (w ^ (0x30 * ones)) & ((used >> 7) * 0xff); /* '0'..'9' -> 0..9 */
  uint64_t dot = zerobytes(w ^ ('.' * ones)) & used;
  if ((above9(d) & used) != dot || (dot & (dot - 1))) return false;
  int nd = n, k = 0;
  if (dot) {
    int at = __builtin_ctzll(dot) / 8;
    nd = n - 1;
    k = nd - at;
    if (nd == 0) return false; /* "." alone */
    uint64_t below = (1ull << (8 * at)) - 1;
    d = (d & below) | ((d >> 8) & ~below); /* close the gap of the point */
  }
  /* nd digits, the first in the lowest byte: move them to the top so that
   * the empty low bytes are leading zeros, then add up pairs, quads and
   * halves of the eight digits. */
  d <<= 8 * (8 - nd);
  d = ((d * (10 * 256 + 1)) >> 8) & 0x00ff00ff00ff00ffull;
  d = ((d * (100 * 65536 + 1)) >> 16) & 0x0000ffff0000ffffull;
  uint32_t m = (uint32_t)((d * (10000 * 4294967296ull + 1)) >> 32);
  float x = (float)m / exact10[k];
  /* the sign by its bit, as a branch on it would be mispredicted half
   * the time */
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  bits ^= (uint32_t)neg << 31;
  std::memcpy(v, &bits, 4);
  return true;
}

/*
 * The cells as the form-1 and form-2 writers lay them out, eight at a time
 * with AVX2 where the processor has it.  Form 1 writes each cell as a
 * white-space byte and "%2d": [w][a][b] with w white space, a white space,
 * a sign or a digit, b a digit.  Form 2 writes a white-space byte and
 * "%6.3f": [w][a][b].[c][d][e].  While the next cells have exactly that
 * shape, each followed by the white space of the next cell, each cell is
 * one token of the shape [+-]digits[.digits] that readfloat() reads whole,
 * and its value is exact: 10a + b (below 100) as a float, or
 * m = 10000a + 1000b + 100c + 10d + e (below 2^24) and 1000 as exact
 * floats and m / 1000 as one correctly rounded division, the sign set by
 * its bit (so "-0" and "-0.000" give -0.0, as strtof does).  The first cell
 * of another shape stops the run, and the bulk reader below goes on from
 * there.
 */
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define FIXEDCELLS 1
#include <immintrin.h>

#define AVX2 __attribute__((target("avx2")))

namespace {
/* Classes of bytes, as bits: the two kinds of white space, digits, the
 * signs and the point. */
enum : char {
  b_ctl = 1,
  b_dig = 2,
  b_minus = 4,
  b_dot = 8,
  b_plus = 16,
  b_space = 32
};
const char b_ws = b_ctl | b_space, b_lead = b_ws | b_dig | b_minus | b_plus;

/* the 16 bytes at lo and the 16 at hi */
AVX2 inline __m256i load2(const char* lo, const char* hi) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)lo)),
      _mm_loadu_si128((const __m128i*)hi), 1);
}

/* The class bits of every byte: those its high half allows and its low
 * half allows ("\t".."\r" are 0x09..0x0d, ' ' 0x20, '+' 0x2b, '-' 0x2d,
 * '.' 0x2e, the digits 0x30..0x39; a byte above 0x7f has none). */
AVX2 inline __m256i classes(__m256i v) {
  const __m256i high = _mm256_setr_epi8(
      b_ctl, 0, b_space | b_minus | b_dot | b_plus, b_dig, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, b_ctl, 0, b_space | b_minus | b_dot | b_plus, b_dig, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i low = _mm256_setr_epi8(
      b_space | b_dig, b_dig, b_dig, b_dig, b_dig, b_dig, b_dig, b_dig, b_dig,
      b_ctl | b_dig, b_ctl, b_ctl | b_plus, b_ctl, b_ctl | b_minus, b_dot, 0,
      b_space | b_dig, b_dig, b_dig, b_dig, b_dig, b_dig, b_dig, b_dig, b_dig,
      b_ctl | b_dig, b_ctl, b_ctl | b_plus, b_ctl, b_ctl | b_minus, b_dot, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
  __m256i lo = _mm256_and_si256(v, nibble);
  return _mm256_and_si256(_mm256_shuffle_epi8(high, hi),
                          _mm256_shuffle_epi8(low, lo));
}

/* Whether every byte of v has one of the classes that want asks of it;
 * then *digits is v with '0'..'9' made 0..9 and every other byte 0. */
AVX2 inline bool shaped(__m256i v, __m256i want, __m256i* digits) {
  __m256i c = classes(v);
  __m256i miss =
      _mm256_cmpeq_epi8(_mm256_and_si256(c, want), _mm256_setzero_si256());
  if (!_mm256_testz_si256(miss, miss)) return false;
  const __m256i dig = _mm256_set1_epi8(b_dig);
  __m256i isdig = _mm256_cmpeq_epi8(_mm256_and_si256(c, dig), dig);
  *digits = _mm256_and_si256(_mm256_sub_epi8(v, _mm256_set1_epi8('0')), isdig);
  return true;
}

/* Form-1 cells from *p on, at most room of them; moves *p behind them. */
AVX2 long cells3(const char** at, const char* end, float* out, long room) {
  /* each half of the 32 bytes is four cells and the white space behind
   * them, [w a b w'] in four bytes; the halves start 12 bytes apart */
  const __m256i slots =
      _mm256_setr_epi8(0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12, 0, 1,
                       2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12);
  const __m256i want =
      _mm256_set1_epi32((int)((unsigned)b_ws << 24 | (unsigned)b_dig << 16 |
                              (unsigned)b_lead << 8 | (unsigned)b_ws));
  const __m256i weight = _mm256_set1_epi32(0x00010a00); /* 10a + b */
  const __m256i second = _mm256_set1_epi32(0xff00),
                minus = _mm256_set1_epi8('-');
  const char* p = *at;
  long k = 0;
  for (; k + 8 <= room && end - p >= 28; k += 8, p += 24) {
    __m256i v = _mm256_shuffle_epi8(load2(p, p + 12), slots), d;
    if (!shaped(v, want, &d)) break;
    __m256i m = _mm256_madd_epi16(_mm256_maddubs_epi16(d, weight),
                                  _mm256_set1_epi16(1));
    __m256i sign = _mm256_slli_epi32(
        _mm256_and_si256(_mm256_cmpeq_epi8(v, minus), second), 23);
    __m256 x = _mm256_or_ps(_mm256_cvtepi32_ps(m), _mm256_castsi256_ps(sign));
    _mm256_storeu_ps(out + k, x);
  }
  *at = p;
  return k;
}

/* Form-2 cells from *p on, at most room of them; moves *p behind them. */
AVX2 long cells7(const char** at, const char* end, float* out, long room) {
  /* each half of 32 bytes is two cells and the white space behind them,
   * [w a b . c d e w'] in eight bytes; the four halves start 14 bytes
   * apart */
  const __m256i slots =
      _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 0,
                       1, 2, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14);
  const __m256i want = _mm256_set1_epi64x(
      (long long)((unsigned long long)b_ws << 56 |
                  (unsigned long long)b_dig << 48 |
                  (unsigned long long)b_dig << 40 |
                  (unsigned long long)b_dig << 32 |
                  (unsigned long long)b_dot << 24 |
                  (unsigned long long)b_dig << 16 |
                  (unsigned long long)b_lead << 8 | (unsigned long long)b_ws));
  /* 10a, b, 10c + d, e; then 1000 (10a + b) + 10 (10c + d) + e in the
   * two halves of each cell, added by the horizontal add */
  const __m256i weight = _mm256_set1_epi64x(0x0001010a00010a00ll);
  const __m256i scale = _mm256_set1_epi64x(0x0001000a03e803e8ll);
  const __m256i second = _mm256_set1_epi64x(0xff00),
                minus = _mm256_set1_epi8('-');
  const __m256 thousand = _mm256_set1_ps(1000.0f);
  const char* p = *at;
  long k = 0;
  for (; k + 8 <= room && end - p >= 58; k += 8, p += 56) {
    __m256i v1 = _mm256_shuffle_epi8(load2(p, p + 14), slots), d1;
    __m256i v2 = _mm256_shuffle_epi8(load2(p + 28, p + 42), slots), d2;
    if (!shaped(v1, want, &d1) || !shaped(v2, want, &d2)) break;
    __m256i m1 = _mm256_madd_epi16(_mm256_maddubs_epi16(d1, weight), scale);
    __m256i m2 = _mm256_madd_epi16(_mm256_maddubs_epi16(d2, weight), scale);
    __m256i n1 = _mm256_and_si256(_mm256_cmpeq_epi8(v1, minus), second);
    __m256i n2 = _mm256_and_si256(_mm256_cmpeq_epi8(v2, minus), second);
    /* cells 0 1 4 5 | 2 3 6 7, put in order */
    __m256i m = _mm256_permute4x64_epi64(_mm256_hadd_epi32(m1, m2), 0xd8);
    __m256i n = _mm256_permute4x64_epi64(_mm256_hadd_epi32(n1, n2), 0xd8);
    __m256 x = _mm256_div_ps(_mm256_cvtepi32_ps(m), thousand);
    x = _mm256_or_ps(x, _mm256_castsi256_ps(_mm256_slli_epi32(n, 23)));
    _mm256_storeu_ps(out + k, x);
  }
  *at = p;
  return k;
}

}  // namespace
#endif

long scanner::readfloats(float* out, long count) {
  /* a window, and the 8-byte load of a token that starts in its last bytes */
  const size_t size = 64, need = size + 8;
  window w;
  long k = 0;
#ifdef FIXEDCELLS
  int misses = 0, wait = 0; /* of the look for the writers' layouts */
#endif
  while (k < count) {
    if ((size_t)(end - pos) < need) ensure(need);
    if ((size_t)(end - pos) < need) {
      /* the end of the stream: the straightforward way */
      if (!readfloat(&out[k])) return k;
      k++;
      continue;
    }
#ifdef FIXEDCELLS
    /* Text in neither layout is looked at for it less and less often: one
     * window in 1, 2, 4 ... 64 after the second miss in a row. */
    if (wait)
      wait--;
    else if (useavx2()) {
      long got = pos[3] == '.' ? cells7(&pos, end, out + k, count - k)
                               : cells3(&pos, end, out + k, count - k);
      k += got;
      if (got) {
        misses = 0;
        continue;
      }
      misses++;
      if (misses > 1) wait = 1 << (misses < 8 ? misses - 2 : 6);
    }
#endif
    const char* base = pos;
    classify(base, &w);
    uint64_t other = ~w.ws;
    /* a token may start at bit 0: the next number begins where the last
     * stopped */
    uint64_t starts = other & ~(other << 1);
    uint64_t stops = w.ws & (other << 1); /* the white space behind a token */

    /*
     * Small whole numbers, a sign and one or two digits, are most of what
     * interviews write.  Up to the first byte that does not fit that shape
     * (neither white space, digit nor sign; a sign not at the start of its
     * token or not followed by a digit; a third digit in a row) every token
     * is one; its value is exact in the table.
     */
    uint64_t unfit = ~(w.ws | w.digit | w.sign) |
                     (w.sign & ~(starts & (w.digit >> 1))) |
                     (w.digit & (w.digit << 1) & (w.digit << 2));
    int fit = unfit ? __builtin_ctzll(unfit) : 64;
    uint64_t quick = stops & (fit >= 63 ? ~0ull : (2ull << fit) - 1);
    stops &= ~quick;
    int done = 0; /* bytes of the window consumed */
    while (quick) {
      int e = __builtin_ctzll(quick);
      quick &= quick - 1;
      out[k] = smallvalue.v[w.small[e - 1]];
      done = e;
      if (++k == count) break;
    }
    pos = base + done;
    if (k == count) return k;
    starts &= ~0ull << done;

    /* The other tokens of the window, up to 8 bytes long, as shortnumber()
     * can read them. */
    bool slow = !stops && !done;
    /* starts and stops alternate, a start first; a last start without its
     * stop is a token that runs past the window, left to the next one */
    while (stops) {
      int s = __builtin_ctzll(starts), e = __builtin_ctzll(stops);
      starts &= starts - 1;
      stops &= stops - 1;
      if (!shortnumber(base + s, e - s, &out[k])) {
        pos = base + s;
        slow = true;
        break;
      }
      pos = base + e;
      if (++k == count) return k;
    }
    /* No token ends in the window (a long token or a long run of white
     * space), or one that does has another shape. */
    if (slow) {
      if (!readfloat(&out[k])) return k;
      k++;
    }
  }
  return k;
}

bool scanner::readword(std::string* w) {
  skipspace();
  w->clear();
  for (int c = peek(); c != EOF && !isws(c); c = peek()) {
    w->push_back((char)c);
    adv();
  }
  return !w->empty();
}

int scanner::lineint() {
  int c = peek();
  while (c != '\n' && c != EOF && isws(c)) {
    adv();
    c = peek();
  }
  int x = 0;
  readdecimal(*this, &x);
  for (c = peek(); c != '\n' && c != EOF; c = peek()) adv();
  if (c == '\n') adv();
  return x;
}
