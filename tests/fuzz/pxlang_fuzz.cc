// Any bytes as a language file, and as one line for the escape parser.  A
// file that loads must leave 38 entries whose formats take the English
// arguments; the parser must never write past its room.
#include <cstring>
#include <vector>

#include "fuzzutil.h"
#include "pxlang.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string src((const char*)data, size);
  src = src.c_str();  // a line ends at its first NUL byte
  std::vector<char> dst(src.size() + 1);
  parsestr(dst.data(), src.c_str());
  if (std::strlen(dst.data()) > src.size()) std::abort();

  std::string base = workdir() + "/lang";
  bytefile((base + ".pxl").c_str(), data, size);
  getlang(nullptr);
  int status = outcome([&] { getlang(base.c_str()); });
  if (status == -1) {
    for (int k = 3; k <= 36; k++)
      if (!L[k] || !sameconv(L[k], deflang[k])) std::abort();
  } else if (status != 1 && status != 2 && status != 5) {
    std::abort();
  }
  getlang(nullptr);
  return 0;
}
