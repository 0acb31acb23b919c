// Work shared among threads.
#include "onthreads.h"

#include <sched.h>

// The affinity mask is asked first because it reflects limits put on this process;
// hardware_concurrency() may answer 0, hence the final 1.
int usablecores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int c = CPU_COUNT(&set);
    if (c > 0) return c;
  }
  unsigned h = std::thread::hardware_concurrency();
  return h ? (int)h : 1;
}

// Reports all n bytes as written, so stdio sees no error on the sink.
static ssize_t drop(void* said, const char*, size_t n) {
  *(std::atomic<size_t>*)said += n;
  return (ssize_t)n;
}

quieterr::quieterr() {
  cookie_io_functions_t io = {nullptr, drop, nullptr, nullptr};
  sink_ = fopencookie(&said_, "w", io);
  if (!sink_) return;
  std::setvbuf(sink_, nullptr, _IONBF, 0);
  std::fflush(stderr);
  real_ = stderr;
  stderr = sink_;
}

quieterr::~quieterr() {
  if (!sink_) return;
  stderr = real_;
  std::fclose(sink_);
}
