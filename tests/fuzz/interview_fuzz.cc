// Any bytes as the respondent's answers to the interview.  Input that holds
// the two bytes 0x01 0x02 is split there: what comes before is a recovery
// file given with -r, what comes after is standard input.  Whatever the run
// leaves must be readable: the recovery file as a map and its resume line,
// a map file that is not empty (a quit leaves it empty) as a map.
#include <dirent.h>
#include <unistd.h>

#include <cstring>

#include "fuzzutil.h"
#include "maprec.h"
#include "pollix.h"

/* True when the file is absent, or reads back; the map file may also be
 * empty (a quit leaves it so), the recovery file never. */
static bool readsback(const char* path, bool resumeline) {
  FILE* fp = std::fopen(path, "r");
  if (!fp) return true;
  if (!resumeline && std::getc(fp) == EOF) {
    std::fclose(fp);
    return true;
  }
  std::rewind(fp);
  maprec* map = nullptr;
  int status = outcome([&] { map = rmap1(fp); });
  bool ok = status == -1 && map;
  if (ok && resumeline) {
    int k = -1;
    ok = std::fscanf(fp, "\nPX-Recover-from-pair: %d\n", &k) == 1 && k >= 0;
  }
  std::fclose(fp);
  emptymap(map);
  return ok;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (chdir(workdir().c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  /* Every run starts in an empty directory. */
  if (DIR* d = opendir(".")) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
        unlink(e->d_name);
    closedir(d);
  }
  const uint8_t* in = data;
  size_t insize = size;
  bool resume = false;
  for (size_t i = 0; i + 1 < size; i++)
    if (data[i] == 1 && data[i + 1] == 2) {
      bytefile("rec.tmp", data, i);
      in = data + i + 2;
      insize = size - i - 2;
      resume = true;
      break;
    }
  bytefile("answers", in, insize);
  if (!std::freopen("answers", "r", stdin)) std::abort();
  char prog[] = "pollix", opt[] = "-r", rec[] = "rec.tmp";
  char* argv[] = {prog, opt, rec, nullptr};
  int argc = resume ? 3 : 1;
  int status = outcome([&] { pollix(argc, argv); });
  if (status == -1) status = 0;
  if (status != 0 && status != 1 && status != 2 && status != 4 && status != 5 &&
      status != 6)
    std::abort();
  if (!readsback("pollix.tmp", true)) std::abort();
  if (status == 0 && !readsback("out.map", false)) std::abort();
  return 0;
}
