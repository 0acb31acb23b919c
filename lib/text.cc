// Trimming and folding names.
#include "text.h"

std::string trimblanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && blankchar(s[b])) b++;
  while (e > b && blankchar(s[e - 1])) e--;
  return s.substr(b, e - b);
}

std::string foldname(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  bool gap = false;
  for (char c : s) {
    if (blankchar(c)) {
      // Blanks before the first letter leave gap false, and a gap still open at the end is never
      // written, so both ends are trimmed here: " \tSoil  Quality\t" gives "soil quality".
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
  }
  return out;
}

bool samename(const std::string& a, const std::string& b) {
  return foldname(a) == foldname(b);
}
