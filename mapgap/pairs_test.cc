#include "pairs.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frame.h"
#include "mapcache.h"
#include "mapgap.h"

namespace {

TEST(Pairs, PartsFollowEachOtherAndHoldAboutAsManyPairs) {
  for (long n : {2L, 3L, 5L, 10L, 17L, 100L, 1001L})
    for (int parts = 1; parts <= 9; parts++) {
      long total = n * (n - 1) / 2, at = 0, opens = 0;
      for (int k = 1; k <= parts; k++) {
        long from, to;
        partrows(n, k, parts, &from, &to);
        // Each part must start where the one before it stopped. With n = 2 there is a single row,
        // so eight of nine parts are empty and from may equal to.
        EXPECT_EQ(from, at) << n << " " << k << "/" << parts;
        EXPECT_LE(from, to);
        long pairs = 0;
        // Row i pairs entry i with the later ones only: for n = 5 the rows hold 4, 3, 2 and 1
        // pairs, 10 in all.
        for (long i = from; i < to; i++) pairs += n - 1 - i;
        // Rows are whole: a part is off its share by less than a row.
        EXPECT_LT(std::labs(pairs * parts - total), (n - 1) * parts + parts)
            << n << " " << k << "/" << parts;
        opens += possibleopens(n, k, parts);
        at = to;
      }
      EXPECT_EQ(at, n - 1);
      // Row i counts n - i opens: for n = 5 that is 5 + 4 + 3 + 2 = 14, or 7 * 4 / 2.
      EXPECT_EQ(opens, (n + 2) * (n - 1) / 2);
    }
}

struct partcase {
  const char* arg;
  bool ok;
  int k, n;
};

TEST(Pairs, ReadsPartsAsKOverN) {
  const partcase cases[] = {
      {"1/1", true, 1, 1},
      {"3/7", true, 3, 7},
      {"7/7", true, 7, 7},
      {"0/3", false, 0, 0},
      {"4/3", false, 0, 0},
      {"1/0", false, 0, 0},
      {"a/b", false, 0, 0},
      {"1/", false, 0, 0},
      {"/2", false, 0, 0},
      {"1/2x", false, 0, 0},
      {" 1/2", false, 0, 0},
      {"+1/2", false, 0, 0},
      {"1", false, 0, 0},
      {"", false, 0, 0},
      {"1/-2", false, 0, 0},
      {"2/1000000000", false, 0, 0},
      {"999999999/999999999", true, 999999999, 999999999},
  };
  for (const partcase& c : cases) {
    // No valid part gives -5, so a k that still holds it shows that a refused text left it alone.
    int k = -5, n = -5;
    EXPECT_EQ(readpart(c.arg, &k, &n), c.ok) << c.arg;
    if (c.ok) {
      EXPECT_EQ(k, c.k) << c.arg;
      EXPECT_EQ(n, c.n) << c.arg;
    } else {
      EXPECT_EQ(k, -5) << c.arg;
    }
  }
}

TEST(Pairs, DrLinesAsTheFormatWritesThem) {
  // The two tiny values lie next to a rounding half of the fourth decimal, -0.0f must keep its
  // sign, and 1e20f is beyond a 64-bit integer.
  const float values[] = {0.0f,       -0.0f,    0.3f,  1.0f / 3,
                          0.00005f,   0.00015f, -1.0f, 12.5f,
                          123456.78f, 1e20f,    NAN,   -INFINITY};
  for (float v : values) {
    std::string got;
    drtext(&got, "m1", "map-two", v);
    char want[128];
    std::snprintf(want, sizeof want, "DR(%s, %s) = %.4f\n", "m1", "map-two",
                  (double)v);
    EXPECT_EQ(got, want);
  }
}

TEST(Pairs, NumbersOfTheLinesAsTheFormatWritesThem) {
  // drnumber's own way (0 to 9.9999, no sign) and the values around it:
  // every exact tie at the fifth decimal there (the floats m / 32, m odd:
  // ties to even), the floats next to each, the ends of the way (9.99995
  // rounds to 10.0000, which the general way writes), the smallest values,
  // -0, and a million floats drawn from the bits of [0, 12).
  std::vector<float> values = {0.0f,   -0.0f,    1e-45f,   0.00005f, 0.00015f,
                               9.9999f, 9.99995f, 9.99996f, 10.0f,    -1.0f,
                               1.0f,    0.5f,     NAN,      INFINITY, 1e20f,
                               123456.78f};
  for (int m = 1; m < 320; m += 2) values.push_back((float)m / 32);
  std::mt19937 g(31);
  uint32_t top;
  float twelve = 12.0f;
  std::memcpy(&top, &twelve, sizeof top);
  for (int k = 0; k < 1000000; k++) {
    uint32_t b = g() % top;
    float v;
    std::memcpy(&v, &b, sizeof v);
    values.push_back(v);
  }
  size_t n = values.size();
  for (size_t k = 0; k < n; k++) {
    if (k >= 16 && k < 16 + 160) {
      values.push_back(std::nextafter(values[k], 0.0f));
      values.push_back(std::nextafter(values[k], 20.0f));
    }
  }
  long wrong = 0;
  for (float v : values) {
    char got[80], want[80];
    char* end = drnumber(got, v);
    *end = 0;
    std::snprintf(want, sizeof want, "%.4f", (double)v);
    if (std::strcmp(got, want) != 0 && wrong++ < 10)
      ADD_FAILURE() << want << " written " << got;
  }
  EXPECT_EQ(wrong, 0);
}

/* A directory of map files for one test, removed at the end. */
struct mapdir {
  std::string dir;
  mapdir() {
    // mkdtemp overwrites the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/mgXXXXXX";
    dir = mkdtemp(tmpl);
  }
  // Pass a mapdir by reference, as randomlist takes it: a copy's destructor would delete the
  // directory while it is still in use.
  ~mapdir() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0)
      std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    FILE* fp = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), fp);
    std::fclose(fp);
    return path;
  }
};

/* A form-1 (or, with fractions, form-2 like) map file's text. */
std::string maptext(std::mt19937& g, const std::string& id, int pool, int size,
                    bool fractions, int beyond = 0, int spread = 1) {
  std::vector<int> all(pool);
  for (int i = 0; i < pool; i++) all[i] = (i + 1) * spread;
  std::shuffle(all.begin(), all.end(), g);
  if (size > 3 && g() % 5 == 0) all[0] = all[1];  // a repeated node
  std::string t = "Map id: " + id + "\n" + std::to_string(size) + "\n";
  for (int i = 0; i < size; i++)
    t += std::to_string(all[i]) + (i + 1 < size ? " " : "\n");
  for (int i = 0; i < size; i++) {
    for (int j = 0; j < size; j++) {
      int r = (int)(g() % 100);
      int v = r < 55 ? 0 : (int)(g() % 7) - 3;
      char buf[32];
      if (beyond && i == 0 && j == 1)
        std::snprintf(buf, sizeof buf, " %d", beyond);
      else if (fractions && r % 3 == 0)
        std::snprintf(buf, sizeof buf, " %.3f", v + 0.25 * (int)(g() % 4));
      else
        std::snprintf(buf, sizeof buf, " %d", v);
      t += buf;
    }
    t += "\n";
  }
  return t;
}

struct result {
  int status;
  std::string out, err;
};

/* mapgap with these arguments, as its main would run it. */
result runmapgap(std::vector<std::string> args) {
  std::vector<char*> argv;
  args.insert(args.begin(), "mapgap");
  // The pointers lead into the strings of args, so args must not change once this loop has
  // started.
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  result r;
  // Text printed earlier but still buffered would otherwise land in the capture.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.status = runtool(mapgap, (int)args.size(), argv.data());
  std::fflush(stdout);
  std::fflush(stderr);
  r.err = testing::internal::GetCapturedStderr();
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

/* A random list of maps in d: some repeated, some fractional, and, when
 * asked, names that do not open. */
std::string randomlist(std::mt19937& g, mapdir& d, int n, bool missing) {
  std::vector<std::string> files;
  int pool = 5 + (int)(g() % 40);
  for (int k = 0; k < n; k++) {
    std::string name = "m" + std::to_string(k) + ".map";
    int size = 2 + (int)(g() % (pool - 1));
    files.push_back(d.write(
        name, maptext(g, "id" + std::to_string(k), pool, size, g() % 6 == 0)));
  }
  std::string list;
  for (int k = 0; k < n; k++) {
    // The bad name is an extra entry at index n / 2, counted from 0, so the list then has n + 1
    // entries.
    if (missing && k == n / 2) list += d.dir + "/none.map\n";
    // About one entry in four is drawn from all the files, so maps can repeat.
    list += files[g() % 4 == 0 ? g() % files.size() : k] + (k % 3 ? " " : "\n");
  }
  return d.write("maps.list", list);
}

/* mapgap with first, -j N and then common, for each N of threads, against
 * want (case t): the same status, standard output and standard error.
 * Gives how many of the runs went the way of the blocks. */
long samewiththreads(const std::vector<std::string>& first,
                     const std::vector<std::string>& common,
                     std::initializer_list<const char*> threads,
                     const result& want, int t) {
  long blocked = 0;
  for (const char* j : threads) {
    std::vector<std::string> args = first;
    args.push_back("-j");
    args.push_back(j);
    args.insert(args.end(), common.begin(), common.end());
    long before = testonly.pairblockruns;
    result got = runmapgap(args);
    blocked += testonly.pairblockruns - before;
    EXPECT_EQ(got.status, want.status) << "case " << t << " -j " << j;
    EXPECT_EQ(got.out, want.out) << "case " << t << " -j " << j;
    EXPECT_EQ(got.err, want.err) << "case " << t << " -j " << j;
  }
  return blocked;
}

TEST(Pairs, ThreadedRunsPrintWhatTheRunInOrderPrints) {
  std::mt19937 g(77);
  long blocked = 0;
  // Blocks of the command's size, and small ones, which cut the lists
  // into many bands and chunks.
  const pairgeometry shapes[] = {
      pairgeometry(), {3, 5, 2}, {1, 4, 3}, {5, 7, 7}};
  for (int t = 0; t < 24; t++) {
    testonly.pairgeom = shapes[t % 4];
    mapdir d;
    int n = 2 + (int)(g() % (t == 0 ? 300 : 30));
    bool missing = t % 6 == 5;
    std::string list = randomlist(g, d, n, missing);
    const char* debugs[] = {"0", "0", "2", "3"};
    std::vector<std::string> common = {"-d",  debugs[t % 4], "-m",
                                       "500", "-f",          list};
    if (t % 5 == 1) common.insert(common.begin(), {"-D", "2", "-A", "0"});
    if (t % 5 == 2) common.insert(common.begin(), {"-G", "0", "-R", "2:1"});
    if (t % 5 == 3)
      common.insert(common.begin(), {"-G", "2", "-E", "1", "-B", "5"});
    // A cache of every map (the blocks and threads apply) or of a few.
    std::string cache = t % 7 == 6 ? "3" : "100";
    std::vector<std::string> args = common;
    args.insert(args.begin(), {"-c", cache, "-j", "1"});
    testonly.pairsinorder = true;
    result want = runmapgap(args);
    testonly.pairsinorder = false;
    // The name that does not open is counted once, at the end.
    EXPECT_EQ(want.status, missing ? st_open : st_ok) << want.err;
    if (missing) {
      std::string tail =
          "1 of " + std::to_string(n + 1) + " maps could not be read\n";
      EXPECT_EQ(want.err.substr(want.err.size() -
                                std::min(want.err.size(), tail.size())),
                tail);
    }
    blocked += samewiththreads({"-c", cache}, common, {"1", "2", "3", "7"},
                               want, t);
  }
  testonly.pairgeom = pairgeometry();
  // Most lists took the blocks.
  EXPECT_GT(blocked, 24 * 4 / 2);
}

/* mapgap with these arguments, its standard output and error both on
 * one file, as 2>&1 puts them: what the file holds after the run. */
std::string runmerged(std::vector<std::string> args, mapdir& d) {
  std::vector<char*> argv;
  args.insert(args.begin(), "mapgap");
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::string path = d.dir + "/merged";
  std::fflush(stdout);
  std::fflush(stderr);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int out = dup(1), err = dup(2);
  EXPECT_TRUE(fd >= 0 && out >= 0 && err >= 0);
  dup2(fd, 1);
  dup2(fd, 2);
  close(fd);
  runtool(mapgap, (int)args.size(), argv.data());
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(out, 1);
  dup2(err, 2);
  close(out);
  close(err);
  std::string text;
  FILE* fp = std::fopen(path.c_str(), "r");
  char buf[4096];
  size_t got;
  while (fp && (got = std::fread(buf, 1, sizeof buf, fp)) > 0)
    text.append(buf, got);
  if (fp) std::fclose(fp);
  return text;
}

TEST(Pairs, DiagnosticsOnTheFileOfTheLinesComeInTheOrderOfTheRunInOrder) {
  // With -v and both streams on one file, each pair's diagnostics and its
  // line come in turn, as the run in order writes them; the threads may
  // not write the two streams in pieces of their own.
  std::mt19937 g(5150);
  const pairgeometry shapes[] = {pairgeometry(), {3, 5, 2}, {1, 4, 3}};
  for (int t = 0; t < 6; t++) {
    testonly.pairgeom = shapes[t % 3];
    mapdir d;
    int n = 5 + (int)(g() % 40);
    std::string list = randomlist(g, d, n, false);
    std::vector<std::string> args = {
        "-d", t % 2 ? "3" : "2", "-c", "100", "-m", "500", "-f", list};
    std::vector<std::string> inorder = args;
    inorder.insert(inorder.begin(), {"-j", "1"});
    testonly.pairsinorder = true;
    std::string want = runmerged(inorder, d);
    testonly.pairsinorder = false;
    ASSERT_NE(want.find("Common:"), std::string::npos) << want;
    for (const char* j : {"1", "3", "8"}) {
      std::vector<std::string> threaded = args;
      threaded.insert(threaded.begin(), {"-j", j});
      EXPECT_EQ(runmerged(threaded, d), want) << "case " << t << " -j " << j;
    }
  }
  testonly.pairgeom = pairgeometry();
}

/* A list like randomlist's, with some entries that fail: a file that does
 * not exist, a directory, a map that is malformed (its id, a node number
 * out of range, cut short: the run ends there), and maps with an influence
 * beyond -B (a warning each). */
std::string brokenlist(std::mt19937& g, mapdir& d, int n) {
  int pool = 5 + (int)(g() % 40);
  std::string list;
  for (int k = 0; k < n; k++) {
    std::string name = "m" + std::to_string(k) + ".map";
    int size = 2 + (int)(g() % (pool - 1));
    // Mostly good maps; a list ends at its first malformed one.
    int kind = (int)(g() % 100);
    std::string text = maptext(g, "id" + std::to_string(k), pool, size,
                               g() % 6 == 0, kind >= 8 && kind < 12 ? -9 : 0);
    if (kind < 3) {
      list += d.dir + "/none" + name + "\n";
      continue;
    }
    if (kind < 5) {
      std::string sub = d.dir + "/" + name;
      mkdir(sub.c_str(), 0700);
      list += sub + "\n";
      continue;
    }
    if (kind == 5) text.replace(0, 7, "Map ix:");
    if (kind == 6) {
      // The first node number, on the third line.
      size_t at = text.find('\n', text.find('\n') + 1) + 1;
      text.replace(at, text.find_first_of(" \n", at) - at, "999");
    }
    if (kind == 7) text.resize(text.size() / 2);
    list += d.write(name, text) + (k % 3 ? " " : "\n");
  }
  return d.write("maps.list", list);
}

TEST(Pairs, ThreadedRunsWithBrokenMapsPrintWhatTheRunInOrderPrints) {
  std::mt19937 g(2024);
  int fatal = 0, unread = 0, warned = 0;
  long blocked = 0;
  for (int t = 0; t < 40; t++) {
    testonly.pairgeom = t % 2 ? pairgeometry() : pairgeometry{2, 3, 2};
    mapdir d;
    int n = 2 + (int)(g() % 40);
    std::string list = brokenlist(g, d, n);
    std::vector<std::string> common = {
        "-d", t % 3 ? "0" : "2", "-m", "500", "-c", "500", "-f", list};
    std::vector<std::string> args = common;
    args.insert(args.begin(), {"-j", "1"});
    testonly.pairsinorder = true;
    result want = runmapgap(args);
    testonly.pairsinorder = false;
    fatal += want.status == st_baddata || want.status == st_badnode;
    unread += want.status == st_open;
    warned += want.err.find("beyond -B") != std::string::npos;
    blocked += samewiththreads({}, common, {"1", "2", "5", "16"}, want, t);
  }
  testonly.pairgeom = pairgeometry();
  // The lists held every kind of run: ended by a malformed map, short of
  // maps that could not be read, with warnings.
  EXPECT_GT(fatal, 3);
  EXPECT_GT(unread, 3);
  EXPECT_GT(warned, 3);
  EXPECT_GT(blocked, 3);  // and the lists that came whole took the blocks
}

/* A reader that says something about every map it gives. */
maprec* talkingreader(FILE* fp) {
  std::fputs("a word about the next map\n", stderr);
  return rmap1(fp);
}

/* The pair loop over the list with this reader (the command would set
 * its own), as the command calls it, with its output. */
result loopwith(readfn reader, const std::string& list, int threads) {
  resetrun();
  readmap = reader;
  namelist nm = readlist("mapgap", list.c_str(), 500, "no memory\n", 2);
  makecache((int)nm.size());
  pairopts o;
  o.threads = threads;
  drparams par = drdefaults();
  result r;
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.status = pairloop(nm, &par, o);
  std::fflush(stdout);
  std::fflush(stderr);
  r.err = testing::internal::GetCapturedStderr();
  r.out = testing::internal::GetCapturedStdout();
  resetrun();
  return r;
}

TEST(Pairs, AReadersWordAboutAMapItGivesComesInItsPlace) {
  std::mt19937 g(5);
  mapdir d;
  std::string list = randomlist(g, d, 12, false);
  testonly.pairsinorder = true;
  result want = loopwith(talkingreader, list, 1);
  testonly.pairsinorder = false;
  EXPECT_EQ(want.status, 0);
  EXPECT_NE(want.err.find("a word about the next map\n"), std::string::npos);
  for (int threads : {1, 4}) {
    result got = loopwith(talkingreader, list, threads);
    EXPECT_EQ(got.status, want.status) << threads;
    EXPECT_EQ(got.out, want.out) << threads;
    EXPECT_EQ(got.err, want.err) << threads;
  }
}

/* Writes text into the FIFO path for its first reader; then, after a
 * tenth of a second (the reader is done with it by then) and for half a
 * second more, gives a further reader an empty stream, so that a run that
 * wrongly opens it again fails instead of waiting for ever. */
struct fifowriter {
  std::thread t;
  fifowriter(const std::string& path, const std::string& text)
      : t([path, text]() {
          int fd = open(path.c_str(), O_WRONLY);
          if (fd >= 0) {
            if (write(fd, text.data(), text.size()) < 0) {
            }
            close(fd);
          }
          usleep(100000);
          for (int k = 0; k < 50; k++) {
            int again = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (again >= 0) {
              close(again);
              break;
            }
            usleep(10000);
          }
        }) {}
  ~fifowriter() { t.join(); }
};

TEST(Pairs, AFifoInAListWithAMissingMapIsReadOnce) {
  mapdir d;
  std::mt19937 g(9);
  std::string fifo = d.dir + "/pipe.map";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string text = maptext(g, "piped", 12, 6, false);
  std::string list = d.write(
      "maps.list", fifo + " " + d.dir + "/none.map " +
                       d.write("m.map", maptext(g, "m", 12, 5, false)) + "\n");
  std::vector<std::string> args = {"-c", "10", "-j", "3", "-f", list};
  result want, got;
  {
    fifowriter w(fifo, text);
    testonly.pairsinorder = true;
    want = runmapgap(args);
    testonly.pairsinorder = false;
  }
  {
    fifowriter w(fifo, text);
    got = runmapgap(args);
  }
  EXPECT_EQ(want.status, st_open) << want.err;
  EXPECT_NE(want.out.find("DR(piped, m) = "), std::string::npos);
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.err, want.err);
}

/* Lists whose maps draw on a few node numbers spread far apart (a pool of
 * 5 to 45 numbers up to 3,500), whose rows the threaded run lays out over
 * the pool: the same as the run in order, diagnostics with their node
 * numbers included. */
TEST(Pairs, MapsOnAFewNumbersSpreadFarApartAsInOrder) {
  std::mt19937 g(41);
  for (int t = 0; t < 12; t++) {
    mapdir d;
    int n = 2 + (int)(g() % 30);
    int pool = 5 + (int)(g() % 41), spread = 7 + (int)(g() % 70);
    std::string list;
    for (int k = 0; k < n; k++) {
      int size = 2 + (int)(g() % (pool - 1));
      list += d.write("m" + std::to_string(k) + ".map",
                      maptext(g, "id" + std::to_string(k), pool, size,
                              g() % 8 == 0, 0, spread)) +
              "\n";
    }
    list = d.write("maps.list", list);
    const char* debugs[] = {"0", "2", "0", "3"};
    std::vector<std::string> common = {"-n", "4000",        "-c", "100",
                                       "-d", debugs[t % 4], "-f", list};
    if (t % 3 == 1) common.insert(common.begin(), {"-D", "2", "-A", "0"});
    if (t % 3 == 2) common.insert(common.begin(), {"-G", "2"});
    testonly.pairsinorder = true;
    result want = runmapgap(common);
    testonly.pairsinorder = false;
    EXPECT_EQ(want.status, st_ok) << want.err;
    samewiththreads({}, common, {"1", "3"}, want, t);
  }
}

TEST(Pairs, PartsPutTogetherAreTheWholeRun) {
  std::mt19937 g(31);
  for (int t = 0; t < 6; t++) {
    mapdir d;
    int n = 2 + (int)(g() % 25);
    std::string list = randomlist(g, d, n, t == 4);
    std::string cache = t % 2 ? "100" : "4";
    result whole = runmapgap({"-c", cache, "-f", list});
    bool missing = t == 4;  // entry n / 2 of the n + 1 does not open
    EXPECT_EQ(whole.status, missing ? st_open : st_ok) << whole.err;
    for (int parts = 1; parts <= 7; parts++) {
      std::string joined;
      for (int k = 1; k <= parts; k++) {
        std::string part = std::to_string(k) + "/" + std::to_string(parts);
        // Parts 1, 2 and 3 get the thread counts 2, 3 and 1, so the joined text comes from runs of
        // differing -j.
        result r = runmapgap({"-c", cache, "-j", std::to_string(1 + k % 3),
                              "-P", part, "-f", list});
        // A part reads the entries from its first row to the end.
        long from, to, entries = missing ? n + 1 : n;
        partrows(entries, k, parts, &from, &to);
        // With n = 10 the bad entry has index 5: a part starting at row 5 or before meets it, one
        // starting at row 6 does not. An empty part reads nothing and succeeds.
        bool reads = missing && from < to && from <= n / 2;
        EXPECT_EQ(r.status, reads ? st_open : st_ok) << part << r.err;
        joined += r.out;
      }
      EXPECT_EQ(joined, whole.out) << "case " << t << ", " << parts << " parts";
    }
  }
}

TEST(Pairs, BadThreadCountsFallBackAndBadPartsAreRefused) {
  mapdir d;
  std::mt19937 g(3);
  std::string list = randomlist(g, d, 4, false);
  result ok = runmapgap({"-f", list});
  result r = runmapgap({"-j", "0", "-f", list});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ok.out);
  EXPECT_NE(r.err.find("Threads (-j) must be positive.  Proceeding with "),
            std::string::npos);
  // More threads than the system will start (or than there is work for)
  // run as -j 1 does.
  for (const char* many : {"100000", "2147483647"}) {
    result m = runmapgap({"-c", "100", "-j", many, "-f", list});
    EXPECT_EQ(m.status, 0) << many;
    EXPECT_EQ(m.out, ok.out) << many;
    EXPECT_EQ(m.err, ok.err) << many;
  }
  for (const char* bad : {"0/2", "3/2", "x", "1/2/3"}) {
    result b = runmapgap({"-P", bad, "-f", list});
    EXPECT_EQ(b.status, 1) << bad;
    EXPECT_EQ(b.out, "");
    std::string msg = std::string("Bad part (-P) ") + bad +
                      ": should be k/n with 1 <= k <= n\n";
    // The usage text must follow the message directly, with nothing between them.
    EXPECT_NE(b.err.find(msg + "Usage: mapgap"), std::string::npos) << b.err;
  }
}

}  // namespace
