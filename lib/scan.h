// A buffered scanner over a stdio stream that reads numbers and words the
// way the formatted-input conversions "%d", "%f" and "%s" read them.
#ifndef LIB_SCAN_H
#define LIB_SCAN_H

#include <cstdio>
#include <string>

/*
 * The scanner reads the stream in large blocks into its own buffer and
 * parses from there; done() hands back to the stream whatever it read past
 * the last item consumed (by seeking back), so a caller can go on reading
 * the stream with stdio right behind the last number.  On a stream that
 * cannot seek (a pipe) the read-ahead is lost; the tools read such streams
 * to their end or close them right after the map.
 */
struct scanner {
  FILE* fp;
  char* buf;
  size_t cap;
  const char* pos;  // next unread byte
  const char* end;  // end of buffered data
  bool eof;         // the stream has nothing more
  bool err;         // ... because reading it failed (not its end)
  int errnum;       // errno of that failure

  explicit scanner(FILE* f);
  ~scanner();
  scanner(const scanner&) = delete;
  scanner& operator=(const scanner&) = delete;

  /* Reads more; false when nothing more could be had. */
  bool refill();
  int peek() {
    if (pos == end && !refill()) return EOF;
    return (unsigned char)*pos;
  }
  void adv() { pos++; }
  /* Makes at least n bytes available unless the stream ends first. */
  void ensure(size_t n);
  void done();

  /* White space as isspace() has it in the C locale. */
  void skipspace();
  /* Matches the literal text lit; false at the first difference. */
  bool literal(const char* lit);
  /* "%d": skips white space, reads an optional sign and digits.  Values
   * beyond the int range are held at its ends. */
  bool readint(int* v);
  /* "%f": skips white space, reads a floating-point number as the
   * conversion does, into single precision. */
  bool readfloat(float* v);
  /* readfloat, and the same text in double as strtod gives it into *d. */
  bool readreal(float* v, double* d);
  /* count calls of readfloat into out[0..count-1], in one pass: gives how
   * many were read, which is less than count only where readfloat would
   * have failed on the next one. */
  long readfloats(float* out, long count);
  /* "%s": skips white space, reads the run of non-white-space bytes. */
  bool readword(std::string* w);
  /* Reads the rest of the current line, its newline included, and gives
   * its leading integer as atoi does (0 when there is none). */
  int lineint();

 private:
  bool slowfloat(float* v);
  bool slowint(int* v);
};

#endif
