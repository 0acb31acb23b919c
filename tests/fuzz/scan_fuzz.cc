// Any bytes as a run of numbers: the scanner's bulk reader, its one-number
// reader and the formatted-input conversion "%f" must read the same values,
// bit for bit, stop at the same number, and leave the stream at the same
// place.
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzzutil.h"
#include "scan.h"

static bool same(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t most = 4096;
  std::vector<float> want;
  long wantpos;
  {
    FILE* fp = bytestream(data, size);
    float v;
    while (want.size() < most && std::fscanf(fp, "%f", &v) == 1)
      want.push_back(v);
    wantpos = want.size() < most ? -1 : std::ftell(fp);
    std::fclose(fp);
  }
  for (int bulk = 0; bulk < 2; bulk++) {
    FILE* fp = bytestream(data, size);
    std::vector<float> got(most);
    size_t n = 0;
    {
      scanner in(fp);
      if (bulk) {
        n = in.readfloats(got.data(), most);
      } else {
        while (n < most && in.readfloat(&got[n])) n++;
      }
      in.done();
    }
    if (n != want.size()) std::abort();
    for (size_t i = 0; i < n; i++)
      if (!same(got[i], want[i])) std::abort();
    if (wantpos >= 0 && std::ftell(fp) != wantpos) std::abort();
    std::fclose(fp);
  }
  return 0;
}
