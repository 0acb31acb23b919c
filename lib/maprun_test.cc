/*
 * Checks how reading a map by name reports trouble, how a run over several maps ends, and which
 * hint a file of an outside form gets. The ReadNamed tests go through readfrom, which turns the
 * ways readnamed can end into one record: a map, a null with or without ioerr, or a thrown status.
 * The reader is the process-wide readmap, form 1 unless a test changes it.
 */
#include "maprun.h"

#include <string>

#include "testutil.h"

namespace {

// The outcome of one readnamed call. map is a plain pointer, so a test that gets a map must
// destroy it with emptymap.
struct named {
  maprec* map = nullptr;
  int status = -1;  // -1: readnamed returned
  bool ioerr = false;
  std::string err;
};

// Calls readnamed with standard error captured. The stream stays open whatever happens, so the
// caller closes it.
named readfrom(FILE* fp, const char* name) {
  named r;
  testing::internal::CaptureStderr();
  try {
    r.map = readnamed(fp, name, &r.ioerr);
  } catch (const leaving& l) {
    r.status = l.status;
  }
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

// The last row gives three cell values where two nodes need four. No hint line follows the file's
// name, although form 1 is one that gets hints: "Mop" has no separator, and the other texts begin
// with "Map id".
TEST(ReadNamed, NamesTheFileAfterEveryMessageAboutAMalformedMap) {
  const struct {
    const char* text;
    int status;
    const char* err;
  } cases[] = {
      {"Mop", st_baddata,
       "Error reading map ID.  Exiting.\nin map file f.map\n"},
      {"Map id: a\n2\n1 0\n", st_badnode,
       "Bad node number 0. Exiting.\nin map file f.map\n"},
      {"Map id: a\n2\n1 2\n0 1 2\n", st_baddata,
       "Error reading map.  Exiting.\nin map file f.map\n"},
  };
  for (const auto& c : cases) {
    FILE* fp = textstream(c.text);
    named r = readfrom(fp, "f.map");
    std::fclose(fp);
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ(r.err, c.err) << c.text;
    EXPECT_EQ(r.map, nullptr);
  }
}

TEST(ReadNamed, AGoodMapSaysNothing) {
  FILE* fp = textstream("Map id: a\n2\n1 2\n0 1 -1 0\n");
  named r = readfrom(fp, "f.map");
  std::fclose(fp);
  // ASSERT rather than EXPECT, because the size is read through this pointer below.
  ASSERT_NE(r.map, nullptr);
  EXPECT_EQ(r.status, -1);
  EXPECT_FALSE(r.ioerr);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.map->size, 2);
  emptymap(r.map);
}

/* A directory opens for reading but every read of it fails: the map could
 * not be read, which is not a malformed map and does not end the tool. */
TEST(ReadNamed, AFailedReadGivesNoMapAndGoesOn) {
  FILE* fp = std::fopen(".", "r");
  ASSERT_NE(fp, nullptr);
  named r = readfrom(fp, "here");
  std::fclose(fp);
  EXPECT_EQ(r.status, -1);
  EXPECT_TRUE(r.ioerr);
  EXPECT_EQ(r.map, nullptr);
  EXPECT_EQ(r.err, "Error reading map: Is a directory\nin map file here\n");
}

TEST(ReadNamed, AFormThatGivesNoMapIsNoReadError) {
  readmap = rmap2;
  FILE* fp = textstream("Map id: a\n2\n1 2\n0 1 -1 0\n");
  named r = readfrom(fp, "f.map");
  std::fclose(fp);
  // Put back before the checks, so that later tests read with form 1 again.
  readmap = rmap1;
  EXPECT_EQ(r.status, -1);
  EXPECT_FALSE(r.ioerr);
  EXPECT_EQ(r.map, nullptr);
  // The reader returned null without throwing, so readnamed adds no "in map file" line.
  EXPECT_EQ(r.err, "Map form 2 is not an available form.  Map was not read\n");
}

TEST(EndRun, CountsOnlyWhenSomethingWasLost) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(endrun(0, 5), st_ok);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(endrun(2, 5), st_open);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "2 of 5 maps could not be read\n");
}

/* The outside forms told by the first line of a file a map reader
 * refused, and the files that get no word. */
TEST(MapRun, TellsWhichFormReadsAnOutsideFile) {
  const char* xml = "XML, not a map file: morfo -i mmp";
  const char* edges = "an edge list, not a map file: morfo -i edges";
  const char* table = "a CSV table, not a map file: morfo -i csv";
  // A header counts as an edge list when it has both ends: "from,weight" names one and is taken
  // for a table. A byte order mark and leading blanks are skipped before the test for '<'.
  struct {
    std::string head;
    const char* says;  // a piece of the hint, or null for none
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<mentalmodeler>", xml},
      {"  <mentalmodeler>", xml},
      {"\xef\xbb\xbf<?xml?>", xml},
      {"from,to,weight\na,b,1\n", edges},
      {"Map;From;To;Weight\r\n", edges},
      {"source\ttarget\tvalue\n", edges},
      {"\"from\",\"to\",\"w\"", edges},
      {",soil,yield\nsoil,0,1\n", table},
      {";a;b\n", table},
      {"from,weight\n", table},
      {"a\tb", table},
      {"Map id: m1\n3\n", nullptr},
      {"Map id; m1\n", nullptr},
      {"MAP ID, x\n", nullptr},
      {"3\n1 2 3\n", nullptr},
      {"", nullptr},
      {"hello world\n", nullptr},
      {"one,\n", table},
      {"\n,a,b\n", nullptr},  // only the first line counts
  };
  for (auto& c : cases) {
    const char* got = formhint(c.head);
    if (!c.says) {
      EXPECT_EQ(got, nullptr) << c.head;
    } else {
      // Stops at a missing hint, since building a std::string from null is undefined.
      ASSERT_NE(got, nullptr) << c.head;
      EXPECT_NE(std::string(got).find(c.says), std::string::npos)
          << c.head << ": " << got;
    }
  }
}

}  // namespace
