// openseq_gen: prints, one per line, the map files that mapgap -f or
// blendo -f opens for a list, in the order it opens them, by running their
// fetch pattern through the real map cache with a reader that reads
// nothing.  The benchmark script copies exactly those files with cat, to
// compare a tool's time with the time the bytes alone take.
//
//   openseq_gen mapgap CACHESIZE listfile
//   openseq_gen blendo listfile
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame.h"
#include "mapcache.h"

static const char* asked;

/* Stands in for the form-1 reader: records the file the cache opened and
 * gives a one-node map without reading it. */
static maprec* noread(FILE*) {
  std::puts(asked);
  maprec* m = (maprec*)std::calloc(1, sizeof(maprec));
  m->id = mystrdup("x");
  return m;
}

static maprec* fetch(const char* name) {
  asked = name;
  return getmap(name);
}

static int body(int argc, char** argv) {
  if (argc < 3) {
    std::fputs(
        "usage: openseq_gen mapgap CACHESIZE listfile | blendo listfile\n",
        stderr);
    return 1;
  }
  readmap = noread;
  bool blendo = std::strcmp(argv[1], "blendo") == 0;
  const char* list = blendo ? argv[2] : argv[3];
  namelist names = readlist(argv[0], list, 200, "no memory\n", 1);
  int n = (int)names.size();
  if (blendo) {
    makecache(n < 50 ? n : 50);
    for (const char* s : names) freemap(fetch(s), KEEP);
    for (const char* s : names) freemap(fetch(s), RELEASE);
  } else {
    int size = std::atoi(argv[2]);
    makecache(n < size ? n : size);
    for (int i = 0; i < n - 1; i++) {
      maprec* a = fetch(names[i]);
      for (int j = i + 1; j < n; j++) freemap(fetch(names[j]), KEEP);
      freemap(a, RELEASE);
    }
  }
  return 0;
}

int main(int argc, char** argv) { return runtool(body, argc, argv); }
