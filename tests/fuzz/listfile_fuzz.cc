// Any bytes as a list file.  Every name kept is a word of the file of at
// most 31 characters without white space, and no more than the capacity.
#include <cctype>
#include <cstring>

#include "fuzzutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = workdir() + "/list";
  bytefile(path.c_str(), data, size);
  long capacity = size ? 1 + data[0] % 8 : 3;
  namelist names;
  int status = outcome([&] {
    names = readlist("fuzz", path.c_str(), capacity, "nomem\n", 1);
  });
  if (status != -1 && status != 6) std::abort();
  if ((long)names.size() > capacity) std::abort();
  for (const char* s : names) {
    size_t n = std::strlen(s);
    if (n > 31) std::abort();
    for (size_t i = 0; i < n; i++)
      if (std::isspace((unsigned char)s[i])) std::abort();
  }
  return 0;
}
