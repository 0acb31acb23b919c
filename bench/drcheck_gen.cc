// drcheck_gen: reads every map of a list and computes the distance ratio of
// every pair three times, with the whole-number fast path, with the pair
// kernel on packed maps and with the straightforward sum in the defined
// order, under the default parameters and a few others; prints how many
// pairs took the fast path and the kernel and how many results differ in
// any bit (there must be none).
//
//   drcheck_gen listfile
#include <cstdio>
#include <cstring>
#include <vector>

#include "distratio.h"
#include "drkernel.h"
#include "frame.h"
#include "mapcache.h"

static int body(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: drcheck_gen listfile\n", stderr);
    return 1;
  }
  namelist names = readlist(argv[0], argv[1], 200, "no memory\n", 2);
  std::vector<maprec*> maps;
  for (const char* s : names) {
    FILE* fp = std::fopen(s, "r");
    if (!fp) continue;
    maps.push_back(rmap1(fp));
    std::fclose(fp);
  }
  drparams sets[4] = {drdefaults(), drdefaults(), drdefaults(), drdefaults()};
  sets[1].alpha = 0;
  sets[2].delta = 2;
  sets[3].gamma = 2;
  long pairs = 0, differ = 0;
  drfastcalls = 0;
  long kernel = drkernelcalls();
  for (const drparams& p : sets) {
    std::vector<drpackptr> packed;
    for (maprec* m : maps) packed.push_back(drpack(m, &p));
    for (size_t i = 0; i + 1 < maps.size(); i++)
      for (size_t j = i + 1; j < maps.size(); j++) {
        testonly.drplain = false;
        float fast = dist_ratio(maps[i], maps[j], &p);
        testonly.drplain = true;
        float plain = dist_ratio(maps[i], maps[j], &p);
        testonly.drplain = false;
        float kern = drpair(maps[i], packed[i].get(), maps[j], packed[j].get(),
                            &p, nullptr);
        pairs++;
        if (std::memcmp(&fast, &plain, sizeof fast) != 0 ||
            std::memcmp(&kern, &plain, sizeof kern) != 0)
          differ++;
      }
  }
  std::printf(
      "%ld pairs, %ld on the fast path, %ld in the kernel, %ld differ\n", pairs,
      drfastcalls.load(), drkernelcalls() - kernel, differ);
  return differ ? 1 : 0;
}

int main(int argc, char** argv) { return runtool(body, argc, argv); }
