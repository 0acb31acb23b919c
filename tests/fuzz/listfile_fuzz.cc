// Any bytes as a list file.  The entries are the file's words, in order,
// no more than the capacity: each one whole when it can name a file, else
// a short text that shows it and says why it cannot.
#include <cstring>
#include <string>
#include <vector>

#include "fuzzutil.h"
#include "numtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = workdir() + "/list";
  bytefile(path.c_str(), data, size);
  long capacity = size ? 1 + data[0] % 8 : 3;
  namelist names;
  int status = outcome(
      [&] { names = readlist("fuzz", path.c_str(), capacity, "nomem\n", 1); });
  if (status != -1 && status != st_baddata) std::abort();

  std::vector<std::string> words;
  for (size_t i = 0; i < size;) {
    while (i < size && isws(data[i])) i++;
    if (i == size) break;
    size_t start = i;
    while (i < size && !isws(data[i])) i++;
    words.push_back(std::string((const char*)data + start, i - start));
  }
  if (status == st_baddata) {
    if (!words.empty()) std::abort();  // only an empty list is refused
    return 0;
  }
  size_t want =
      words.size() < (size_t)capacity ? words.size() : (size_t)capacity;
  if (names.size() != want) std::abort();
  for (size_t k = 0; k < names.size(); k++) {
    const std::string& w = words[k];
    bool nameable = w.size() <= namelong && w.find('\0') == std::string::npos;
    if (names.usable(k) != nameable) std::abort();
    if (nameable && w != names[k]) std::abort();
    if (!nameable) {
      std::string shown = names[k];
      std::string len = "(a name of " + std::to_string(w.size()) + " bytes";
      if (shown.find(len) == std::string::npos) std::abort();
      if (shown.size() > nameshow + 64) std::abort();
    }
  }
  return 0;
}
