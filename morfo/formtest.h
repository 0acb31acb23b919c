// Helpers for the tests of the word forms: a scratch directory, files in
// it, and a reader's or the whole command's outcome.
#ifndef MORFO_FORMTEST_H
#define MORFO_FORMTEST_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "forms.h"
#include "frame.h"
#include "morfo.h"
#include "testutil.h"

/* The word forms this build reads (a build without pugixml has no mmp). */
inline std::vector<const char*> readforms() {
#ifdef MORFO_NO_MMP
  return {"csv", "edges"};
#else
  return {"csv", "edges", "mmp"};
#endif
}

/* A fresh directory under /tmp, removed with everything in it at the end. */
struct scratch {
  std::string dir;
  scratch() {
    char tmpl[] = "/tmp/formsXXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "/tmp";
  }
  ~scratch() {
    if (dir != "/tmp") {
      std::string cmd = "rm -rf '" + dir + "'";
      if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "cannot remove %s\n", dir.c_str());
    }
  }
  /* Lays down a file with the given bytes; returns its path. */
  std::string file(const std::string& name, const std::string& text) const {
    std::string path = dir + "/" + name;
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (fp) {
      std::fwrite(text.data(), 1, text.size(), fp);
      std::fclose(fp);
    }
    return path;
  }
};

/* The whole text of a file ("" when it does not open). */
inline std::string slurp(const std::string& path) {
  std::string s;
  FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) return s;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, got);
  std::fclose(fp);
  return s;
}

/* What a reader made of a file: its maps, the status it left with (-1 when
 * it returned) and its standard error. */
struct readout {
  std::vector<mapptr> maps;
  int status = -1;
  std::string err;
};

inline readout readwith(formreader read, const std::string& path,
                        const concepts* names) {
  readout r;
  testing::internal::CaptureStderr();
  try {
    labelling labels = makelabelling(names, false);
    read(path.c_str(), names ? &labels : nullptr, &r.maps);
  } catch (const leaving& l) {
    r.status = l.status;
  }
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

/* What a word-form writer writes for one map. */
inline std::string writtenby(formwriter w, const maprec* map,
                             const concepts* names, bool first) {
  return printed([&](FILE* fp) { w(fp, map, names, first); });
}

/* A map of the given nodes and its cells row by row. */
inline mapptr makemap(const std::string& id, const std::vector<int>& nodes,
                      const std::vector<float>& cells) {
  mapptr m = newmap(id, nodes);
  int n = (int)nodes.size();
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++)
      m->cell[i][j] = cells[(size_t)((i - 1) * n + j - 1)];
  return m;
}

/* A map as the form-2 writer writes it: id, nodes and values to three
 * decimals, for comparing maps in one string. */
inline std::string shownmap(const maprec* map) {
  return written(wmap2, const_cast<maprec*>(map));
}

/* What a whole run of the command gave. */
struct run {
  int status;
  std::string out, err;
};

/* The whole command, as the shell would start it. */
inline run morforun(const std::vector<std::string>& args) {
  std::vector<std::string> store = {"morfo"};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  run r;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    r.status = morfo((int)store.size(), argv.data());
  } catch (const leaving& l) {
    r.status = l.status;
  }
  std::fflush(stdout);
  r.err = testing::internal::GetCapturedStderr();
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

#endif
