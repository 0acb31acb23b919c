/*
 * Checks the settings, list-file, command-line and run-end helpers that the tools share, by
 * comparing results, standard error text and exit statuses. A failing helper throws leaving, so
 * the tests set status to -1 before such a call and catch the exception; a status still at -1
 * means the call returned. Settings such as Maxc, debug and readmap are process-wide, so tests
 * that change them put them back for the tests that follow. List files are real temporary files
 * made by listfile, because readlist takes a path.
 */
#include "frame.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mapcache.h"
#include "testutil.h"

namespace {

// One row of the settings table: set(arg) must leave want in *setting and print exactly err, which
// is empty when arg is accepted without complaint.
struct fallback {
  void (*set)(const char*);
  const char* arg;
  int* setting;
  int want;
  const char* err;
};

TEST(Frame, SettingsFallBackWithTheirWarnings) {
  // Rows run in order, and each setting starts from what the previous row left. Maxc is 1 before
  // "x" brings it back to 300, which shows that a refused argument stores the default and does not
  // keep the old value.
  const fallback cases[] = {
      {setmaxc, "0", &Maxc, 300,
       "Max nodes must be positive integer.  Proceeding with 300\n"},
      {setmaxc, "-4", &Maxc, 300,
       "Max nodes must be positive integer.  Proceeding with 300\n"},
      {setmaxc, "1", &Maxc, 1, ""},
      {setmaxc, "x", &Maxc, 300,
       "Max nodes must be positive integer.  Proceeding with 300\n"},
      {setmaxf, "1", &Maxf, 200,
       "Max maps must be > 2.  Proceeding with 200\n"},
      {setmaxf, "2", &Maxf, 2, ""},
      {setmaxcache, "0", &Maxcache, 40,
       "Max cache must be greaterthan 2.  Proceeding with 40\n"},
      {setmaxcache, "1", &Maxcache, 40,
       "Max cache must be greaterthan 2.  Proceeding with 40\n"},
      {setmaxcache, "2", &Maxcache, 2, ""},
      {setdebug, "5x", &debug, 5, ""},
      {setdebug, "x", &debug, 0, ""},
  };
  for (const fallback& c : cases) {
    testing::internal::CaptureStderr();
    c.set(c.arg);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.arg;
    EXPECT_EQ(*c.setting, c.want) << c.arg;
  }
  // debug needs no line here, because the last row already leaves it at 0.
  Maxc = 300;
  Maxf = 200;
  Maxcache = 40;
}

// The level is lifted to 2 when it is lower and otherwise left alone: 1 becomes 2, but 3 stays 3.
TEST(Frame, VerboseRaisesOnlyLowLevels) {
  debug = 3;
  setverbose();
  EXPECT_EQ(debug, 3);
  debug = 1;
  setverbose();
  EXPECT_EQ(debug, 2);
  debug = 0;
}

TEST(Frame, TypeLooksAtTheFirstCharacterOnly) {
  const char* type_warning =
      "type (-t) must be between 1 and 9\nProceeding with type 1\n";
  struct {
    const char* arg;
    readfn want;
    const char* err;
  } cases[] = {{"7x", rmap7, ""},
               {"0", rmap1, type_warning},
               {"x", rmap1, type_warning},
               {"", rmap1, type_warning},
               {"2", rmap2, ""}};
  // No row wants rmap5, so a settype that stored nothing would fail on the first row. That row
  // leaves rmap7, so the row "0" then proves that the fallback really stores rmap1.
  readmap = rmap5;
  for (auto& c : cases) {
    testing::internal::CaptureStderr();
    settype(c.arg);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.arg;
    EXPECT_EQ(readmap, c.want) << c.arg;
  }
  readmap = rmap1;
}

TEST(Frame, Atoisat) {
  EXPECT_EQ(atoisat("  -12abc"), -12);
  EXPECT_EQ(atoisat("+7"), 7);
  EXPECT_EQ(atoisat("abc"), 0);
  EXPECT_EQ(atoisat("99999999999"), 2147483647);
  // Out-of-range input sticks at the nearest int limit. The least int is written as -2147483647 -
  // 1 because 2147483648 does not fit a 32-bit int, so negating it would give a wider type.
  EXPECT_EQ(atoisat("-99999999999"), -2147483647 - 1);
  EXPECT_EQ(atoisat("-2147483648"), -2147483647 - 1);
}

// Writes text to a new temporary file and returns its path; removing the file is left to the
// caller. mkstemp replaces the X's in place, so tmpl must be a writable array. If mkstemp fails,
// fd is -1, write returns -1 and the size check aborts.
std::string listfile(const std::string& text) {
  char tmpl[] = "/tmp/listtest.XXXXXX";
  int fd = mkstemp(tmpl);
  if (write(fd, text.data(), text.size()) != (ssize_t)text.size()) std::abort();
  close(fd);
  return tmpl;
}

// Reads text as a list file and returns the names copied into strings, since the list itself is
// gone after the loop. *status is -1 when readlist returned and the thrown status when it did not;
// *err gets whatever was printed, in both cases.
std::vector<std::string> names(const std::string& text, long capacity,
                               std::string* err, int* status, int minimum = 1) {
  std::string path = listfile(text);
  std::vector<std::string> got;
  testing::internal::CaptureStderr();
  *status = -1;
  try {
    for (const char* s :
         readlist("prog", path.c_str(), capacity, "nomem\n", minimum))
      got.push_back(s);
  } catch (const leaving& l) {
    *status = l.status;
  }
  *err = testing::internal::GetCapturedStderr();
  unlink(path.c_str());
  return got;
}

TEST(Frame, ListFilesAreWordsSeparatedByAnyWhiteSpace) {
  std::string err;
  int status;
  std::vector<std::string> want = {"a.map", "b.map", "c.map"};
  EXPECT_EQ(names("a.map b.map\tc.map", 200, &err, &status), want);
  EXPECT_EQ(names("\n\na.map\n\n\nb.map\r\n  c.map\n\n", 200, &err, &status),
            want);
  EXPECT_EQ(err, "");
  EXPECT_EQ(names("a.map b.map c.map d.map", 3, &err, &status), want);
  // The warning begins with the path of the temporary file, which differs from run to run, so the
  // comparison starts at " names ".
  EXPECT_EQ(err.substr(err.find(" names ")),
            " names 4 maps; only the first 3 are used\n");
}

/* The names as readlist gives them, with 1 for an entry that cannot name
 * a file. */
std::vector<std::pair<std::string, int>> entries(const std::string& text,
                                                 long capacity,
                                                 std::string* err, int* status,
                                                 const char* raiser = nullptr) {
  std::string path = listfile(text);
  std::vector<std::pair<std::string, int>> got;
  testing::internal::CaptureStderr();
  *status = -1;
  try {
    // The minimum is 0, so these cases never meet the check for too few names. The list is kept in
    // a variable because usable(i) is asked of it for each entry.
    namelist l = readlist("prog", path.c_str(), capacity, "nomem\n", 0, raiser);
    for (size_t i = 0; i < l.size(); i++)
      got.push_back({l[i], l.usable(i) ? 0 : 1});
  } catch (const leaving& l) {
    *status = l.status;
  }
  *err = testing::internal::GetCapturedStderr();
  unlink(path.c_str());
  return got;
}

TEST(Frame, ListNamesAreKeptWholeUpToTheLongestPath) {
  // 4096 bytes is the longest name kept whole. The 5000-byte name changes from q to r after 60
  // bytes, so the expected text shows exactly where the shortened form is cut.
  const std::string w40(40, 'n'), w4096(4096, 'p'),
      w5000 = std::string(60, 'q') + std::string(4940, 'r');
  const struct {
    std::string text;
    std::vector<std::pair<std::string, int>> want;
  } cases[] = {
      {w40 + " b", {{w40, 0}, {"b", 0}}},
      {w4096 + "\n", {{w4096, 0}}},
      {"a " + w5000 + " c",
       {{"a", 0},
        {std::string(60, 'q') +
             "... (a name of 5000 bytes, too long for a file name)",
         1},
        {"c", 0}}},
      {std::string("x\0y.map z", 9),
       {{"x?y.map (a name of 7 bytes, with a NUL byte)", 1}, {"z", 0}}},
  };
  for (const auto& c : cases) {
    std::string err;
    int status;
    EXPECT_EQ(entries(c.text, 200, &err, &status), c.want) << c.text.size();
    // A name that cannot be a file is no failure of the list: it keeps its place among the others,
    // and nothing is printed until something tries to use it.
    EXPECT_EQ(status, -1);
    EXPECT_EQ(err, "");
  }
}

TEST(Frame, AListLongerThanTheCapacityIsCountedAndSaysSo) {
  std::string err;
  int status;
  std::string text;
  for (int i = 0; i < 1000; i++) text += "m" + std::to_string(i) + " ";
  auto got = entries(text, 200, &err, &status, "-m");
  // The words are m0 to m999, so the 200 that are kept end with m199. ASSERT stops the test here
  // on a wrong size, because back() on an empty vector is undefined.
  ASSERT_EQ(got.size(), 200u);
  EXPECT_EQ(got.back().first, "m199");
  EXPECT_NE(
      err.find(
          " names 1000 maps; only the first 200 are used (-m raises the limit)\n"),
      std::string::npos)
      << err;
  /* Words past the capacity are counted, however long, never kept. */
  got = entries("a b " + std::string(100000, 'x') + " c", 2, &err, &status);
  EXPECT_EQ(got.size(), 2u);
  EXPECT_NE(err.find(" names 4 maps; only the first 2 are used\n"),
            std::string::npos)
      << err;
}

TEST(Frame, AListThatCannotBeReadEndsTheTool) {
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    readlist("prog", ".", 200, "nomem\n", 0);
  } catch (const leaving& l) {
    status = l.status;
  }
  EXPECT_EQ(status, st_open);
  // The two dots are the file name "." followed by the full stop of the message. A directory can
  // be opened for reading, but reading from it fails.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prog: Error reading file .. Exiting\n");
}

/* A list file cut at its capacity: the first names and the warning, and
 * then the run ends with status 2 where it would have ended with 0; a
 * failure keeps its own status, and the next run starts clean. */
std::string cutlist;
// The capacity and the status reach listbody through globals, because runtool calls it with argc
// and argv alone.
long cutcapacity;
int cutstatus;
// A small tool body for runtool: it reads the list, then either leaves with cutstatus or returns
// st_ok. resetrun comes first so that a cut in an earlier run does not count in this one.
int listbody(int, char**) {
  resetrun();
  readlist("prog", cutlist.c_str(), cutcapacity, "nomem\n", 1, "-m");
  if (cutstatus != st_ok) leave(cutstatus);
  return st_ok;
}

TEST(Frame, AListCutAtItsCapacityEndsWithStatus2) {
  cutlist = listfile("a.map b.map c.map\n");
  char a0[] = "prog";
  char* argv[] = {a0, nullptr};
  // status is what the body ends with by itself, want what runtool must return. Three names at
  // capacity 3 are not cut, and the run with capacity 200 follows a cut one to show that nothing
  // lingers.
  struct {
    long capacity;
    int status, want;
    bool warned;
  } cases[] = {
      {2, st_ok, st_open, true},   {3, st_ok, st_ok, false},
      {2, st_baddata, st_baddata, true}, {200, st_ok, st_ok, false},
      {1, st_ok, st_open, true},
  };
  for (auto& c : cases) {
    cutcapacity = c.capacity;
    cutstatus = c.status;
    testing::internal::CaptureStderr();
    EXPECT_EQ(runtool(listbody, 1, argv), c.want) << c.capacity;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("only the first") != std::string::npos, c.warned)
        << err;
  }
  // The last row was a cut run, so listcut would otherwise stay set for later tests.
  resetrun();
  EXPECT_FALSE(listcut);
}

// A readable list with one name where two are needed ends with 6, while a list that cannot be
// opened ends with 2, so the two failures can be told apart.
TEST(Frame, TooFewNamesOrNoFile) {
  std::string err;
  int status;
  std::string path = listfile("only.map\n");
  testing::internal::CaptureStderr();
  status = -1;
  try {
    readlist("prog", path.c_str(), 200, "nomem\n", 2);
  } catch (const leaving& l) {
    status = l.status;
  }
  EXPECT_EQ(status, 6);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Not enough file names in " + path + ".  Exiting\n");
  unlink(path.c_str());

  testing::internal::CaptureStderr();
  status = -1;
  try {
    readlist("prog", "/nonexistent/list", 200, "nomem\n", 2);
  } catch (const leaving& l) {
    status = l.status;
  }
  EXPECT_EQ(status, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prog: Error reading file /nonexistent/list. Exiting\n");
}

TEST(Frame, ResetRunPutsEverySettingBack) {
  debug = 9;
  Maxc = 5;
  Maxf = 3;
  Maxcache = 2;
  readmap = rmap2;
  writemap = wmap2;
  optind = 4;
  resetrun();
  EXPECT_EQ(debug, def_debug);
  EXPECT_EQ(Maxc, def_maxc);
  EXPECT_EQ(Maxf, def_maxf);
  EXPECT_EQ(Maxcache, def_maxcache);
  EXPECT_EQ(readmap, rmap1);
  EXPECT_EQ(writemap, wmap1);
  // With glibc, an optind of 0 makes getopt start afresh, including its hidden position inside a
  // group of options; 1 would not reset that.
  EXPECT_EQ(optind, 0);
}

// Prints and returns, so the st_usage expected below has to come from mapfiles itself.
void usagehere(const char* prog) {
  std::fprintf(stderr, "usage of %s\n", prog);
}

/* The names a run takes: a list file, or else the operands; both or
 * neither is a wrong command line. */
TEST(Frame, MapFilesFromTheListOrTheOperands) {
  std::string path = listfile("l1.map l2.map\n");
  struct mfcase {
    bool list;
    std::vector<std::string> operands;
    int status;  // -1: returned
    std::vector<std::string> want;
  } cases[] = {
      {true, {}, -1, {"l1.map", "l2.map"}},
      {false, {"a.map", "b.map", "c.map"}, -1, {"a.map", "b.map", "c.map"}},
      {true, {"a.map"}, st_usage, {}},
      {false, {}, st_usage, {}},
  };
  for (const mfcase& c : cases) {
    // argv points into these strings, so its pointers are taken after the last insertion: a vector
    // that grows may move its strings and leave the pointers dangling.
    std::vector<std::string> args = {"prog"};
    args.insert(args.end(), c.operands.begin(), c.operands.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    // The state after option parsing that found no options: the operands start at argv[1].
    optind = 1;
    std::vector<std::string> got;
    int status = -1;
    testing::internal::CaptureStderr();
    try {
      for (const char* s :
           mapfiles("prog", c.list ? path.c_str() : nullptr, (int)argv.size(),
                    argv.data(), 200, 1, "nomem\n", "nomem\n", usagehere))
        got.push_back(s);
    } catch (const leaving& l) {
      status = l.status;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status) << c.operands.size();
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(err, status == -1 ? "" : "usage of prog\n");
  }
  unlink(path.c_str());
}

TEST(Frame, ReadWholeGivesEveryByteOrSaysWhy) {
  // The explicit length 9 keeps the NUL byte and what follows it; without it the string would end
  // after "a".
  std::string text("a\0b\r\nlast", 9);
  text += std::string(100000, 'x');  // more than one block
  std::string path = listfile(text);
  EXPECT_EQ(readwhole(path.c_str(), "test file"), text);
  unlink(path.c_str());

  struct {
    const char* path;
    const char* err;
  } bad[] = {
      {"/nonexistent/file", "Can't open test file /nonexistent/file\n"},
      {"/",
       "Can't read test file /\n"},  // a directory opens, but does not read
  };
  for (const auto& b : bad) {
    int status = -1;
    testing::internal::CaptureStderr();
    try {
      readwhole(b.path, "test file");
    } catch (const leaving& l) {
      status = l.status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), b.err);
    EXPECT_EQ(status, st_open);
  }
}

}  // namespace
