/*
 * Pins what rmap1 accepts, what it refuses and with which words, and where it leaves the stream. A
 * table gives the text, status and exact standard error of the small cases; other tests look into
 * the filled record, move the Maxc bound or read on behind the map. Large maps are produced by the
 * writers and compared with what fscanf reads from the same text. A test owns the map it gets and
 * releases it with emptymap, which accepts the null of a refused text.
 */
#include <cmath>
#include <cstring>
#include <random>

#include "testutil.h"

namespace {

struct readcase {
  const char* what;
  const char* text;
  int status;       // -1: a map is returned
  const char* err;  // standard error, exactly
};

// The messages quote 300, so Maxc must have that value when the table runs. Some rows depend on
// the order of checks in rmap1: each node is judged as soon as it is read, so "1 400" with a third
// node missing gives status 4 and not 6. Numbers past the int range are held at 2147483647 and
// then fail the ordinary range check; 4294967297 cut to 32 bits would have passed as node 1.
const readcase cases[] = {
    {"plain", "Map id: a\n2\n1 2\n0 1\n-1 0\n", -1, ""},
    {"no blanks in header", "Mapid:a\n2\n1 2\n0 1 -1 0", -1, ""},
    {"count on header line", "Map id: a 2\n1 2\n0 1 -1 0", -1, ""},
    {"trailing words on count line", "Map id: a\n2 nodes\n1 2\n0 1 -1 0", -1,
     ""},
    {"blank lines after header", "Map id: a\n\n\n2\n1 2 0 1 -1 0", -1, ""},
    {"count equal to Maxc", nullptr, -1, ""},
    {"header not at the first character", " Map id: a\n2\n1 2\n0 1 -1 0\n", 6,
     "Error reading map ID.  Exiting.\n"},
    {"empty file", "", 6, "Error reading map ID.  Exiting.\n"},
    {"no id", "Map id:   \n", 6, "Error reading map ID.  Exiting.\n"},
    {"id of 33 characters",
     "Map id: 123456789012345678901234567890123\n2\n1 2\n0 0 0 0", 6,
     "Error reading map ID.  Exiting.\n"},
    {"count 1", "Map id: a\n1\n1\n0\n", 6,
     "Bad number of nodes (1) in map a.\nShould be 1 < N <= 300\n"},
    {"count 0 from a word", "Map id: a\nnodes 3\n", 6,
     "Bad number of nodes (0) in map a.\nShould be 1 < N <= 300\n"},
    {"count 301", "Map id: a\n301\n", 6,
     "Bad number of nodes (301) in map a.\nShould be 1 < N <= 300\n"},
    {"count past the int range", "Map id: a\n99999999999\n", 6,
     "Bad number of nodes (2147483647) in map a.\nShould be 1 < N <= 300\n"},
    {"end of file at the count", "Map id: a", 6,
     "Bad number of nodes (0) in map a.\nShould be 1 < N <= 300\n"},
    {"node 0", "Map id: a\n2\n0 1\n", 4, "Bad node number 0. Exiting.\n"},
    {"negative node", "Map id: a\n2\n-3 1\n", 4,
     "Bad node number -3. Exiting.\n"},
    {"node 301", "Map id: a\n2\n1 301\n", 4, "Bad node number 301. Exiting.\n"},
    {"node past the int range", "Map id: a\n2\n1 4294967297\n", 4,
     "Bad node number 2147483647. Exiting.\n"},
    {"missing node", "Map id: a\n3\n1 2\n", 6,
     "Error reading node numbers in map a.  Exiting\n"},
    {"node not a number", "Map id: a\n2\n1 x\n", 6,
     "Error reading node numbers in map a.  Exiting\n"},
    {"bad node before a missing one", "Map id: a\n3\n1 400", 4,
     "Bad node number 400. Exiting.\n"},
    {"short matrix", "Map id: a\n2\n1 2\n0 1 -1\n", 6,
     "Error reading map.  Exiting.\n"},
    {"value not a number", "Map id: a\n2\n1 2\n0 1 x 0\n", 6,
     "Error reading map.  Exiting.\n"},
    {"lone sign", "Map id: a\n2\n1 2\n0 1 - 0\n", 6,
     "Error reading map.  Exiting.\n"},
};

TEST(ReadMap, AcceptsAndRefusesAsSpecified) {
  for (const readcase& c : cases) {
    std::string text;
    // A null text marks the one case too long to write out: 300 nodes and 90000 zero cells, built
    // below.
    if (c.text) {
      text = c.text;
    } else {
      text = "Map id: big\n300\n";
      for (int i = 1; i <= 300; i++) text += std::to_string(i) + " ";
      for (int i = 0; i < 300 * 300; i++) text += " 0";
    }
    int status;
    std::string err;
    maprec* map = readtext(text, &status, &err);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(err, c.err) << c.what;
    EXPECT_EQ(map != nullptr, c.status == -1) << c.what;
    emptymap(map);
  }
}

TEST(ReadMap, RefusesAnIdWithANulByte) {
  int status;
  std::string err;
  // The length is given because the string would otherwise end at the NUL. The 26 bytes take in
  // the whole map, so the id is the only thing wrong with it.
  std::string text("Map id: \0ab\n2\n1 2\n0 0 0 0\n", 26);
  maprec* map = readtext(text, &status, &err);
  EXPECT_EQ(map, nullptr);
  EXPECT_EQ(status, 6);
  EXPECT_EQ(err, "Error reading map ID.  Exiting.\n");
}

TEST(ReadMap, FillsTheRecord) {
  int status;
  std::string err;
  maprec* map =
      readtext("Map id: demo\n3\n 4  7 12\n\n 0  2 -1.5\n 0.9 0 3\n-2.7 1 0\n",
               &status, &err);
  ASSERT_NE(map, nullptr);
  EXPECT_STREQ(map->id, "demo");
  EXPECT_EQ(map->size, 3);
  EXPECT_EQ(map->minnode, 4);
  EXPECT_EQ(map->maxnode, 12);
  EXPECT_EQ(map->nodes[1], 4);
  EXPECT_EQ(map->nodes[3], 12);
  // The values fill the block row by row, so with three columns the third one read is cell[1][3]
  // and the fourth is cell[2][1].
  EXPECT_EQ(map->cell[1][3], -1.5f);
  EXPECT_EQ(map->cell[2][1], 0.9f);
  EXPECT_EQ(map->cell[3][1], -2.7f);
  EXPECT_EQ(map->slot, nullptr);
  emptymap(map);
}

TEST(ReadMap, RepeatedNodesAndTheMaxcBound) {
  int status;
  std::string err;
  int saved = Maxc;
  // rmap1 starts minnode at Maxc, so with this bound the two 5s leave it at 5 and the final 1
  // brings it down. Node 5 is accepted twice because the reader does not look for repeats.
  Maxc = 5;
  maprec* map =
      readtext("Map id: r\n3\n5 5 1\n0 0 0 0 0 0 0 0 0\n", &status, &err);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->minnode, 1);
  EXPECT_EQ(map->maxnode, 5);
  emptymap(map);
  map = readtext("Map id: r\n2\n6 1\n", &status, &err);
  EXPECT_EQ(status, 4);
  EXPECT_EQ(err, "Bad node number 6. Exiting.\n");
  // Put back for the other tests, which count on a bound of 300.
  Maxc = saved;
}

TEST(ReadMap, LeavesTheStreamRightBehindTheLastValue) {
  FILE* fp =
      textstream("Map id: a\n2\n1 2\n0 1\n-1 0\nPX-Recover-from-pair: 4\n");
  maprec* map = rmap1(fp);
  ASSERT_NE(map, nullptr);
  int k = -1;
  // The leading line end in the format matches any run of white space, even an empty one, so the
  // test holds whether or not the reader took the line end after the last value.
  EXPECT_EQ(std::fscanf(fp, "\nPX-Recover-from-pair: %d\n", &k), 1);
  EXPECT_EQ(k, 4);
  emptymap(map);
  std::fclose(fp);
}

TEST(ReadMap, ReadsTheCountLineWhole) {
  int status;
  std::string err;
  // The 300 blanks put the words far along the count line. If the reader stopped before its end,
  // the words or the 7 and 8 would be taken for node numbers.
  std::string text =
      "Map id: a\n2 " + std::string(300, ' ') + "nodes 7 8\n1 2\n0 1 -1 0\n";
  maprec* map = readtext(text, &status, &err);
  ASSERT_NE(map, nullptr) << err;
  EXPECT_EQ(map->size, 2);
  EXPECT_EQ(map->nodes[1], 1);
  EXPECT_EQ(map->nodes[2], 2);
  EXPECT_EQ(map->cell[2][1], -1.0f);
  emptymap(map);
}

/* A 300-node map as the writer w lays it out (well over one 128 KiB block),
 * with a line of its own behind it: rmap1 gives every value as "%f" reads it
 * and leaves the stream at that line. */
void largemap(writefn w) {
  // A fixed seed gives the same map on each run, so a failure can be repeated.
  std::mt19937 rng(99);
  maprec* src = blankmap();
  src->size = 300;
  src->nodes = ivector(1, 300);
  src->cell = matrix(1, 300, 1, 300);
  src->minnode = 1;
  src->maxnode = 300;
  // emptymap frees the id, so it has to be a block from malloc and not the literal itself.
  src->id = mystrdup("large");
  for (int i = 1; i <= 300; i++) {
    // Nodes run downwards from 300 to 1, so that a value stored under the wrong index would show.
    src->nodes[i] = 301 - i;
    for (int j = 1; j <= 300; j++) {
      // Seven cells in ten are whole numbers from -3 to 3, two are whole numbers up to 200 either
      // way, and one is a multiple of 0.001 up to 100 either way. This mixes short and long
      // numbers in the text.
      int r = rng() % 10;
      src->cell[i][j] = r < 7 ? (float)((int)(rng() % 7) - 3)
                        : r < 9
                            ? (float)((int)(rng() % 401) - 200)
                            : (float)((int)(rng() % 200001) - 100000) / 1000.0f;
    }
  }
  std::string text = written(w, src) + "PX-Recover-from-pair: 4\n";
  emptymap(src);

  FILE* fp = textstream(text);
  int n = 0;
  // The skipped id does not count as a conversion, so one is the full result here.
  ASSERT_EQ(std::fscanf(fp, "Map id: %*s %d", &n), 1);
  ASSERT_EQ(n, 300);
  // The expected values are read back from the text and not taken from src, because a writer may
  // round what it prints.
  std::vector<float> want(300 * 300);
  for (int i = 0; i < 300; i++) {
    int node;
    // The node numbers are only passed over here, to bring the stream to the first cell.
    ASSERT_EQ(std::fscanf(fp, "%d", &node), 1);
  }
  for (float& v : want) ASSERT_EQ(std::fscanf(fp, "%f", &v), 1);
  std::fclose(fp);

  // A second stream over the same text, since the first was used up by fscanf.
  fp = textstream(text);
  maprec* map = rmap1(fp);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->nodes[1], 300);
  EXPECT_EQ(map->nodes[300], 1);
  // Rows follow each other without gaps, so the cells can be compared as one run of 90000 floats.
  // Comparing bytes is stricter than ==, as it also tells 0 from -0.
  EXPECT_EQ(std::memcmp(map->cell.p, want.data(), want.size() * sizeof(float)),
            0);
  int k = -1;
  EXPECT_EQ(std::fscanf(fp, "\nPX-Recover-from-pair: %d\n", &k), 1);
  EXPECT_EQ(k, 4);
  emptymap(map);
  std::fclose(fp);
}

TEST(ReadMap, LargeWholeNumberMapAsTheConversionReadsIt) { largemap(wmap1); }
// The form-2 writer prints three decimals, which takes rmap1 through fractions on a large map.
TEST(ReadMap, LargeThreeDecimalMapAsTheConversionReadsIt) { largemap(wmap2); }

TEST(ReadMap, OtherFormsGiveNoMap) {
  // Starts at 2 because entry 0 is null and entry 1 is the reader that does give a map.
  for (int form = 2; form <= 9; form++) {
    FILE* fp = textstream("Map id: a\n2\n1 2\n0 1 -1 0\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(rmaps[form](fp), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Map form " + std::to_string(form) +
                  " is not an available form.  Map was not read\n");
    // These readers ignore their stream, so a caller could still hand it to another reader from
    // the start.
    EXPECT_EQ(std::ftell(fp), 0) << "form " << form << " read from the stream";
    std::fclose(fp);
  }
}

}  // namespace
