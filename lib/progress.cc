// The progress line of long work, on a terminal.
#include "progress.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <ctime>

#include "testknobs.h"

long long progresscheck = LLONG_MAX;

namespace {

struct progressstate {
  bool on = false;
  bool shown = false;  // the line is on the terminal now
  bool drawnonce = false;
  const char* what = "";
  long long total = 0;
  double start = 0, drawn = 0;
  FILE* realerr = nullptr;  // standard error while the line may show
  FILE* stream = nullptr;   // what stderr is meanwhile
};
progressstate ps;

double now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

void writeall(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(2, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= (size_t)w;
  }
}

const char erase[] = "\r\x1b[K";

void unshow() {
  if (!ps.shown) return;
  writeall(erase, sizeof erase - 1);
  ps.shown = false;
}

/* The stream standard error is while the line may show: whatever the tool
 * writes goes out at once, after the line is erased. */
ssize_t errwrite(void*, const char* buf, size_t n) {
  unshow();
  writeall(buf, n);
  return (ssize_t)n;
}

std::string grouped(long long v) {
  std::string d = std::to_string(v < 0 ? -v : v), out;
  for (size_t i = 0; i < d.size(); i++) {
    if (i && (d.size() - i) % 3 == 0) out += ',';
    out += d[i];
  }
  return v < 0 ? "-" + out : out;
}

}  // namespace

std::string progresstext(const char* what, long long done, long long total,
                         double seconds) {
  long long pct = total > 0 ? (long long)((double)done * 100.0 / total) : 100;
  if (pct > 100) pct = 100;
  std::string s = std::string(what) + " " + grouped(done) + " of " +
                  grouped(total) + " (" + std::to_string(pct) + " %)";
  if (done > 0 && done < total && seconds > 0) {
    long long left =
        (long long)(seconds * (double)(total - done) / (double)done + 0.5);
    char buf[64];
    if (left < 60)
      std::snprintf(buf, sizeof buf, ", about %lld s left", left);
    else if (left < 3600)
      std::snprintf(buf, sizeof buf, ", about %lld min %lld s left", left / 60,
                    left % 60);
    else
      std::snprintf(buf, sizeof buf, ", about %lld h %lld min left",
                    left / 3600, left % 3600 / 60);
    s += buf;
  }
  return s;
}

void progressstart(const char* what, long long total) {
  progressend();
  if (!isatty(2)) return;
  /* A terminal that cannot move back along its line (TERM=dumb, as in an
   * editor's shell buffer) would show every drawing and its escapes. */
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0) return;
  cookie_io_functions_t io = {nullptr, errwrite, nullptr, nullptr};
  FILE* fp = fopencookie(nullptr, "w", io);
  if (!fp) return;
  std::setvbuf(fp, nullptr, _IONBF, 0);
  std::fflush(stderr);
  ps.realerr = stderr;
  ps.stream = fp;
  stderr = fp;
  ps.on = true;
  ps.shown = ps.drawnonce = false;
  ps.what = what;
  ps.total = total;
  ps.start = ps.drawn = now();
  progresscheck = 0;
}

void progresstick(long long done) {
  if (!ps.on) {
    progresscheck = LLONG_MAX;
    return;
  }
  double t = now(), spent = t - ps.start;
  /* The next look at the clock about 20 ms of work later at the rate so
   * far (half a gap where the gap is shorter). */
  double rate = spent > 0 ? (double)done / spent : 0;
  double look =
      testonly.progressgap / 2 < 0.02 ? testonly.progressgap / 2 : 0.02;
  long long step = (long long)(rate * look);
  progresscheck = done + (step > 0 ? step : 1);
  if (spent < testonly.progressdelay) return;
  if (ps.drawnonce && t - ps.drawn < testonly.progressgap) return;
  std::string line =
      "\r" + progresstext(ps.what, done, ps.total, spent) + "\x1b[K";
  writeall(line.data(), line.size());
  ps.shown = ps.drawnonce = true;
  ps.drawn = t;
}

void progressend() {
  progresscheck = LLONG_MAX;
  if (!ps.on) return;
  ps.on = false;
  std::fflush(stderr);
  unshow();
  stderr = ps.realerr;
  std::fclose(ps.stream);
  ps.stream = ps.realerr = nullptr;
}
