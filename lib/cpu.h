// Which vector instructions the fast paths may use: one check of the
// processor for the whole suite, and a switch that turns them off.
#ifndef LIB_CPU_H
#define LIB_CPU_H

/* The environment variable that forces the scalar paths: set to anything
 * but "" or "0", the readers and kernels behave as on a processor without
 * AVX2, so that those paths are tested on machines that have it. */
const char* const scalar_env = "CAUSALMAPS_SCALAR";

/* True when the processor has AVX2 (and POPCNT, which every AVX2 processor
 * has) and scalar_env does not say no.  Both are looked at once, on the
 * first call; the answer holds for the rest of the run. */
bool useavx2();

#endif
