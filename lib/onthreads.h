// Work shared among threads: how many processors the run may use, a loop
// whose turns the threads take, and standard error silenced while threads
// read maps whose messages must come out in order.
#ifndef LIB_ONTHREADS_H
#define LIB_ONTHREADS_H

#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

/* The processors this process may run on (at least 1). */
int usablecores();

/* f(k) for k = from..to-1, on up to threads threads (this one among them),
 * each k taken by the next thread free; f must not throw. */
template <class F>
void eachonthreads(long from, long to, int threads, F f) {
  std::atomic<long> next{from};
  auto work = [&]() {
    for (long k; (k = next++) < to;) f(k);
  };
  std::vector<std::thread> pool;
  long want = threads < to - from ? threads : to - from;
  try {
    for (long t = 1; t < want; t++) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // The threads started, and this one, do the work.
  }
  work();
  for (std::thread& t : pool) t.join();
}

/*
 * Standard error made a sink that keeps nothing but a count of the bytes
 * given it, while it lives: maps read ahead on worker threads, where a
 * reader's message would come out of order, are read again in order on the
 * main thread when anything was said, and that read prints every message
 * where it belongs.  The real stream is flushed first, so a signal that
 * ends the run meanwhile loses nothing (errbuf.h), and is put back before
 * anything else is written.  Only while the main thread itself prints
 * nothing.  (glibc lets a program set stderr.)
 */
class quieterr {
 public:
  quieterr();
  ~quieterr();
  quieterr(const quieterr&) = delete;
  quieterr& operator=(const quieterr&) = delete;
  bool on() const { return sink_ != nullptr; }
  /* Whether anything was written on standard error meanwhile. */
  bool said() const { return said_ > 0; }

 private:
  FILE* sink_ = nullptr;
  FILE* real_ = nullptr;
  std::atomic<size_t> said_{0};
};

#endif
