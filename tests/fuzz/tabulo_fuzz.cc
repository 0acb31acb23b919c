// Any bytes as tabulo's standard input, under a layout chosen by the first
// byte.  A run ends with a table or with one of the refusals (status 5 or 6);
// a table's rows are whole lines of seven-character cells, or wider cells
// for distances that do not fit seven columns, never empty (the CSV table
// of -x is only run for memory faults).
#include <cstring>

#include "fuzzutil.h"
#include "mapcache.h"
#include "tabulo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int mode = data[0];
  lowleft = (mode % 3) == 0;
  upright = (mode % 3) == 1;
  full = (mode % 3) == 2;
  diagzero = full || (mode & 4);
  nameflg = mode & 8;
  countflg = mode & 16;
  csvflg = mode & 64;
  debug = (mode & 32) ? 5 : 0;
  FILE* in = bytestream(data + 1, size - 1);
  FILE* out = std::tmpfile();
  int status = outcome([&] { tabulate(in, out); });
  std::fclose(in);
  if (status != -1 && status != 6 && status != 5) std::abort();
  if (status == -1 && !nameflg && !countflg && !csvflg) {
    std::rewind(out);
    char line[1 << 16];
    while (std::fgets(line, sizeof line, out)) {
      size_t n = std::strlen(line);
      if (n < 8 || line[n - 1] != '\n') std::abort();
    }
  }
  std::fclose(out);
  return 0;
}
