// Any bytes as a map file, through the form-1 reader.  A map that reads must
// write back in form 1 and read again to the same record.
#include <cstring>

#include "fuzzutil.h"
#include "maprec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* fp = bytestream(data, size);
  maprec* map = nullptr;
  outcome([&] { map = rmap1(fp); });
  std::fclose(fp);
  if (!map) return 0;
  if (map->size < 2 || map->size > Maxc || std::strlen(map->id) > 32)
    std::abort();
  for (int i = 1; i <= map->size; i++)
    if (map->nodes[i] < 1 || map->nodes[i] > Maxc) std::abort();
  /* Form 1 keeps the id (when it has no NUL byte cut into it), the nodes,
   * and the truncated whole numbers of the cells. */
  FILE* out = std::tmpfile();
  wmap1(out, map);
  std::rewind(out);
  maprec* back = nullptr;
  int status = outcome([&] { back = rmap1(out); });
  std::fclose(out);
  if (!back || status != -1) std::abort();
  if (back->size != map->size || std::strcmp(back->id, map->id) != 0)
    std::abort();
  for (int i = 1; i <= map->size; i++)
    if (back->nodes[i] != map->nodes[i]) std::abort();
  emptymap(back);
  emptymap(map);
  return 0;
}
