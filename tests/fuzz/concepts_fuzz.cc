// Any bytes as a concept file.  A file that reads names each number at most
// once, by a trimmed, non-empty UTF-8 name that is no whole number, and
// leads every name back to its number.
#include "concepts.h"
#include "fuzzutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = workdir() + "/names";
  bytefile(path.c_str(), data, size);
  int limit = size ? 1 + data[0] % 40 : 300;
  concepts c;
  int status = outcome([&] { c = readconcepts(path.c_str(), limit); });
  if (status != -1 && status != 6) std::abort();
  if (status != -1) return 0;
  size_t named = 0;
  for (size_t n = 0; n < c.names.size(); n++) {
    const std::string& s = c.names[n];
    if (s.empty()) continue;
    named++;
    if (n < 1 || (int)n > limit) std::abort();
    if (trimblanks(s) != s || !validutf8(s) || wholenumber(s, nullptr))
      std::abort();
    if (conceptnumber(c, s) != (int)n) std::abort();
    if (conceptname(c, (int)n) != s) std::abort();
  }
  if (named != c.numbers.size()) std::abort();
  return 0;
}
