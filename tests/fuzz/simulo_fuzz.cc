// The scenario iteration on maps made from the fuzzer's bytes.  With the
// two-valued and three-valued functions, states compare equal, so a run
// that keeps only one to four recent states (finding cycles through its
// hash table and replaying old states) must end exactly as a run that
// keeps them all; any difference aborts.  With the continuous functions
// the run must end with finite values.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fcm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int n = 2 + data[0] % 7;
  fcmparams p;
  p.r = (rule)(data[1] % 3);
  p.q = (squash)((data[1] / 3) % 4);
  p.ring = 1 + data[2] % 4;
  p.spacing = 1 + (data[2] / 4) % 5;
  p.start = (data[3] % 5) * 0.5 - 1;
  p.maxsteps = 300;
  size_t at = 4;
  fcm m;
  m.n = n;
  m.wt.assign((size_t)n * n, 0.0);
  for (size_t k = 0; k < m.wt.size() && at < size; k++)
    m.wt[k] = ((int)(data[at++] % 7) - 3) / 3.0;
  std::vector<clamp> clamps;
  if (at < size && data[at] % 2)
    clamps.push_back({(int)(data[at] / 2) % n, (data[at] % 3) - 1.0});

  fcmresult small = fcmrun(m, p, clamps, nullptr, "f");
  if (p.q == q_bivalent || p.q == q_trivalent) {
    fcmparams all = p;
    all.ring = p.maxsteps + 1;
    fcmresult full = fcmrun(m, all, clamps, nullptr, "f");
    if (small.v != full.v || small.steps != full.steps ||
        small.period != full.period || small.values != full.values)
      std::abort();
  }
  for (double v : small.values)
    if (!std::isfinite(v)) std::abort();
  return 0;
}
