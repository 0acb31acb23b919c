#include "cpu.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

/* Each run in a fresh process (the answer is taken once per run): the
 * switch's values that force the scalar paths, and those that do not. */
TEST(Cpu, TheSwitchForcesTheScalarPaths) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const bool has =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  struct {
    const char* value;  // nullptr: unset
    bool avx2;
  } cases[] = {
      {nullptr, has}, {"", has}, {"0", has}, {"1", false}, {"yes", false}};
  for (auto& c : cases) {
    EXPECT_EXIT(
        {
          if (c.value)
            setenv(scalar_env, c.value, 1);
          else
            unsetenv(scalar_env);
          std::exit(useavx2() ? 10 : 20);
        },
        testing::ExitedWithCode(c.avx2 ? 10 : 20), "")
        << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
