// Shared pieces of the fuzz targets of the word-form readers.
#ifndef TESTS_FUZZ_WORDFORMS_H
#define TESTS_FUZZ_WORDFORMS_H

#include <set>

#include "forms.h"
#include "fuzzutil.h"

/* A concept file of a few names, some of which need quotes in a cell. */
inline const concepts& fuzznames() {
  static concepts c = [] {
    concepts k;
    k.file = "fuzz.names";
    const char* names[] = {nullptr, "a", "b", "c, d", "\"q\"", "e\nf"};
    k.names.resize(6);
    for (int n = 1; n <= 5; n++) {
      k.names[n] = names[n];
      k.numbers[names[n]] = n;
    }
    return k;
  }();
  return c;
}

/* A map a reader gives out: 1 < N <= Maxc, distinct nodes in range, a safe
 * id. */
inline void checkmap(const maprec* m) {
  if (m->size < 2 || m->size > Maxc) std::abort();
  std::set<int> seen;
  for (int i = 1; i <= m->size; i++) {
    int n = m->nodes[i];
    if (n < 1 || n > Maxc || !seen.insert(n).second) std::abort();
    if (n < m->minnode || n > m->maxnode) std::abort();
  }
  bool changed = true;
  safeid(m->id, &changed);
  if (changed) std::abort();
}

/* The text a writer writes for maps. */
inline std::string writeall(formwriter w, const std::vector<mapptr>& maps,
                            const concepts* names) {
  FILE* fp = std::tmpfile();
  bool first = true;
  for (const mapptr& m : maps) {
    w(fp, m.get(), names, first);
    first = false;
  }
  long n = std::ftell(fp);
  std::rewind(fp);
  std::string s((size_t)n, '\0');
  if (n && std::fread(&s[0], 1, s.size(), fp) != s.size()) std::abort();
  std::fclose(fp);
  return s;
}

/*
 * Any bytes through a reader: it reads or refuses with a status of its
 * own; what it reads is sound maps (one when onemap), and what the writer
 * then writes reads back as as many maps, to the same text again.
 */
inline void fuzzform(const char* file, formreader read, formwriter write,
                     bool onemap, const uint8_t* data, size_t size) {
  std::string path = workdir() + "/" + file;
  bytefile(path.c_str(), data, size);
  const concepts* names = size && (data[size - 1] & 1) ? &fuzznames() : nullptr;
  std::vector<mapptr> maps;
  labelling labels = makelabelling(names, false);
  labelling* use = names ? &labels : nullptr;
  int status = outcome([&] { read(path.c_str(), use, &maps); });
  if (status != -1) {
    if (status != st_baddata && status != st_badnode) std::abort();
    return;
  }
  if (maps.empty()) std::abort();
  for (const mapptr& m : maps) checkmap(m.get());
  if (onemap && maps.size() != 1) std::abort();
  /* The writer's text may lose what its three decimals cannot show (an
   * influence of 1e-5 is written 0.000 and reads back as none), so the
   * text must be stable from its second writing on. */
  std::string text = writeall(write, maps, names);
  for (int pass = 0; pass < 2; pass++) {
    bytefile(path.c_str(), (const uint8_t*)text.data(), text.size());
    std::vector<mapptr> again;
    status = outcome([&] { read(path.c_str(), use, &again); });
    if (status != -1 || again.size() != maps.size()) std::abort();
    std::string next = writeall(write, again, names);
    if (pass == 1 && next != text) std::abort();
    text = next;
  }
}

#endif
