// Any bytes as a csv map file.
#include "wordforms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzform("map.csv", readcsv, writecsv, true, data, size);
  return 0;
}
