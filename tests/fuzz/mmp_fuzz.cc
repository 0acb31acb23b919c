// Any bytes as a Mental Modeler model file, with or without a concept file
// (the first byte chooses).  A model that reads is a sound map (2 to Maxc
// nodes, each in range, none twice; finite values) and writes back to a file
// that reads again to the same nodes and values.
#include <cmath>
#include <cstring>
#include <set>

#include "forms.h"
#include "fuzzutil.h"

/* The same value at the writer's three decimals, -0 taken as 0. */
static bool samevalue(float a, float b) {
  char x[512], y[512];
  std::snprintf(x, sizeof x, "%.3f", (double)(a + 0.0f));
  std::snprintf(y, sizeof y, "%.3f", (double)(b + 0.0f));
  return std::strcmp(x, y) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static concepts names = [] {
    std::string path = workdir() + "/study.names";
    const char* text =
        "1\train fall\n2\tcrop yield\n3\tfarm income\n10\tsoil\n";
    bytefile(path.c_str(), (const uint8_t*)text, std::strlen(text));
    return readconcepts(path.c_str(), 300);
  }();
  const concepts* use = (data[0] & 1) ? &names : nullptr;
  labelling labels = makelabelling(use, false);
  labelling* lab = use ? &labels : nullptr;
  std::string path = workdir() + "/model.mmp";
  bytefile(path.c_str(), data + 1, size - 1);

  std::vector<mapptr> maps;
  int status = outcome([&] { readmmp(path.c_str(), lab, &maps); });
  if (status != -1) {
    if ((status != st_baddata && status != st_badnode) || !maps.empty())
      std::abort();
    return 0;
  }
  if (maps.size() != 1) std::abort();
  const maprec* m = maps[0].get();
  if (m->size < 2 || m->size > Maxc) std::abort();
  std::set<int> seen;
  for (int i = 1; i <= m->size; i++) {
    int v = m->nodes[i];
    if (v < 1 || v > Maxc || !seen.insert(v).second) std::abort();
    if (v < m->minnode || v > m->maxnode) std::abort();
  }

  std::string again = workdir() + "/again.mmp";
  FILE* fp = std::fopen(again.c_str(), "wb");
  if (!fp) std::abort();
  status = outcome([&] { writemmp(fp, m, use, true); });
  std::fclose(fp);
  if (status != -1) std::abort();
  std::vector<mapptr> back;
  status = outcome([&] { readmmp(again.c_str(), lab, &back); });
  if (status != -1 || back.size() != 1) std::abort();
  const maprec* b = back[0].get();
  if (b->size != m->size) std::abort();
  for (int i = 1; i <= m->size; i++) {
    if (b->nodes[i] != m->nodes[i]) std::abort();
    for (int j = 1; j <= m->size; j++) {
      if (!std::isfinite(m->cell[i][j])) std::abort();
      if (!samevalue(b->cell[i][j], m->cell[i][j])) std::abort();
    }
  }
  return 0;
}
