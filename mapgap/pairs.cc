// The pair loop of list mode, on one thread or several.
#include "pairs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif
#include <unistd.h>
#include <stdio.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "defaults.h"
#include "drkernel.h"
#include "mapcache.h"
#include "maprun.h"
#include "numtext.h"
#include "onthreads.h"
#include "progress.h"
#include "testknobs.h"

/* A decimal number of at most nine digits at *s, with nothing before it. */
static bool partnum(const char** s, int* v) {
  unsigned long long x;
  const char* p = readdigits(*s, 999999999, &x);
  if (!p) return false;
  *v = (int)x;
  *s = p;
  return true;
}

bool readpart(const char* arg, int* part, int* parts) {
  int k, n;
  if (!partnum(&arg, &k) || *arg++ != '/' || !partnum(&arg, &n) || *arg)
    return false;
  if (k < 1 || k > n) return false;
  *part = k;
  *parts = n;
  return true;
}

void partrows(long n, int part, int parts, long* from, long* to) {
  // Row i begins at pair S(i) = i (n - 1) - i (i - 1) / 2 of the n (n - 1) / 2;
  // part k starts at the first row whose S(i) reaches (k - 1) / parts of
  // them and ends where part k + 1 starts.
  typedef __int128 big;
  big total = (big)n * (n - 1) / 2;
  auto start = [&](int k) -> long {
    if (k <= 0 || n < 2) return 0;
    if (k >= parts) return n < 1 ? 0 : n - 1;
    long lo = 0, hi = n - 1;  // the least i with S(i) * parts >= total * k
    while (lo < hi) {
      long i = lo + (hi - lo) / 2;
      big s = (big)i * (n - 1) - (big)i * (i - 1) / 2;
      if (s * parts >= total * k)
        hi = i;
      else
        lo = i + 1;
    }
    return lo;
  };
  *from = start(part - 1);
  *to = start(part);
}

long long possibleopens(long n, int part, int parts) {
  long from, to;
  partrows(n, part, parts, &from, &to);
  long long opens = 0;
  for (long i = from; i < to; i++) opens += 1 + (n - 1 - i);
  return opens;
}

void drtext(std::string* out, const char* id1, const char* id2, float r) {
  // Made in a buffer and appended at once: one line a pair, and seven
  // appends, each checking its room, cost more than the pair itself for
  // small maps.  (An id longer than the readers take goes the long way.)
  size_t l1 = std::strlen(id1), l2 = std::strlen(id2);
  char buf[4 * idmax + 80];
  bool fits = l1 + l2 <= 4 * idmax;
  std::string big;
  char* line = buf;
  if (!fits) {
    big.resize(l1 + l2 + 80);
    line = &big[0];
  }
  char* p = line;
  std::memcpy(p, "DR(", 3);
  p += 3;
  std::memcpy(p, id1, l1);
  p += l1;
  std::memcpy(p, ", ", 2);
  p += 2;
  std::memcpy(p, id2, l2);
  p += l2;
  std::memcpy(p, ") = ", 4);
  p += 4;
  p = drnumber(p, r);
  *p++ = '\n';
  out->append(line, (size_t)(p - line));
}

/* "00" to "99". */
struct twodigits {
  char text[100][2];
};
constexpr twodigits maketwodigits() {
  twodigits t{};
  for (int v = 0; v < 100; v++) {
    t.text[v][0] = (char)('0' + v / 10);
    t.text[v][1] = (char)('0' + v % 10);
  }
  return t;
}
static constexpr twodigits digitpairs = maketwodigits();

/* drnumber in line: called once a pair. */
static inline char* number4(char* p, float r) {
  // The usual value, 0 to 9.9999 with no sign: r * 10^4 is exact in a
  // double (fixedfmt says why), and converting it to an integer rounds in
  // the current rounding mode, as nearbyint does there (ties to even, as
  // the formatted output rounds an exact tie).  cvtsd2si is that
  // conversion in one instruction, without nearbyint's call.
  double d = r;
  if (!std::signbit(d) && d < 10) {
#if defined(__x86_64__)
    long long u = _mm_cvtsd_si64(_mm_set_sd(d * 1e4));
#else
    long long u = (long long)std::nearbyint(d * 1e4);
#endif
    if (u < 100000) {
      int frac = (int)(u % 10000);
      p[0] = (char)('0' + u / 10000);
      p[1] = '.';
      std::memcpy(p + 2, digitpairs.text[frac / 100], 2);
      std::memcpy(p + 4, digitpairs.text[frac % 100], 2);
      return p + 6;
    }
  }
  return p + fixedfmt(p, 64, r, 0, 4);
}

char* drnumber(char* p, float r) { return number4(p, r); }

/* Whether a cell of the row of n cells has |x| above the float whose bits
 * are tb, NaN left out: the bits of |x| compared as integers. */
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
// (Not under ThreadSanitizer, whose instrumented resolver of the clones
// would run before its runtime is up.)
__attribute__((target_clones("avx2", "default")))
#endif
static bool
beyond(const float* row, int n, uint32_t tb) {
  uint32_t over = 0;
  for (int j = 0; j < n; j++) {
    uint32_t b;
    std::memcpy(&b, row + j, sizeof b);
    b &= 0x7fffffffu;
    over |= (uint32_t)(b > tb) & (uint32_t)(b <= 0x7f800000u);
  }
  return over != 0;
}

void scaletext(std::string* out, const maprec* m, const drparams* par) {
  if (!m->cell.p) return;
  // Every map is looked at, and few hold such a value: one pass without a
  // branch tells, and only then is the value looked for.  The pass compares
  // the bits of |x| as integers, which order as the values do (NaN above
  // infinity, and left out), with those of the largest float not above
  // beta: |x| > beta just where |x| is above that float.
  const double beta = par->beta;
  float top = (float)beta;
  if ((double)top > beta) top = std::nextafter(top, 0.0f);
  uint32_t tb;
  std::memcpy(&tb, &top, sizeof tb);
  bool over = false;
  for (int i = 1; i <= m->size && !over; i++)
    over = beyond(m->cell.row(i), m->size, tb);
  if (!over) return;
  float worst = 0;
  for (int i = 1; i <= m->size; i++) {
    const float* r = m->cell.row(i);
    for (int j = 1; j <= m->size; j++)
      if (std::fabs(r[j - 1]) > std::fabs(worst) && (j != i || !par->alpha))
        worst = r[j - 1];
  }
  if (!((double)std::fabs(worst) > beta)) return;
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "Map %s holds an influence of %g, beyond -B %d: its "
                "distances to other maps may exceed 1\n",
                m->id, (double)worst, par->beta);
  out->append(buf);
}

namespace {

/*
 * The packed form of the maps the cache holds, by cache slot.  A slot's
 * map changes only in a getmap that opens a file and hands out the new map,
 * so an entry is good while its map is the one the slot hands out and no
 * opening has handed it out anew.
 */
class packtable {
 public:
  explicit packtable(const drparams* par) : par_(par) {}
  /* m's packed form, or null; opened says that getmap read m just now,
   * want whether to pack m if it is not packed yet. */
  const drpacked* get(const maprec* m, bool opened, bool want) {
    entry& e = table_[m->slot];
    if (opened || e.map != m) {
      e.map = m;
      e.packed.reset();
      e.tried = false;
    }
    if (want && !e.tried) {
      e.packed = drpack(m, par_);
      e.tried = true;
    }
    return e.packed.get();
  }

 private:
  struct entry {
    const maprec* map = nullptr;
    drpackptr packed;
    bool tried = false;  // packed, or found not to pack
  };
  const drparams* par_;
  std::unordered_map<const cacheslot*, entry> table_;
};

/* The entries the loop asked for, and those of them that could not be
 * read. */
struct reads {
  std::vector<char> tried, unread, told;
  const drparams* par;
  std::string say;
  reads(size_t n, const drparams* p) : tried(n), unread(n), told(n), par(p) {}
  maprec* fetch(const namelist& nm, long k) {
    tried[k] = 1;
    maprec* m = listmap(nm, (size_t)k);
    if (!m) {
      unread[k] = 1;
    } else if (!told[k]) {
      // A map read again (a cache smaller than the list) is not told of
      // again.
      told[k] = 1;
      say.clear();
      scaletext(&say, m, par);
      if (!say.empty()) std::fputs(say.c_str(), stderr);
    }
    return m;
  }
};

/* Writes text on a stream as it stands. */
void put(FILE* fp, const char* s, size_t n) {
  if (n) std::fwrite(s, 1, n, fp);
}

/* One row of the pair loop as the definition has it, on this thread. */
void row(const namelist& nm, long i, const drparams* par, packtable& packs,
         std::string& line, reads& rd) {
  long n = (long)nm.size();
  int before = opencount;
  maprec* a = rd.fetch(nm, i);
  if (!a) return;
  // The first map of a row serves the whole row: worth packing.
  const drpacked* pa = packs.get(a, opencount != before, true);
  for (long j = i + 1; j < n; j++) {
    before = opencount;
    maprec* b = rd.fetch(nm, j);
    if (!b) continue;
    // A map that was in the cache already is likely to stay: pack it.
    bool opened = opencount != before;
    const drpacked* pb = packs.get(b, opened, !opened);
    float r = drpair(a, pa, b, pb, par, nullptr);
    line.clear();
    drtext(&line, a->id, b->id, r);
    put(stdout, line.data(), line.size());
    freemap(b, KEEP);
  }
  freemap(a, RELEASE);
}

/*
 * The pairs of a band of rows i0..i1-1 with the columns j0..j1-1 (those
 * with j > i), computed on some thread.  A band's chunks cover its columns
 * one after the other, so that its pairs of one row, taken from each chunk
 * in turn, come in the defined order.
 */
struct chunk {
  long band, i0, i1, j0, j1;
  std::string out, err;        // the DR lines and diagnostics, row by row
  std::vector<size_t> rowout;  // where each row's lines end in out
  std::vector<size_t> rowerr;  // and in err
  std::vector<std::pair<size_t, size_t>>
      marks;                    // with debug 2: each pair's ends
  std::vector<size_t> rowmark;  // where each row's pairs end in marks
  bool done = false;
  int status = -1;     // a status the work ended with, or -1
  bool nomem = false;  // the work ran out of memory
};

/* The pairs of rows a..b-1 of n maps (row i pairs map i with each later
 * one), for the progress line. */
static long long rowpairs(long n, long a, long b) {
  long long k = b - a;
  return k * (n - 1) - ((long long)a + b - 1) * k / 2;
}

/* Whether two streams write to files apart: neither a terminal, and not
 * the same file (2>&1, or both to one pipe), where the order between the
 * two would show. */
static bool apart(FILE* a, FILE* b) {
  int fa = fileno(a), fb = fileno(b);
  if (fa < 0 || fb < 0 || isatty(fa) || isatty(fb)) return false;
  struct stat sa, sb;
  if (fstat(fa, &sa) != 0 || fstat(fb, &sb) != 0) return false;
  return sa.st_dev != sb.st_dev || sa.st_ino != sb.st_ino;
}

/* The pieces written on fd in turn, as many at a time as writev takes.  A
 * failed write drops the rest, as a stream does that cannot write. */
static void writeall(int fd, std::vector<iovec>& v) {
  const size_t most = 512;  // within any system's IOV_MAX
  size_t at = 0;
  while (at < v.size()) {
    size_t n = v.size() - at < most ? v.size() - at : most;
    ssize_t w = writev(fd, &v[at], (int)n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    size_t left = (size_t)w;
    while (at < v.size() && left >= v[at].iov_len) left -= v[at++].iov_len;
    if (left) {
      v[at].iov_base = (char*)v[at].iov_base + left;
      v[at].iov_len -= left;
    }
  }
}

/*
 * The DR lines of a run's pairs, made from each map's "DR(id, " and
 * "id) = " laid out once in slots of one size: a line is then two copies
 * of that fixed size, each taking the next where the text ends, and the
 * number.  The same bytes as drtext.
 */
struct linetexts {
  size_t slot = 32;  // a multiple of 32 that holds the longest text
  std::vector<char> heads, tails;
  std::vector<size_t> headlen, taillen;
  void make(const std::vector<maprec*>& maps, long from) {
    size_t n = maps.size(), most = 0;
    for (size_t k = (size_t)from; k < n; k++)
      if (maps[k]) {
        size_t l = std::strlen(maps[k]->id);
        if (l > most) most = l;
      }
    slot = (most + 5 + 31) / 32 * 32;
    heads.assign(n * slot, 0);
    tails.assign(n * slot, 0);
    headlen.assign(n, 0);
    taillen.assign(n, 0);
    for (size_t k = (size_t)from; k < n; k++) {
      if (!maps[k]) continue;
      size_t l = std::strlen(maps[k]->id);
      char* h = &heads[k * slot];
      std::memcpy(h, "DR(", 3);
      std::memcpy(h + 3, maps[k]->id, l);
      std::memcpy(h + 3 + l, ", ", 2);
      headlen[k] = l + 5;
      char* t = &tails[k * slot];
      std::memcpy(t, maps[k]->id, l);
      std::memcpy(t + l, ") = ", 4);
      taillen[k] = l + 4;
    }
  }
  /* The room a line may take, with what the copies write past it. */
  size_t room() const { return 2 * slot + 72; }
  /* The line of pair (i, j) at p; gives its end. */
  char* line(char* p, long i, long j, float r) const {
    if (slot == 32) {
      std::memcpy(p, &heads[(size_t)i * 32], 32);
      p += headlen[i];
      std::memcpy(p, &tails[(size_t)j * 32], 32);
      p += taillen[j];
    } else {
      std::memcpy(p, &heads[(size_t)i * slot], slot);
      p += headlen[i];
      std::memcpy(p, &tails[(size_t)j * slot], slot);
      p += taillen[j];
    }
    p = number4(p, r);
    *p++ = '\n';
    return p;
  }
};

/*
 * The rows from..to-1 on threads, when the cache holds every map they need
 * (maps[j] for entries j > from): the pairs go in chunks to the threads,
 * and this thread prints the lines of each band of rows, in order, once
 * all its chunks are done.  Nothing here touches the cache or any other
 * shared state but the chunks, under the lock.
 */
class parallelrun {
 public:
  parallelrun(const namelist& nm, const drparams* par,
              const std::vector<maprec*>& maps,
              const std::vector<const drpacked*>& packed, long from, long to,
              int threads, long base, bool kernelonly)
      : nm_(nm),
        par_(par),
        maps_(maps),
        packed_(packed),
        from_(from),
        to_(to),
        threads_(threads),
        base_(base),
        kernelonly_(kernelonly && drpairsfit(par)) {}

  ~parallelrun() { stop(); }

  void run() {
    long n = (long)nm_.size();
    long bandrows = testonly.pairgeom.bandrows,
         chunkcols = testonly.pairgeom.chunkcols;
    if (debug >= 2) {
      bandrows = bandrows > mg_textrowdiv ? bandrows / mg_textrowdiv : 1;
      chunkcols = chunkcols > mg_textcoldiv ? chunkcols / mg_textcoldiv : 1;
    }
    long maxper = 1;
    for (long i0 = from_, band = 0; i0 < to_; i0 += bandrows, band++) {
      long i1 = i0 + bandrows < to_ ? i0 + bandrows : to_;
      bandstart_.push_back(chunks_.size());
      for (long j0 = i0 + 1; j0 < n; j0 += chunkcols) {
        chunk c;
        c.band = band;
        c.i0 = i0;
        c.i1 = i1;
        c.j0 = j0;
        c.j1 = j0 + chunkcols < n ? j0 + chunkcols : n;
        chunks_.push_back(std::move(c));
      }
      long per = (long)(chunks_.size() - bandstart_.back());
      if (per > maxper) maxper = per;
    }
    bandstart_.push_back(chunks_.size());
    // More threads than chunks would only wait; and a -j beyond what the
    // system lets the process start runs on the threads it could start.
    if ((size_t)threads_ > chunks_.size()) threads_ = (int)chunks_.size();
    // Chunks in work or done but not printed: enough for every thread, and
    // for the band being printed and the next one.
    window_ = (size_t)(threads_ * 4 > 2 * maxper ? threads_ * 4 : 2 * maxper);
    apart_ = debug >= 2 && apart(stdout, stderr);
    if (debug < 2) texts_.make(maps_, from_);
    if (threads_ > 1) spawn([this]() { work(); });
    if (pool_.empty()) threads_ = 1;
    for (size_t band = 0; band + 1 < bandstart_.size(); band++) {
      size_t first = bandstart_[band], last = bandstart_[band + 1];
      if (threads_ <= 1)  // all on this thread, band by band
        for (size_t k = first; k < last; k++) {
          reuse(chunks_[k]);
          chunks_[k].done = (compute(chunks_[k]), true);
        }
      {
        std::unique_lock<std::mutex> l(lock_);
        doneflag_.wait(l, [&]() {
          for (size_t k = first; k < last; k++)
            if (!chunks_[k].done) return false;
          return true;
        });
      }
      emitband(first, last);
      long i1 = from_ + (long)(band + 1) * bandrows;
      progressat(rowpairs(n, base_, i1 < to_ ? i1 : to_));
      int status = -1;
      bool nomem = false;
      for (size_t k = first; k < last; k++) {
        if (status < 0 && !nomem) {
          status = chunks_[k].status;
          nomem = chunks_[k].nomem;
        }
      }
      {
        std::lock_guard<std::mutex> l(lock_);
        for (size_t k = first; k < last; k++) release(chunks_[k]);
        written_ = last;
      }
      room_.notify_all();
      if (nomem) throw std::bad_alloc();
      if (status >= 0) leave(status);
    }
    join();
  }

 private:
  const namelist& nm_;
  const drparams* par_;
  const std::vector<maprec*>& maps_;
  const std::vector<const drpacked*>& packed_;  // the maps packed, or null
  long from_, to_;
  int threads_;
  long base_;  // the first row of the whole loop, for the progress line
  bool kernelonly_;  // every pair takes the kernel: drpairs serves
  linetexts texts_;  // the lines' texts, without diagnostics
  std::vector<chunk> chunks_;
  std::vector<size_t> bandstart_;  // each band's first chunk, and the end
  std::vector<std::thread> pool_;
  std::mutex lock_;
  std::condition_variable doneflag_, room_;
  size_t next_ = 0, written_ = 0, window_ = 0;
  bool stopping_ = false;
  std::string lines_;        // lines gathered for one write (emitband)
  bool apart_ = false;       // standard output and error are files apart
  std::vector<iovec> errs_;  // a band's diagnostics, for one write
  // The texts of chunks printed, kept for later chunks (under the lock):
  // with -v a chunk's text is megabytes, which the allocator would map
  // afresh for each chunk (its pages touched anew) and unmap on this
  // thread, where the printing waits.
  std::vector<std::string> spare_;

  /* A printed chunk's memory let go; its texts kept for later chunks
   * (under the lock). */
  void release(chunk& c) {
    for (std::string* s : {&c.out, &c.err})
      if (s->capacity() > 0 && spare_.size() < window_ * 2) {
        spare_.push_back(std::move(*s));
        spare_.back().clear();
      }
    std::string().swap(c.out);
    std::string().swap(c.err);
    std::vector<size_t>().swap(c.rowout);
    std::vector<size_t>().swap(c.rowerr);
    std::vector<std::pair<size_t, size_t>>().swap(c.marks);
    std::vector<size_t>().swap(c.rowmark);
  }

  template <class F>
  void spawn(F f) {
    try {
      for (int t = 0; t < threads_; t++) pool_.emplace_back(f);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones started do the work.
    }
  }
  void join() {
    for (std::thread& t : pool_) t.join();
    pool_.clear();
  }
  void stop() {
    {
      std::lock_guard<std::mutex> l(lock_);
      stopping_ = true;
    }
    room_.notify_all();
    join();
  }

  void work() {
    for (;;) {
      size_t k;
      {
        std::unique_lock<std::mutex> l(lock_);
        room_.wait(l, [&]() {
          return stopping_ || next_ >= chunks_.size() ||
                 next_ < written_ + window_;
        });
        if (stopping_ || next_ >= chunks_.size()) return;
        k = next_++;
        reuse(chunks_[k]);
      }
      chunk& c = chunks_[k];
      compute(c);
      {
        std::lock_guard<std::mutex> l(lock_);
        c.done = true;
      }
      doneflag_.notify_one();
    }
  }

  /* Texts of printed chunks given to a chunk about to be computed (under
   * the lock): the larger one for the diagnostics. */
  void reuse(chunk& c) {
    if (spare_.empty()) return;
    if (debug >= 2) {
      c.err = std::move(spare_.back());
      spare_.pop_back();
      if (spare_.empty()) return;
    }
    c.out = std::move(spare_.back());
    spare_.pop_back();
  }

  /* The chunk's pairs a few columns at a time against all its rows, then
   * their lines in the defined order; with diagnostics, row by row. */
  void compute(chunk& c) {
    long rows = c.i1 - c.i0, cols = c.j1 - c.j0;
    const long tilecols = testonly.pairgeom.tilecols;
    try {
      if (debug >= 2) {
        // The diagnostics are most of the work: each pair's straight into
        // the chunk's text, row by row, with no copy kept for the order.
        long pairs = 0;
        for (long i = c.i0; i < c.i1; i++)
          pairs += c.j1 - (c.j0 > i + 1 ? c.j0 : i + 1);
        c.marks.reserve((size_t)pairs);
        for (long i = c.i0; i < c.i1; i++) {
          for (long j = c.j0 > i + 1 ? c.j0 : i + 1; j < c.j1; j++) {
            float r = drpair(maps_[i], packed_[i], maps_[j], packed_[j], par_,
                             &c.err);
            drtext(&c.out, maps_[i]->id, maps_[j]->id, r);
            c.marks.push_back({c.err.size(), c.out.size()});
          }
          endrow(c);
          // The text of the chunk is megabytes: made room for at once, as
          // far as the first row tells, not copied over as it grows.
          size_t done = c.marks.size();
          if (i == c.i0 && done > 0) {
            c.err.reserve(c.err.size() / done * (size_t)pairs * 9 / 8 + 4096);
            c.out.reserve(c.out.size() / done * (size_t)pairs * 9 / 8 + 256);
          }
        }
        return;
      }
      std::vector<float> r((size_t)(rows * cols));
      for (long t0 = c.j0; t0 < c.j1; t0 += tilecols) {
        long t1 = t0 + tilecols < c.j1 ? t0 + tilecols : c.j1;
        for (long i = c.i0; i < c.i1; i++) {
          long j0 = t0 > i + 1 ? t0 : i + 1;
          if (j0 >= t1) continue;
          size_t at = (size_t)((i - c.i0) * cols + (j0 - c.j0));
          // The tile's maps come into the caches with its first row, and
          // where they fit stay there for the rest (drpairs).
          if (kernelonly_)
            drpairs(packed_[i], &packed_[j0], t1 - j0, par_, i == c.i0,
                    &r[at]);
          else
            for (long j = j0; j < t1; j++)
              r[at + (j - j0)] = drpair(maps_[i], packed_[i], maps_[j],
                                        packed_[j], par_, nullptr);
        }
      }
      // Each row's lines made in a buffer and appended at once.
      std::vector<char> text((size_t)cols * texts_.room());
      for (long i = c.i0; i < c.i1; i++) {
        long j0 = c.j0 > i + 1 ? c.j0 : i + 1;
        char* p = text.data();
        for (long j = j0; j < c.j1; j++)
          p = texts_.line(p, i, j, r[(size_t)((i - c.i0) * cols + (j - c.j0))]);
        c.out.append(text.data(), (size_t)(p - text.data()));
        endrow(c);
      }
    } catch (const leaving& l) {
      c.status = l.status;
    } catch (const std::bad_alloc&) {
      c.nomem = true;
    }
  }
  static void endrow(chunk& c) {
    c.rowout.push_back(c.out.size());
    c.rowerr.push_back(c.err.size());
    c.rowmark.push_back(c.marks.size());
  }

  /* The band's lines: row by row, each row's pairs from each chunk in
   * turn, and with debug 2 each pair's diagnostics before its DR line.  A
   * chunk that failed prints what it finished, and the band stops there.
   * Lines with nothing on standard error between them are gathered and
   * written in large pieces, which a stream writes through at once: a few
   * system calls for a band, where its buffer would make one for every
   * few kilobytes. */
  void emitband(size_t first, size_t last) {
    if (apart_) return emitapart(first, last);
    long rows = chunks_[first].i1 - chunks_[first].i0;
    const size_t piece = 1 << 20;
    std::string& lines = lines_;
    auto flush = [&]() {
      put(stdout, lines.data(), lines.size());
      lines.clear();
    };
    for (long r = 0; r < rows; r++)
      for (size_t k = first; k < last; k++) {
        const chunk& c = chunks_[k];
        if ((size_t)r >= c.rowout.size()) {
          flush();
          return;  // the chunk failed before this row
        }
        size_t o0 = r ? c.rowout[r - 1] : 0, e0 = r ? c.rowerr[r - 1] : 0;
        if (c.marks.empty() && c.rowmark.back() == 0 && c.rowerr[r] == e0) {
          lines.append(c.out.data() + o0, c.rowout[r] - o0);
          if (lines.size() >= piece) flush();
          continue;
        }
        flush();
        if (c.marks.empty() && c.rowmark.back() == 0) {
          put(stderr, c.err.data() + e0, c.rowerr[r] - e0);
          put(stdout, c.out.data() + o0, c.rowout[r] - o0);
          continue;
        }
        size_t m0 = r ? c.rowmark[r - 1] : 0;
        for (size_t m = m0; m < c.rowmark[r]; m++) {
          put(stderr, c.err.data() + e0, c.marks[m].first - e0);
          put(stdout, c.out.data() + o0, c.marks[m].second - o0);
          e0 = c.marks[m].first;
          o0 = c.marks[m].second;
        }
      }
    flush();
  }

  /* The band's lines and diagnostics when the two streams go to files of
   * their own: each stream's text in its order, written in a few large
   * pieces, the diagnostics straight from the chunks (megabytes with -v,
   * which through the stream's buffer would be copied once more, on the
   * thread that everything waits for).  Which stream gets a row first
   * cannot show in two files. */
  void emitapart(size_t first, size_t last) {
    long rows = chunks_[first].i1 - chunks_[first].i0;
    std::string& lines = lines_;
    errs_.clear();
    bool cut = false;
    for (long r = 0; r < rows && !cut; r++)
      for (size_t k = first; k < last; k++) {
        const chunk& c = chunks_[k];
        if ((size_t)r >= c.rowout.size()) {
          cut = true;  // the chunk failed before this row
          break;
        }
        size_t o0 = r ? c.rowout[r - 1] : 0, e0 = r ? c.rowerr[r - 1] : 0;
        if (c.rowerr[r] > e0)
          errs_.push_back({(void*)(c.err.data() + e0), c.rowerr[r] - e0});
        lines.append(c.out.data() + o0, c.rowout[r] - o0);
      }
    std::fflush(stderr);
    writeall(fileno(stderr), errs_);
    put(stdout, lines.data(), lines.size());
    lines.clear();
  }
};

/*
 * The maps of entries from..n-1, each read once from its file, packed and
 * checked against the scale, on threads: what the first row of the pair
 * loop does with them through a cache that holds them all, but for the
 * messages.  The maps belong to this record.
 */
struct firstreads {
  std::vector<mapptr> maps;
  std::vector<drpackptr> packed;
  std::vector<std::string> say;  // each map's scale warning, or empty
  std::vector<char> dropped;     // its matrix released (see readone)
  bool all = false;              // every map came, without a message
  std::vector<int> place, nodeof;  // the pool's tables, when used (topool)
};

/*
 * Entry k read, packed and checked.  While every map packs, and every pair
 * of packed maps takes the kernel, the maps' own matrices serve nothing:
 * they are released as the maps come, so that a list whose maps all stay
 * in memory needs about a fifth of the room; blockrun gives them back from
 * the packed forms when a pair of maps could leave the kernel.
 */
void readone(const namelist& nm, long k, const drparams* par, firstreads& fr,
             std::atomic<bool>& failed) {
  if (!nm.usable((size_t)k)) {
    failed = true;
    return;
  }
  const char* name = nm[(size_t)k];
  // Only a plain file can be read again the same: a pipe, a FIFO or a
  // terminal read here would be gone for the run in order that a missing
  // map sends the list to.  (Opening a FIFO would also wait for a writer.)
  struct stat st;
  if (stat(name, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    failed = true;  // (an empty map says so in the run in order)
    return;
  }
  // The file read whole with one read and parsed from memory: a stream
  // on the file would add a status call, a second read for its end and a
  // seek back when the reader is done, and those calls cost more than
  // reading a small map.  A regular file that gives less than was asked
  // has ended; one that grew since it was looked at is read on.
  std::vector<char> text((size_t)st.st_size + 1);
  size_t got = 0;
  {
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      failed = true;
      return;
    }
    bool bad = false;
    for (;;) {
      ssize_t r = read(fd, text.data() + got, text.size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) bad = true;
      if (r <= 0) break;
      got += (size_t)r;
      if (got < text.size()) break;
      text.resize(text.size() * 2);
    }
    // (A failed read or close is told of by the run in order.)
    if (close(fd) != 0 || bad || got == 0) {
      failed = true;
      return;
    }
  }
  FILE* fp = fmemopen(text.data(), got, "r");
  if (!fp) {
    failed = true;
    return;
  }
  maprec* m;
  bool ioerr;
  {
    closer guard{fp};
    m = readnamed(fp, name, &ioerr);
  }
  if (!m) {
    failed = true;
    return;
  }
  fr.maps[k].reset(m);
  fr.packed[k] = drpack(m, par);
  scaletext(&fr.say[k], m, par);
  if (fr.packed[k] && drkernelalways(fr.packed[k].get(), par)) {
    free_matrix(m->cell, 1, m->size, 1, m->size);
    m->cell.p = nullptr;
    fr.dropped[k] = 1;
  }
}

/* Reads entries from..n-1 on up to threads threads; all says whether every
 * one came without a word.  Nothing is printed. */
void readall(const namelist& nm, long from, const drparams* par, int threads,
             firstreads& fr) {
  long n = (long)nm.size();
  fr.maps.resize((size_t)n);
  fr.packed.resize((size_t)n);
  fr.say.assign((size_t)n, std::string());
  fr.dropped.assign((size_t)n, 0);
  quieterr quiet;
  if (!quiet.on()) return;
  std::atomic<bool> failed{false};
  eachonthreads(from, n, threads, [&](long k) {
    if (failed) return;
    try {
      readone(nm, k, par, fr, failed);
    } catch (const leaving&) {
      failed = true;
    } catch (const std::bad_alloc&) {
      failed = true;
    }
  });
  // A reader's message, even about a map it gave, is printed in its place
  // only by the run in order.
  fr.all = !failed && !quiet.said();
}

/*
 * Rows over the pool of node numbers the maps from..n-1 use, when that is
 * shorter than their largest number: a study's maps often draw on a few
 * numbers out of many, and a row then holds only the pool's columns.  All
 * or none, so that every pair of packed maps shares one layout; the tables
 * are kept in fr, and packed[] follows fr.packed.
 */
void topool(long from, long n, int threads, const std::vector<maprec*>& maps,
            std::vector<const drpacked*>& packed, firstreads& fr) {
  std::vector<char> used((size_t)drkernmax + 1);
  int top = 0, pool = 0;
  for (long k = from; k < n; k++)
    if (packed[k])
      for (int i = 1; i <= maps[k]->size; i++) {
        int v = maps[k]->nodes[i];
        pool += !used[v];
        used[v] = 1;
        if (v > top) top = v;
      }
  if ((pool + 1 + 31) / 32 >= (top + 1 + 31) / 32) return;
  fr.place.assign((size_t)top + 1, 0);
  fr.nodeof.assign((size_t)pool + 1, 0);
  for (int v = 1, c = 0; v <= top; v++)
    if (used[v]) {
      fr.place[v] = ++c;
      fr.nodeof[c] = v;
    }
  std::vector<drpackptr> moved((size_t)n);
  std::atomic<bool> all{true};
  eachonthreads(from, n, threads, [&](long k) {
    if (!packed[k] || !all) return;
    try {
      moved[k] = drremap(packed[k], fr.place.data(), fr.nodeof.data());
    } catch (const std::bad_alloc&) {
    }
    if (!moved[k]) all = false;
  });
  if (!all) return;
  for (long k = from; k < n; k++)
    if (packed[k]) {
      fr.packed[k] = std::move(moved[k]);
      packed[k] = fr.packed[k].get();
    }
}

/*
 * The rows from..to-1 once every map they need has come (fr), on threads.
 * A map with a warning has it printed where its first fetch would print
 * it, in the first row: that row is then done on this thread.  Counts the
 * openings the first row would have made.
 */
int blockrun(const namelist& nm, const drparams* par, const pairopts& o,
             long from, long to, firstreads& fr) {
  long n = (long)nm.size();
  opencount += (int)(n - from);
  std::vector<maprec*> maps((size_t)n, nullptr);
  std::vector<const drpacked*> packed((size_t)n, nullptr);
  bool kernelonly = true, warned = false;
  for (long k = from; k < n; k++) {
    maps[k] = fr.maps[k].get();
    packed[k] = fr.packed[k].get();
    if (!packed[k] || !drkernelalways(packed[k], par)) kernelonly = false;
    if (!fr.say[k].empty()) warned = true;
  }
  // A pair that leaves the kernel reads the matrices: every one back.
  if (!kernelonly)
    for (long k = from; k < n; k++)
      if (fr.dropped[k]) drunpack(packed[k], maps[k]);
  topool(from, n, o.threads, maps, packed, fr);
  long first = from;
  if (warned) {
    const maprec* a = maps[from];
    std::fputs(fr.say[from].c_str(), stderr);
    std::string line;
    for (long j = from + 1; j < n; j++) {
      std::fputs(fr.say[j].c_str(), stderr);
      float r = drpair(a, packed[from], maps[j], packed[j], par, nullptr);
      line.clear();
      drtext(&line, a->id, maps[j]->id, r);
      put(stdout, line.data(), line.size());
    }
    maps[from] = nullptr;  // its row is done
    first = from + 1;
    progressat(rowpairs(n, from, first));
  }
  testonly.pairblockruns++;
  parallelrun p(nm, par, maps, packed, first, to, o.threads > 1 ? o.threads : 1,
                from, kernelonly);
  p.run();
  return 0;  // every map of the rows came
}

}  // namespace

int pairloop(const namelist& nm, const drparams* par, const pairopts& o) {
  long n = (long)nm.size(), from, to;
  partrows(n, o.part, o.parts, &from, &to);
  if (from >= to) return 0;
  progressguard shown;  // on a terminal only
  progressstart("pairs", rowpairs(n, from, to));
  // The first row fetches every map the part needs, in the defined order.
  // When the cache would hold them all, each is read once, and no later
  // fetch opens a file or prints anything: the maps are read on threads,
  // and the rest can be computed in any order (on threads, and in blocks
  // that stay in the processor's caches) and printed in the defined one.
  // A map that does not come, or comes with a message, sends the whole run
  // the way of the definition, one pair after the other through the cache.
  bool threads = !testonly.pairsinorder && to - from > 1 &&
                 cachesize >= n - from && par->gamma >= 0 && par->gamma <= 2;
  if (threads) {
    firstreads fr;
    readall(nm, from, par, o.threads > 1 ? o.threads : 1, fr);
    if (fr.all) return blockrun(nm, par, o, from, to, fr);
  }
  packtable packs(par);
  reads rd((size_t)n, par);
  std::string line;
  for (long i = from; i < to; i++) {
    row(nm, i, par, packs, line, rd);
    progressat(rowpairs(n, from, i + 1));
  }
  /* A row whose first map fails asks for no other, so when every row's
   * first map failed the entries after the rows were never asked for; each
   * is read once, so that the count is true. */
  for (long k = from; k < n; k++)
    if (!rd.tried[k]) {
      maprec* m = rd.fetch(nm, k);
      if (m) freemap(m, RELEASE);
    }
  int bad = 0;
  for (long k = from; k < n; k++) bad += rd.unread[k];
  return bad;
}
