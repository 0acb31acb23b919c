// The message catalogue: the built-in English messages and the loader of
// language files.
#include "pxlang.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame.h"

const char* const deflang[nlang] = {
    "English",
    "yes",
    "no",
    "Can't open recover file %s\n",
    "Couldn't get last pair info from file\n",
    "Old map read in: will query from pair %d\n",
    "What will be the map file's name? ",
    "Such a file exists. Overwrite it? [y/n] ",
    "Error opening file %s\n",
    "Number of nodes in the map? ",
    "Must be greater than 2\n",
    "Couldn't get memory for map\n",
    "Enter the map-id:  ",
    "Couldn't get memory for map id!\n",
    "Input nodes, [type return after each node]\n",
    "Node %s: ",
    "Node %d out of range.  Try again\n",
    "%d already been selected.  Try again\n",
    "Wrote map to file %s\n",
    "Usage:\npollix [-h] [-L language] [-r recfile]\n",
    "\t-h\t\tDisplay this message\n",
    "\t-r recfile\tRead (recover) partially completed map\n",
    "Error generating Ross array\n",
    "%dth pair %d%% done\n",
    "Influence of node %d on %d [-3 to 3]: ",
    "Quit: Save state first? [y/n]? ",
    "Quitting\n",
    "Not a valid number (%s): re-enter\n",
    "Bad number of constructs (%d)\n",
    "Saving map in file pollix.tmp\n",
    "Error: couldn't open write to save file.  Tough!\n",
    "\t-L language\tUse language for most user interactions\n",
    "Error: couldn't get memory for node names.  Exiting\n",
    "Error: couldn't get memory for node name.  Exiting\n",
    "Enter text for node %d (<RETURN> for none): ",
    "\"%s\" ---> \"%s\"\n",
    "\t-C\t\tDisplay License information\n",
    "UNKNOWN",
};

const char* L[nlang];
int Lloaded = 0;

/* The first and last entries that are used as formats. */
static const int firstfmt = msg_norecover, lastfmt = msg_usage_C;

static void release() {
  if (!Lloaded) return;
  for (int i = 0; i < nlang; i++) {
    std::free(const_cast<char*>(L[i]));
    L[i] = nullptr;
  }
  Lloaded = 0;
}

namespace {
/* The entries read so far, released unless they get installed. */
struct loading {
  char* s[nlang] = {};
  ~loading() {
    for (char* p : s) std::free(p);
  }
};
}  // namespace

int getlang(const char* name) {
  if (!name) {
    release();
    for (int i = 0; i < nlang; i++) L[i] = deflang[i];
    return nlang;
  }
  std::string fname = std::string(name) + ".pxl";
  FILE* fp = std::fopen(fname.c_str(), "r");
  if (!fp) {
    std::fprintf(stderr, "can't open language file %s\n", name);
    leave(st_open);
  }
  closer guard{fp};
  loading in;
  /* Lines are read whole, whatever their length. */
  int count = 0;
  std::string line;
  for (;;) {
    line.clear();
    int c;
    while ((c = std::getc(fp)) != EOF && c != '\n') line.push_back((char)c);
    if (c == EOF && line.empty()) break;
    if (count == nlang) {
      std::fputs("language file is too long\n", stderr);
      leave(st_usage);
    }
    char* s = (char*)std::malloc(line.size() + 1);
    if (!s) {
      std::fputs("Error with language memory\n", stdout);
      leave(st_nomem);
    }
    in.s[count] = s;
    parsestr(s, line.c_str());
    count++;
    if (c == EOF) break;
  }
  if (count != nlang) {
    std::fprintf(stderr, "language file is too short (%d lines)\n", count);
    leave(st_usage);
  }
  /* The program passes the English arguments to every format entry. */
  for (int i = firstfmt; i <= lastfmt; i++) {
    if (!sameconv(in.s[i], deflang[i])) {
      std::fprintf(stderr,
                   "language file line %d: its conversions differ from the "
                   "English message's\n",
                   i + 1);
      leave(st_usage);
    }
  }
  release();
  for (int i = 0; i < nlang; i++) {
    L[i] = in.s[i];
    in.s[i] = nullptr;
  }
  Lloaded = 1;
  return nlang;
}

char* parsestr(char* dst, const char* src) {
  char* d = dst;
  for (const char* s = src; *s;) {
    if (*s != '\\') {
      *d++ = *s++;
      continue;
    }
    s++;
    char c = *s;
    if (!c) break;  // a backslash at the very end gives nothing
    if (c >= '0' && c <= '9') {
      unsigned v = 0;
      for (int i = 0; i < 3 && *s >= '0' && *s <= '9'; i++, s++)
        v = v * 8 + (unsigned)(*s - '0');
      char b = (char)(unsigned char)(v % 256);
      if (!b) break;  // a zero byte ends the message
      *d++ = b;
      continue;
    }
    switch (c) {
      case 'a': c = '\a'; break;
      case 'b': c = '\b'; break;
      case 'f': c = '\f'; break;
      case 'n': c = '\n'; break;
      case 'r': c = '\r'; break;
      case 't': c = '\t'; break;
      case 'v': c = '\v'; break;
      default: break;  // quotes, backslash and any other character: itself
    }
    *d++ = c;
    s++;
  }
  *d = 0;
  return dst;
}

/*
 * The arguments a format takes, one letter each: 'i' for an int (d, i and
 * a '*' width or precision), 'u' for an unsigned (o u x X), 'c', 's',
 * 'f' for a double, 'p', 'n'; a length modifier is kept before its letter,
 * so "%ld" gives "li".  A conversion that printf does not define gives '?',
 * which matches nothing.
 */
static std::string convs(const char* f) {
  std::string out;
  while (*f) {
    if (*f++ != '%') continue;
    if (*f == '%') {
      f++;
      continue;
    }
    while (*f && std::strchr("-+ #0'I", *f)) f++;
    if (*f == '*') {
      out += "i|";
      f++;
    } else {
      while (*f >= '0' && *f <= '9') f++;
    }
    if (*f == '.') {
      f++;
      if (*f == '*') {
        out += "i|";
        f++;
      } else {
        while (*f >= '0' && *f <= '9') f++;
      }
    }
    std::string len;
    while (*f && std::strchr("hlLqjzt", *f)) len += *f++;
    char k = *f;
    if (k) f++;
    char kind;
    if (k && std::strchr("di", k))
      kind = 'i';
    else if (k && std::strchr("ouxX", k))
      kind = 'u';
    else if (k && std::strchr("fFeEgGaA", k))
      kind = 'f';
    else if (k && std::strchr("cspn", k))
      kind = k;
    else
      return "?";  // nothing after an unknown conversion can be trusted
    out += len + kind + "|";
  }
  return out;
}

bool sameconv(const char* fmt, const char* ref) {
  std::string a = convs(fmt), b = convs(ref);
  return a != "?" && a == b;
}

void lprintf(FILE* fp, int k, ...) {
  va_list ap;
  va_start(ap, k);
  std::vfprintf(fp, L[k], ap);
  va_end(ap);
}
