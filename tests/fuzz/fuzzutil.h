// Shared pieces of the fuzz targets.
#ifndef TESTS_FUZZ_FUZZUTIL_H
#define TESTS_FUZZ_FUZZUTIL_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame.h"

/* A stream over a copy of the fuzzer's bytes (a real file, so that it can
 * seek as the readers expect of map files). */
inline FILE* bytestream(const uint8_t* data, size_t size) {
  FILE* fp = std::tmpfile();
  if (!fp) std::abort();
  if (size && std::fwrite(data, 1, size, fp) != size) std::abort();
  std::rewind(fp);
  return fp;
}

/* Writes the bytes to a file of the given path. */
inline void bytefile(const char* path, const uint8_t* data, size_t size) {
  FILE* fp = std::fopen(path, "wb");
  if (!fp) std::abort();
  if (size && std::fwrite(data, 1, size, fp) != size) std::abort();
  std::fclose(fp);
}

/* A private working directory for the whole fuzzing run. */
inline const std::string& workdir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/fuzzwork.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    return std::string(tmpl);
  }();
  return dir;
}

/* Runs f, taking a tool's failure exit (leave) as an ordinary outcome. */
template <typename F>
int outcome(F f) {
  try {
    f();
    return -1;
  } catch (const leaving& l) {
    return l.status;
  }
}

#endif
