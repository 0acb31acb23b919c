// Any bytes as an edge list of maps.
#include "wordforms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzform("maps.edges", readedges, writeedges, false, data, size);
  return 0;
}
