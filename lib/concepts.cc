// The concept file: a study's concept names by number.
#include "concepts.h"

#include <cstdio>
#include <cstring>

#include "frame.h"
#include "numtext.h"

/* A number's text in a message is cut here, so that a line of a megabyte of
 * digits gives a message of one line. */
static const size_t shownmax = 20;

bool wholenumber(const std::string& s, int* v) {
  // The whole text is the number: nothing before the sign, nothing (not
  // even a NUL) behind the digits.
  textin in{s.c_str()};
  int x;
  if (!readdecimal(in, &x) || in.s != s.c_str() + s.size()) return false;
  if (v) *v = x;
  return true;
}

/* The text of a number for a message, cut to shownmax characters. */
static std::string cutnumber(const std::string& digits) {
  if (digits.size() <= shownmax) return digits;
  return digits.substr(0, shownmax) + "...";
}

[[noreturn]] static void badline(const char* path, long line,
                                 const char* what) {
  std::fprintf(stderr, "%s, line %ld: %s\n", path, line, what);
  leave(st_baddata);
}

concepts readconcepts(const char* path, int limit) {
  return parseconcepts(readwhole(path, "concept file"), path, limit);
}

concepts parseconcepts(std::string text, const char* path, int limit) {
  concepts c;
  c.file = path;
  if (text.compare(0, 3, "\xef\xbb\xbf") == 0) text.erase(0, 3);

  /* Line of first appearance of each number, for the message about a
   * number named twice. */
  std::vector<long> firstline;
  std::string msg;
  long lineno = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    lineno++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t i = 0;
    while (i < line.size() && blankchar(line[i])) i++;
    if (i == line.size() || line[i] == '#') continue;
    if (line.find('\0') != std::string::npos)
      badline(path, lineno, "a NUL byte in the line");
    if (!validutf8(line)) badline(path, lineno, "the line is not UTF-8 text");

    size_t d = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') i++;
    if (i == d || (i < line.size() && !blankchar(line[i]))) {
      badline(path, lineno,
              "a concept number (digits), blanks, then the name expected");
    }
    std::string digits = line.substr(d, i - d);
    int n = 0;
    wholenumber(digits, &n);
    if (n < 1 || n > limit) {
      msg = "concept number " + cutnumber(digits) + " is not in 1.." +
            std::to_string(limit);
      badline(path, lineno, msg.c_str());
    }
    std::string name = trimblanks(line.substr(i));
    if (name.empty()) {
      msg = "concept " + std::to_string(n) + " has no name";
      badline(path, lineno, msg.c_str());
    }
    /* The names go into XML, DOT and CSV files and onto a respondent's
     * terminal, where a control character (an escape sequence) is no
     * text; a TAB stands for a blank. */
    for (char ch : name) {
      unsigned char u = (unsigned char)ch;
      if ((u < 32 && u != '\t') || u == 127) {
        char what[96];
        std::snprintf(what, sizeof what,
                      "the name of concept %d holds a control character "
                      "(byte 0x%02x)",
                      n, u);
        badline(path, lineno, what);
      }
    }
    if (wholenumber(name, nullptr)) {
      msg = "the name \"" + name + "\" of concept " + std::to_string(n) +
            " is a whole number, which would read as a concept number";
      badline(path, lineno, msg.c_str());
    }
    if ((size_t)n < c.names.size() && !c.names[n].empty()) {
      msg = "concept " + std::to_string(n) + " is named twice (first on line " +
            std::to_string(firstline[n]) + ")";
      badline(path, lineno, msg.c_str());
    }
    auto found = c.numbers.find(name);
    if (found != c.numbers.end()) {
      msg = "the name \"" + name + "\" is already concept " +
            std::to_string(found->second) + " (line " +
            std::to_string(firstline[found->second]) + ")";
      badline(path, lineno, msg.c_str());
    }
    if ((size_t)n >= c.names.size()) {
      c.names.resize(n + 1);
      firstline.resize(n + 1);
    }
    c.names[n] = name;
    firstline[n] = lineno;
    c.numbers[name] = n;
  }
  return c;
}

const char* conceptname(const concepts& c, int n) {
  if (n < 0 || (size_t)n >= c.names.size() || c.names[n].empty())
    return nullptr;
  return c.names[n].c_str();
}

int conceptnumber(const concepts& c, const std::string& name) {
  auto found = c.numbers.find(name);
  return found == c.numbers.end() ? 0 : found->second;
}

std::string safeid(const std::string& text, bool* changed) {
  std::string id;
  const unsigned char* p = (const unsigned char*)text.data();
  for (size_t i = 0; i < text.size();) {
    unsigned char ch = p[i];
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
              (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-';
    if (ok) {
      id += (char)ch;
      i++;
    } else {
      /* One '_' for each character, however many bytes its UTF-8 takes. */
      size_t len = utf8len(text.data() + i, text.size() - i);
      id += '_';
      i += len ? len : 1;
    }
  }
  if (!id.empty() && id[0] == '.') id[0] = '_';
  if (id.size() > idmax) id.resize(idmax);
  /* An empty text makes no id; it stands as one '_'. */
  if (id.empty()) id = "_";
  if (changed) *changed = id != text;
  return id;
}

void putfield(FILE* fp, const char* name) {
  for (const char* p = name; *p; p++) std::fputc(*p == '\t' ? ' ' : *p, fp);
}

std::string freshname(const std::string& base, const std::string& ext,
                      size_t limit, const std::set<std::string>& used) {
  std::string name = base + ext;
  for (int k = 2; used.count(name); k++) {
    std::string tail = "-" + std::to_string(k);
    size_t keep = limit && base.size() + tail.size() > limit
                      ? limit - tail.size()
                      : base.size();
    name = base.substr(0, keep) + tail + ext;
  }
  return name;
}
