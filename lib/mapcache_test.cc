/*
 * Checks which slot the cache reuses, how it reorders its table and when it reads a file again,
 * using small real map files. order() shows the table as a string and opencount tells a fresh read
 * from a hit. The table, the count and the current reader are process-wide, so each test starts
 * with its own makecache, which destroys the maps of the test before, and zeroes opencount where
 * it checks it.
 */
#include "mapcache.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "testutil.h"

namespace {

/* Map files W, X, Y, Z in a fresh directory; each name is its own string. */
struct files {
  std::string dir;
  // Each path has its own array for the life of the object because the cache compares names by
  // address. The file for missing is never created.
  char w[256], x[256], y[256], z[256], missing[256];
  files() {
    char tmpl[] = "/tmp/cachetest.XXXXXX";
    dir = mkdtemp(tmpl);
    const char* ids[] = {"W", "X", "Y", "Z"};
    char* names[] = {w, x, y, z};
    for (int i = 0; i < 4; i++) {
      std::snprintf(names[i], 256, "%s/%s.map", dir.c_str(), ids[i]);
      FILE* fp = std::fopen(names[i], "w");
      std::fprintf(fp, "Map id: %s\n2\n1 2\n0 1\n1 0\n", ids[i]);
      std::fclose(fp);
    }
    std::snprintf(missing, 256, "%s/none.map", dir.c_str());
  }
  ~files() {
    // The files go first, since rmdir removes only an empty directory.
    for (const char* n : {w, x, y, z}) unlink(n);
    rmdir(dir.c_str());
  }
};

// The map ids from entry 1 to the last, with "-" for a slot that holds no map: "XW-" is X in
// front, W second and the third free.
std::string order() {
  std::string s;
  for (int i = 1; i <= cachesize; i++)
    s += cache[i]->map ? cache[i]->map->id : "-";
  return s;
}

TEST(MapCache, TheWorkedExample) {
  files f;
  readmap = rmap1;
  makecache(3);
  opencount = 0;
  maprec* W = getmap(f.w);
  maprec* X = getmap(f.x);
  EXPECT_EQ(order(), "XW-");
  freemap(X, KEEP);
  // The free third slot is used although X is marked KEEP, and swapping it with the front turns
  // XW- into YWX.
  maprec* Y = getmap(f.y);
  EXPECT_EQ(order(), "YWX");
  freemap(Y, KEEP);
  freemap(W, RELEASE);
  // A hit at entry 3 swaps with entry 1 and leaves the middle alone, so YWX becomes XWY and
  // nothing is opened.
  maprec* X2 = getmap(f.x);
  EXPECT_EQ(X2, X);
  EXPECT_EQ(order(), "XWY");
  EXPECT_EQ(opencount, 3);
  // X is in use and Y is KEEP, so W, marked RELEASE, is replaced even though Y could be too.
  maprec* Z = getmap(f.z);
  EXPECT_EQ(order(), "ZXY");
  EXPECT_EQ(opencount, 4);
  EXPECT_EQ(Z->slot, cache[1]);
  // Slot records move as a whole, so X's back-link still finds its slot after the move from entry
  // 1 to 2.
  EXPECT_EQ(X->slot, cache[2]);
  EXPECT_EQ(cache[3]->state, KEEP);
}

TEST(MapCache, TheKeyIsTheStringNotItsText) {
  files f;
  makecache(3);
  opencount = 0;
  maprec* a = getmap(f.w);
  EXPECT_EQ(getmap(f.w), a);
  EXPECT_EQ(opencount, 1);
  // The same text at another address is another key, so the file is read a second time.
  std::string copy = f.w;
  maprec* b = getmap(copy.c_str());
  EXPECT_NE(b, a);
  EXPECT_EQ(opencount, 2);
}

TEST(MapCache, EveryslotInUseEndsWithStatusThree) {
  files f;
  makecache(2);
  getmap(f.w);
  getmap(f.x);
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    // Neither map was given back with freemap, so no slot can be reused.
    getmap(f.y);
  } catch (const leaving& l) {
    status = l.status;
  }
  EXPECT_EQ(status, 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Shouldn't happen at 163 in mapcache\n");
}

TEST(MapCache, AFileThatWillNotOpenEmptiesItsSlot) {
  files f;
  makecache(2);
  opencount = 0;
  maprec* W = getmap(f.w);
  freemap(W, RELEASE);
  maprec* X = getmap(f.x);
  freemap(X, KEEP);
  EXPECT_EQ(order(), "XW");
  testing::internal::CaptureStderr();
  EXPECT_EQ(getmap(f.missing), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("Can't open map file ") + f.missing + "\n");
  // The count rises before the file is opened, so the failed open is the third.
  EXPECT_EQ(opencount, 3);
  EXPECT_EQ(order(), "X-");
  // X stands in front of the emptied slot and is still found...
  EXPECT_EQ(getmap(f.x), X);
  freemap(X, KEEP);
  // ...while W, gone with the failed read, is read again into the hole.
  maprec* W2 = getmap(f.w);
  EXPECT_STREQ(W2->id, "W");
  EXPECT_EQ(opencount, 4);
  EXPECT_EQ(order(), "WX");
}

TEST(MapCache, MapsBehindAnEmptySlotAreNotFound) {
  files f;
  makecache(3);
  opencount = 0;
  maprec* W = getmap(f.w);
  freemap(W, RELEASE);
  maprec* X = getmap(f.x);
  freemap(X, RELEASE);
  maprec* Y = getmap(f.y);
  freemap(Y, KEEP);
  EXPECT_EQ(order(), "YWX");
  testing::internal::CaptureStderr();
  EXPECT_EQ(getmap(f.missing), nullptr);  // victim: W, the first RELEASE
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(order(), "Y-X");
  maprec* X2 = getmap(f.x);  // X stands behind the hole: read again
  EXPECT_NE(X2, nullptr);
  EXPECT_EQ(opencount, 5);
  // The old X was never evicted, so two copies of the map now stand in the table.
  EXPECT_EQ(order(), "XYX");
}

TEST(MapCache, FreemapWithAnUnknownKindReleases) {
  files f;
  makecache(2);
  maprec* W = getmap(f.w);
  // 3 is EMPTY, a real slot state, but freemap accepts only KEEP and RELEASE.
  for (int how : {0, 3}) {
    testing::internal::CaptureStderr();
    freemap(W, how);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning unknown type " + std::to_string(how) +
                  " in freemap().   Using RELEASE\n");
    EXPECT_EQ(W->slot->state, RELEASE);
  }
}

TEST(MapCache, AReaderWithoutAMapLeavesTheSlotEmpty) {
  files f;
  makecache(2);
  opencount = 0;
  // The files are written for rmap1; rmap2 gets no map from them.
  readmap = rmap2;
  testing::internal::CaptureStderr();
  EXPECT_EQ(getmap(f.w), nullptr);
  testing::internal::GetCapturedStderr();
  readmap = rmap1;
  EXPECT_EQ(cache[1]->state, EMPTY);
  // The name stays in the slot but gives no later hit, because the search stops at an EMPTY slot
  // before comparing names.
  EXPECT_EQ(cache[1]->fname, f.w);
  EXPECT_EQ(opencount, 1);
}

}  // namespace
