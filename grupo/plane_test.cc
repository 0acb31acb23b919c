// The picture of the principal-coordinate plane: well-formed XML that the
// renderer draws, every group in the legend, ids up to their limit, and
// text that XML forbids made safe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

#include "defaults.h"
#include "plane.h"

#include "testutil.h"

namespace {

// After build(), p points at this scene's own members, so a scene must stay where it is: a copy's
// p would still point into the first one.
struct scene {
  std::vector<std::string> ids, names;
  grouping g;
  pcoares pc;
  planepicture p;
};

// Needs a fresh scene, as it appends, and n >= k so that no group is empty. The fixed seed makes
// each run alike; distances lie between 0.1 and 1.1 and are pushed row by row, the order of a
// packed table.
void build(scene* s, int n, int k) {
  std::mt19937 r(2);
  std::uniform_real_distribution<double> u(0, 1);
  trimat t;
  t.n = n;
  s->g.k = k;
  for (int i = 0; i < n; i++) {
    s->ids.push_back("m" + std::to_string(i));
    s->g.of.push_back((uint8_t)(i % k));
    for (int j = i + 1; j < n; j++) t.d.push_back(0.1 + u(r));
  }
  countgroups(&s->g);
  for (int h = 0; h < k; h++) s->names.push_back("group " + std::to_string(h));
  s->pc = pcoa(gower(t), n, 2);
  s->p.ids = &s->ids;
  s->p.g = &s->g;
  s->p.groupname = &s->names;
  s->p.pc = &s->pc;
  for (double e : s->pc.eig) s->p.possum += e > 0 ? e : 0;
  s->p.an = permanova(t, s->g);
  // Set by hand rather than from permutations, so the caption's text is known beforehand.
  s->p.p = 0.001;
}

TEST(Plane, ValidAndDrawable) {
  if (!haveprogram("xmllint") || !haveprogram("rsvg-convert"))
    GTEST_SKIP() << "xmllint or rsvg-convert is not installed";
  for (int k : {2, 3, 8}) {
    scene s;
    build(&s, 40, k);
    // Changed after build(): planedoc() reads ids and names through pointers, so it sees the new
    // text.
    s.ids[3] = "a<b&\x01\xff";  // markup, a control character, a stray byte
    s.names[0] = "\"farmers\" & co";
    std::string doc = planedoc(s.p);
    char path[] = "/tmp/planeXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, doc.data(), doc.size()), (ssize_t)doc.size());
    close(fd);
    // Copied only now, since mkstemp has written the real name over the X's.
    std::string p = path;
    EXPECT_EQ(std::system(("xmllint --noout " + p).c_str()), 0) << k;
    EXPECT_EQ(std::system(("rsvg-convert -o " + p + ".png " + p).c_str()), 0)
        << k;
    unlink(path);
    unlink((p + ".png").c_str());
  }
}

TEST(Plane, LegendCaptionAndIds) {
  // Both sides of the limit: at grp_allids every id is drawn, one map more and none is.
  for (int n : {grp_allids, grp_allids + 1}) {
    scene s;
    build(&s, n, 3);
    std::string doc = planedoc(s.p);
    for (const std::string& g : s.names)
      EXPECT_EQ(occurrences(doc, ">" + g + " ("), 1u) << g;
    EXPECT_NE(doc.find("PERMANOVA: F = "), std::string::npos);
    EXPECT_NE(doc.find("p = 0.001"), std::string::npos);
    EXPECT_NE(doc.find("PCo1 ("), std::string::npos);
    EXPECT_NE(doc.find("PCo2 ("), std::string::npos);
    // Ids start with "m" and directly follow their tag, while no other text in the picture starts
    // so; the count is thus that of the ids.
    size_t ids = occurrences(doc, ">m");
    EXPECT_EQ(ids, n <= grp_allids ? (size_t)n : 0u) << n;
  }
}

}  // namespace
