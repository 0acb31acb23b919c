#include "cacheindex.h"

#include <unistd.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

/* A reader that gives no map for a file that says so, else rmap1's. */
maprec* picky(FILE* fp) {
  int c = std::getc(fp);
  if (c == 'x') return nullptr;
  std::ungetc(c, fp);
  return rmap1(fp);
}

/* Everything the cache shows after each step of a random run: the maps in
 * table order with their states and names, what getmap gave, the openings
 * and the messages. */
std::string trace(unsigned seed, int slots,
                  const std::vector<const char*>& names) {
  std::mt19937 g(seed);
  readmap = picky;
  makecache(slots);
  opencount = 0;
  std::string t;
  std::vector<maprec*> inuse;
  testing::internal::CaptureStderr();
  for (int step = 0; step < 400; step++) {
    if (!inuse.empty() && (g() % 2 == 0 || (int)inuse.size() >= slots)) {
      size_t k = g() % inuse.size();
      int how = (int)(g() % 9) == 0 ? 3 : 1 + (int)(g() % 2);
      freemap(inuse[k], how);
      inuse.erase(inuse.begin() + (long)k);
      t += "free ";
    } else {
      size_t k = g() % names.size();
      maprec* m = nullptr;
      try {
        m = getmap(names[k]);
      } catch (const leaving& l) {
        t += "left " + std::to_string(l.status);
        break;
      }
      t += "get " + std::to_string(k) + (m ? m->id : std::string("-")) + " ";
      // The same map handed out twice stays in use once.
      if (m && std::find(inuse.begin(), inuse.end(), m) == inuse.end())
        inuse.push_back(m);
    }
    for (int i = 1; i <= cachesize; i++) {
      const cacheslot* s = cache[i];
      int name = -1;
      for (size_t k = 0; k < names.size(); k++)
        if (s->fname == names[k]) name = (int)k;
      t += (s->map ? s->map->id : "-") + std::to_string(s->state) + ":" +
           std::to_string(name) + " ";
    }
    t += std::to_string(opencount) + "\n";
  }
  t += testing::internal::GetCapturedStderr();
  readmap = rmap1;
  return t;
}

TEST(CacheIndex, FindsWhatTheScanFinds) {
  char tmpl[] = "/tmp/cacheidx.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // Six files: four maps, one the reader refuses, one that is missing; and
  // names for them, some files under two names (two strings, two keys).
  std::vector<std::string> paths;
  for (int k = 0; k < 6; k++) {
    std::string p = dir + "/f" + std::to_string(k) + ".map";
    if (k < 4) {
      FILE* fp = std::fopen(p.c_str(), "w");
      std::fprintf(fp, "Map id: M%d\n2\n1 2\n0 1\n1 0\n", k);
      std::fclose(fp);
    } else if (k == 4) {
      FILE* fp = std::fopen(p.c_str(), "w");
      std::fputs("x\n", fp);
      std::fclose(fp);
    }
    paths.push_back(p);
  }
  std::vector<std::string> texts;
  for (int k = 0; k < 9; k++) texts.push_back(paths[k % 6]);
  std::vector<const char*> names;
  for (const std::string& s : texts) names.push_back(s.c_str());
  int saved = testonly.cacheindexmin;
  for (unsigned seed = 1; seed <= 40; seed++)
    for (int slots : {2, 3, 5, 9, 70}) {
      testonly.cacheindexmin = INT_MAX;
      std::string scan = trace(seed, slots, names);
      testonly.cacheindexmin = 0;
      std::string indexed = trace(seed, slots, names);
      ASSERT_EQ(indexed, scan) << "seed " << seed << ", " << slots << " slots";
    }
  testonly.cacheindexmin = saved;
  makecache(0);
  for (const std::string& p : paths) unlink(p.c_str());
  rmdir(dir.c_str());
}

}  // namespace
