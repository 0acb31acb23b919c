// The settings only tests and benchmarks change.
#include "testknobs.h"

testknobs testonly;
