// The processor check of the fast paths.
#include "cpu.h"

#include <cstdlib>
#include <cstring>

static bool avx2wanted() {
  const char* no = std::getenv(scalar_env);
  // Unset, empty and exactly "0" let the check go on; other values, "00" or "no" among them, force
  // the scalar paths.
  if (no && *no && std::strcmp(no, "0") != 0) return false;
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

bool useavx2() {
  static const bool yes = avx2wanted();
  return yes;
}
