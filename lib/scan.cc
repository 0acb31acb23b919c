// The buffered scanner.
#include "scan.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

static const size_t blocksize = 128 * 1024;

static inline bool isws(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
static inline bool isdig(int c) { return c >= '0' && c <= '9'; }

scanner::scanner(FILE* f) : fp(f), cap(blocksize), eof(false) {
  buf = (char*)std::malloc(cap);
  if (!buf) throw std::bad_alloc();
  pos = end = buf;
}

scanner::~scanner() { std::free(buf); }

bool scanner::refill() {
  if (eof) return false;
  size_t left = (size_t)(end - pos);
  if (left && pos != buf) std::memmove(buf, pos, left);
  size_t want = cap - left;
  size_t got = want ? std::fread(buf + left, 1, want, fp) : 0;
  pos = buf;
  end = buf + left + got;
  if (got < want) eof = true;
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
  int c = peek();
  bool neg = false;
  if (c == '+' || c == '-') {
    neg = (c == '-');
    adv();
    c = peek();
  }
  if (!isdig(c)) return false;
  /* Held just past INT_MAX, so that -2147483648 still reads exactly. */
  long long x = 0;
  const long long cap = (long long)INT_MAX + 1;
  do {
    x = x * 10 + (c - '0');
    if (x > cap) x = cap;
    adv();
    c = peek();
  } while (isdig(c));
  if (neg) x = -x;
  if (x > INT_MAX) x = INT_MAX;
  *v = (int)x;
  return true;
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
bool scanner::readfloat(float* v) {
  skipspace();
  token t;
  int c = peek();
  bool neg = false;
  if (c == '+' || c == '-') {
    neg = (c == '-');
    t.add(c);
    adv();
    c = peek();
  }
  int lc = std::tolower(c);
  if (lc == 'n' || lc == 'i') {
    const char* word = (lc == 'n') ? "nan" : "inf";
    for (const char* w = word; *w; w++) {
      if (std::tolower(peek()) != *w) return false;
      t.add(peek());
      adv();
    }
    if (lc == 'i' && std::tolower(peek()) == 'i') {
      for (const char* w = "inity"; *w; w++) {
        if (std::tolower(peek()) != *w) return false;
        t.add(peek());
        adv();
      }
    }
    *v = std::strtof(t.str(), nullptr);
    return true;
  }
  bool hexa = false, gotdigit = false, gotdot = false, gote = false;
  bool fast = true;
  unsigned long m = 0;
  int fracdigits = 0;
  if (c == '0') {
    t.add(c);
    adv();
    c = peek();
    if (c == 'x' || c == 'X') {
      hexa = true;
      fast = false;
      t.add(c);
      adv();
      c = peek();
    } else {
      gotdigit = true;
    }
  }
  const int expch = hexa ? 'p' : 'e';
  for (;; adv(), c = peek()) {
    if (isdig(c) || (hexa && !gote && std::isxdigit(c))) {
      t.add(c);
      gotdigit = true;
      if (fast && !gote) {
        m = m * 10 + (unsigned)(c - '0');
        if (gotdot) fracdigits++;
        if (m > (1ul << 24) || fracdigits > 10) fast = false;
      }
    } else if (gote && (c == '+' || c == '-') &&
               std::tolower(t.str()[t.n - 1]) == expch) {
      t.add(c);
    } else if (gotdigit && !gote && std::tolower(c) == expch) {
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
    return true;
  }
  const char* s = t.str();
  char* stop;
  float x = std::strtof(s, &stop);
  if (stop == s) return false;
  *v = x;
  return true;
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
  bool neg = false;
  if (c == '+' || c == '-') {
    neg = (c == '-');
    adv();
    c = peek();
  }
  long long x = 0;
  const long long cap = (long long)INT_MAX + 1;
  while (isdig(c)) {
    x = x * 10 + (c - '0');
    if (x > cap) x = cap;
    adv();
    c = peek();
  }
  if (neg) x = -x;
  if (x > INT_MAX) x = INT_MAX;
  while (c != '\n' && c != EOF) {
    adv();
    c = peek();
  }
  if (c == '\n') adv();
  return (int)x;
}
