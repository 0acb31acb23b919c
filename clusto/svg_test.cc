#include "svg.h"

#include "palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef HAVE_PNG
#include <png.h>
#endif

#include "testutil.h"

namespace {

/* A fresh directory, removed with its files at the end. */
struct tempdir {
  std::string path;
  tempdir() {
    char tmpl[] = "/tmp/clusto_svg_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~tempdir() {
    DIR* d = opendir(path.c_str());
    if (d) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") unlink((path + "/" + n).c_str());
      }
      closedir(d);
    }
    rmdir(path.c_str());
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    DIR* d = opendir(path.c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    closedir(d);
    return out;
  }
};

/* A table of m maps in three camps, with ids m000, m001, ... */
struct sample {
  std::vector<std::string> names;
  std::vector<float> dist;
  svgpicture pic;
  explicit sample(int m, const char* title = "average") {
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < m; i++) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "m%03d", i);
      names.push_back(buf);
    }
    for (int i = 0; i < m; i++)
      for (int j = i + 1; j < m; j++)
        dist.push_back(
            (float)(std::round(((i % 3 == j % 3) ? 0.1 + 0.2 * u(gen)
                                                 : 0.5 + 0.4 * u(gen)) *
                               10000) /
                    10000));
    tritable t;
    t.m = m;
    t.d.assign(dist.begin(), dist.end());
    std::vector<merge> merges = cluster(t, lk_average);
    for (const std::string& s : names) pic.ids.push_back(s.c_str());
    pic.dist = &dist;
    pic.merges = merges;
    pic.title = title;
  }
};

/* The number in attribute name="..." of the svg element. */
double svgattr(const std::string& doc, const std::string& name) {
  size_t at = doc.find("<svg ");
  at = doc.find(" " + name + "=\"", at);
  return std::atof(doc.c_str() + at + name.size() + 3);
}

TEST(Svg, XmlTextEscapesAndReplaces) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"farmer1", "farmer1"},
      {"a&b<c>\"d'", "a&amp;b&lt;c&gt;&quot;d&apos;"},
      {"K\xc3\xb6ln", "K\xc3\xb6ln"},            // UTF-8 kept
      {"\xe2\x82\xac 5", "\xe2\x82\xac 5"},      // three bytes
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // four bytes
      {"bad\xff", "bad\xef\xbf\xbd"},            // not UTF-8
      {"cut\xc3", "cut\xef\xbf\xbd"},            // sequence cut short
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},  // overlong
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"bell\x07", "bell\xef\xbf\xbd"},  // not allowed in XML
      {"tab\tok", "tab\tok"},
  };
  for (const auto& c : cases) EXPECT_EQ(xmltext(c.in), c.out) << c.in;
}

TEST(Svg, RampRunsFromDarkToLight) {
  EXPECT_EQ(rampcolour(0), "#440154");
  EXPECT_EQ(rampcolour(1), "#fde725");
  EXPECT_EQ(rampcolour(-3), "#440154");
  EXPECT_EQ(rampcolour(7), "#fde725");
  /* A sequential ramp: lightness (relative luminance) rises at every step,
   * so the order of the distances survives in grey too. */
  double last = -1;
  for (int k = 0; k <= 255; k += 5) {
    std::string c = rampcolour(k / 255.0);
    unsigned r, g, b;
    ASSERT_EQ(std::sscanf(c.c_str(), "#%2x%2x%2x", &r, &g, &b), 3) << c;
    double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    EXPECT_GT(y, last) << "step " << k;
    last = y;
  }
}

TEST(Svg, EveryIdOnBothAxesUpTo200Maps) {
  for (int m : {2, 5, 200}) {
    sample s(m);
    std::string doc = svgdoc(s.pic);
    for (const std::string& id : s.names)
      EXPECT_EQ(occurrences(doc, ">" + id + "</text>"), 2u) << m << " maps, " << id;
    /* Self-contained: nothing points outside the file. */
    EXPECT_EQ(doc.find("href"), std::string::npos);
    EXPECT_EQ(doc.find("<!DOCTYPE"), std::string::npos);
  }
}

TEST(Svg, IdsThinOutAndCellsJoinPastTheLimits) {
  sample s(700);
  std::string doc = svgdoc(s.pic);
  size_t shown = 0;
  for (const std::string& id : s.names)
    shown += occurrences(doc, ">" + id + "</text>") / 2;
  EXPECT_GT(shown, 40u);
  EXPECT_LT(shown, 700u);
  /* Blocks of three maps: at most 234 x 234 cells. */
  EXPECT_NE(doc.find("cells: means of 3 x 3 maps"), std::string::npos);
  EXPECT_LE(occurrences(doc, "<rect "), 234u * 234u + 100);
}

TEST(Svg, TitleAndIdsAreEscaped) {
  sample s(3, "farmers & <traders> \xff");
  s.names[1] = "a&b";
  s.pic.ids[1] = s.names[1].c_str();
  std::string doc = svgdoc(s.pic);
  EXPECT_NE(doc.find(">farmers &amp; &lt;traders&gt; \xef\xbf\xbd</text>"),
            std::string::npos);
  EXPECT_NE(doc.find(">a&amp;b</text>"), std::string::npos);
  EXPECT_EQ(doc.find("a&b"), std::string::npos);
}

/* The texts of each group of 9-point text (the merge axis, the legend),
 * in document order. */
std::vector<std::vector<std::string>> ticklabels(const std::string& doc) {
  std::vector<std::vector<std::string>> out;
  const std::string head = "<g font-size=\"9\"";
  for (size_t g = doc.find(head); g != std::string::npos;
       g = doc.find(head, g + 1)) {
    out.emplace_back();
    size_t end = doc.find("</g>", g);
    for (size_t at = doc.find("<text ", g); at < end;
         at = doc.find("<text ", at + 1)) {
      size_t open = doc.find('>', at) + 1, close = doc.find("</text>", open);
      out.back().push_back(doc.substr(open, close - open));
    }
  }
  return out;
}

/* Distances far below the four decimals mapgap prints still get scales
 * whose labels tell the ticks apart. */
TEST(Svg, TinyDistancesGetReadableTicks) {
  std::vector<float> dist = {1e-30f, 3e-30f, 2e-30f};
  tritable t;
  t.m = 3;
  t.d.assign(dist.begin(), dist.end());
  svgpicture p{{"a", "b", "c"}, &dist, cluster(t, lk_average), "tiny"};
  std::vector<std::vector<std::string>> groups = ticklabels(svgdoc(p));
  ASSERT_EQ(groups.size(), 2u);
  for (const std::vector<std::string>& labels : groups) {
    std::set<std::string> seen;
    for (const std::string& l : labels) {
      if (l == "merge distance") continue;
      EXPECT_TRUE(seen.insert(l).second) << l;
    }
    EXPECT_GE(seen.size(), 3u);
  }
  EXPECT_EQ(groups[1].back(), "3.0e-30");  // the legend's top

  /* A largest distance between ticks is labelled at the top itself. */
  dist = {1e-30f, 2.4e-30f, 2e-30f};
  t.d.assign(dist.begin(), dist.end());
  p.merges = cluster(t, lk_average);
  EXPECT_EQ(ticklabels(svgdoc(p))[1].back(), "2.4e-30");
}

#ifdef HAVE_PNG
/* The decoded image, as 8-bit RGBA rows. */
struct image {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> px;
};

bool readpng(const std::string& path, image* img) {
  png_image pi;
  std::memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&pi, path.c_str())) return false;
  pi.format = PNG_FORMAT_RGBA;
  img->width = pi.width;
  img->height = pi.height;
  img->px.resize(PNG_IMAGE_SIZE(pi));
  bool ok =
      png_image_finish_read(&pi, nullptr, img->px.data(), 0, nullptr) != 0;
  png_image_free(&pi);
  return ok;
}
#endif

TEST(Svg, ParsesAndRendersAt5And200Maps) {
  if (!haveprogram("xmllint") || !haveprogram("rsvg-convert"))
    GTEST_SKIP()
        << "xmllint or rsvg-convert is not installed (Debian: libxml2-utils, librsvg2-bin)";
  for (int m : {5, 200, 30}) {
    SCOPED_TRACE(std::to_string(m) + " maps");
    tempdir dir;
    sample s(m);
    if (m == 30) {  // clusters marked, and a range inside the distances
      s.pic.k = 4;
      s.pic.ranged = true;
      s.pic.lo = 0.2;
      s.pic.hi = 0.7;
    }
    std::string svg = dir.path + "/t.svg", png = dir.path + "/t.png";
    ASSERT_TRUE(writesvg(svg.c_str(), s.pic));
    std::string doc = filetext(svg);
    EXPECT_EQ(doc, svgdoc(s.pic));
    EXPECT_EQ(std::system(("xmllint --noout " + svg).c_str()), 0);
    ASSERT_EQ(std::system(("rsvg-convert -o " + png + " " + svg).c_str()), 0);
#ifdef HAVE_PNG
    image img;
    ASSERT_TRUE(readpng(png, &img));
    EXPECT_EQ(img.width, (unsigned)std::ceil(svgattr(doc, "width")));
    EXPECT_EQ(img.height, (unsigned)std::ceil(svgattr(doc, "height")));
    EXPECT_GE(img.width, 300u);
    EXPECT_GE(img.height, 200u);
    /* Not blank: plenty of ink and many colours, among them both ends of
     * the ramp (the zero diagonal and the largest distance). */
    size_t ink = 0, dark = 0, light = 0;
    std::set<unsigned> colours;
    for (size_t k = 0; k + 3 < img.px.size(); k += 4) {
      unsigned r = img.px[k], g = img.px[k + 1], b = img.px[k + 2];
      if (r < 240 || g < 240 || b < 240) ink++;
      if (r == 0x44 && g == 0x01 && b == 0x54) dark++;
      if (r == 0xfd && g == 0xe7 && b == 0x25) light++;
      colours.insert(r << 16 | g << 8 | b);
    }
    size_t all = (size_t)img.width * img.height;
    EXPECT_GT(ink, all / 10) << "ink " << ink << " of " << all;
    EXPECT_GT(dark, 0u);
    EXPECT_GT(light, 0u);
    EXPECT_GT(colours.size(), 20u);
#else
    std::printf(
        "libpng not found at build time: the PNG's pixels are not checked\n");
    EXPECT_GT(filetext(png).size(), 1000u);
#endif
  }
}

/* The fill colours of the rects of doc, in order. */
std::vector<std::string> fills(const std::string& doc) {
  std::vector<std::string> out;
  for (size_t at = doc.find("<rect "); at != std::string::npos;
       at = doc.find("<rect ", at + 1)) {
    size_t end = doc.find("/>", at), f = doc.find(" fill=\"", at);
    if (f < end) out.push_back(doc.substr(f + 7, doc.find('"', f + 7) - f - 7));
  }
  return out;
}

/* The rects of the groups of doc that open with head. */
size_t rectsin(const std::string& doc, const std::string& head) {
  size_t n = 0;
  for (size_t g = doc.find(head); g != std::string::npos;
       g = doc.find(head, g + 1))
    n += occurrences(doc.substr(g, doc.find("</g>", g) - g), "<rect ");
  return n;
}

TEST(Svg, ClustersGetAStripOfColoursAndFrames) {
  sample s(30);  // three camps: i % 3
  EXPECT_EQ(rectsin(svgdoc(s.pic), "<g fill=\"none\""), 0u);  // no -k: none
  for (int k : {1, 3, 8, 10}) {
    SCOPED_TRACE("k = " + std::to_string(k));
    s.pic.k = k;
    std::string doc = svgdoc(s.pic);
    std::vector<int> label = members(30, s.pic.merges, k);
    /* A frame (black under white) around each cluster's run of leaves. */
    EXPECT_EQ(rectsin(doc, "<g fill=\"none\" stroke=\"#000000\""), (size_t)k);
    EXPECT_EQ(rectsin(doc, "<g fill=\"none\" stroke=\"#ffffff\""), (size_t)k);
    /* The strip: one rect a cluster in the palette's colour of its
     * number, then the legend's swatch of the same colour. */
    std::vector<std::string> f = fills(doc);
    for (int c = 1; c <= k; c++) {
      std::string col = palette[(size_t)(c - 1) % palettesize];
      size_t uses = (size_t)std::count(f.begin(), f.end(), col);
      size_t want = 0;  // two for each cluster of that colour
      for (int cc = (c - 1) % (int)palettesize + 1; cc <= k;
           cc += (int)palettesize)
        want += 2;
      EXPECT_EQ(uses, want) << "cluster " << c << " " << col;
      EXPECT_NE(doc.find(">" + std::to_string(c) + "</text>"),
                std::string::npos)
          << "cluster " << c;
    }
    EXPECT_NE(doc.find(">clusters</text>"), std::string::npos);
    /* The three camps are the clusters at k = 3: each run is one camp. */
    if (k == 3) {
      for (int i = 0; i < 30; i++)
        EXPECT_EQ(label[(size_t)i], label[(size_t)(i % 3)]) << "map " << i;
    }
  }
}

TEST(Svg, ARangeGivesCellsBeyondItTheEndColours) {
  std::vector<float> dist = {0.1f, 0.5f, 0.9f};  // (a,b), (a,c), (b,c)
  tritable t;
  t.m = 3;
  t.d.assign(dist.begin(), dist.end());
  svgpicture p{{"a", "b", "c"}, &dist, cluster(t, lk_average), "range"};
  std::vector<std::string> f = fills(svgdoc(p));
  /* Without a range the scale runs from 0 to the largest distance. */
  EXPECT_NE(std::find(f.begin(), f.end(), rampcolour(0.5 / 0.9)), f.end());
  p.ranged = true;
  p.lo = 0.3;
  p.hi = 0.6;
  std::string doc = svgdoc(p);
  f = fills(doc);
  const std::string low = rampcolour(0), high = rampcolour(1),
                    mid = rampcolour((0.5 - 0.3) / 0.3);
  /* The heatmap's rects come first, after the background and up to the
   * outline: the zeros and 0.1 below the range in the low end's colour,
   * 0.9 in the high end's, 0.5 where it lies on the scale. */
  std::vector<std::string> heat(f.begin() + 1,
                                std::find(f.begin(), f.end(), "none"));
  std::set<std::string> seen(heat.begin(), heat.end());
  EXPECT_EQ(seen, (std::set<std::string>{low, mid, high}));
  EXPECT_NE(doc.find(">scale 0.3 to 0.6</text>"), std::string::npos);
  EXPECT_NE(doc.find(">beyond it: the end colours</text>"), std::string::npos);
  std::vector<std::vector<std::string>> groups = ticklabels(doc);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[1].front(), "0.30");
  EXPECT_EQ(groups[1].back(), "0.60");
  /* A range whose ends fall between ticks gets its ends labelled. */
  p.lo = 0.27;
  p.hi = 0.64;
  groups = ticklabels(svgdoc(p));
  EXPECT_EQ(groups[1].front(), "0.30");
  EXPECT_EQ(groups[1].back(), "0.6400");
  EXPECT_NE(std::find(groups[1].begin(), groups[1].end(), "0.2700"),
            groups[1].end());
}

/* The font size of the ids' group. */
double idfont(const std::string& doc) {
  size_t at = doc.find("\" fill=\"#222222\">\n<text x=");
  size_t open = doc.rfind("font-size=\"", at);
  return std::atof(doc.c_str() + open + 11);
}

TEST(Svg, PictureIsWideAndIdsAreReadableAtItsOwnSize) {
  for (int m : {2, 5, 50, 200, 201, 700}) {
    SCOPED_TRACE(std::to_string(m) + " maps");
    sample s(m);
    std::string doc = svgdoc(s.pic);
    double width = svgattr(doc, "width");
    size_t vb = doc.find("viewBox=\"0 0 ");
    double units = std::atof(doc.c_str() + vb + 13);
    EXPECT_GE(width, 1200.0);
    EXPECT_GE(idfont(doc) * width / units, 8.0 - 1e-9);
  }
}

TEST(Svg, WriteLeavesOldFileOnFailureAndNoTemporaryFiles) {
  tempdir dir;
  sample s(4);
  /* A directory that does not exist. */
  std::string missing = dir.path + "/no/such/t.svg";
  errno = 0;
  EXPECT_FALSE(writesvg(missing.c_str(), s.pic));
  EXPECT_EQ(errno, ENOENT);
  /* A file the user may not write stays as it is. */
  if (geteuid() != 0) {
    std::string ro = dir.path + "/ro.svg";
    std::ofstream(ro) << "old";
    chmod(ro.c_str(), 0444);
    EXPECT_FALSE(writesvg(ro.c_str(), s.pic));
    EXPECT_EQ(filetext(ro), "old");
    unlink(ro.c_str());
  }
  /* A directory in the file's place. */
  std::string sub = dir.path + "/d.svg";
  mkdir(sub.c_str(), 0755);
  EXPECT_FALSE(writesvg(sub.c_str(), s.pic));
  rmdir(sub.c_str());
  /* An existing file is replaced whole, keeping its mode, and nothing else
   * is left beside it. */
  std::string out = dir.path + "/t.svg";
  std::ofstream(out) << "old";
  chmod(out.c_str(), 0640);
  ASSERT_TRUE(writesvg(out.c_str(), s.pic));
  EXPECT_EQ(filetext(out), svgdoc(s.pic));
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(dir.files(), std::vector<std::string>{"t.svg"});
}

/* A prepared picture that is never put in place (the run failed after
 * it) leaves the old file and nothing beside it. */
TEST(Svg, PreparedPictureNotPlacedLeavesOldFile) {
  tempdir dir;
  sample s(4);
  std::string out = dir.path + "/t.svg";
  std::ofstream(out) << "old";
  {
    svgpending pend;
    ASSERT_TRUE(preparesvg(out.c_str(), s.pic, &pend));
    EXPECT_EQ(filetext(out), "old");
    EXPECT_EQ(dir.files().size(), 2u);  // the file and its temporary
  }
  EXPECT_EQ(filetext(out), "old");
  EXPECT_EQ(dir.files(), std::vector<std::string>{"t.svg"});
  svgpending pend;
  ASSERT_TRUE(preparesvg(out.c_str(), s.pic, &pend));
  ASSERT_TRUE(placesvg(&pend));
  EXPECT_EQ(filetext(out), svgdoc(s.pic));
  EXPECT_EQ(dir.files(), std::vector<std::string>{"t.svg"});
}

TEST(Svg, WriteKeepsPipesAndLinksInPlace) {
  tempdir dir;
  sample s(4);
  std::string doc = svgdoc(s.pic);
  /* A FIFO (as /dev/stdout is when the picture goes down a pipe) gets the
   * document and stays a FIFO; renaming over it would have left a plain
   * file there.  The reader is open first, so the write does not wait. */
  std::string fifo = dir.path + "/pipe.svg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int rd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(rd, 0);
  ASSERT_LT(doc.size(), 60000u) << "the document must fit into the pipe";
  EXPECT_TRUE(writesvg(fifo.c_str(), s.pic)) << std::strerror(errno);
  std::string got;
  char buf[4096];
  for (ssize_t r; (r = read(rd, buf, sizeof buf)) > 0;)
    got.append(buf, (size_t)r);
  close(rd);
  EXPECT_EQ(got, doc);
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  /* A link to a file: the file gets the document, the link stays a link. */
  std::string real = dir.path + "/real.svg", link = dir.path + "/link.svg";
  std::ofstream(real) << "old";
  ASSERT_EQ(symlink("real.svg", link.c_str()), 0);
  ASSERT_TRUE(writesvg(link.c_str(), s.pic));
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(filetext(real), doc);
  /* The file standard output goes to (as -g /dev/stdout > out.txt): the
   * document goes through standard output, so what is printed after it
   * follows it. */
  std::string outfile = dir.path + "/out.txt";
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int fd = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  dup2(fd, STDOUT_FILENO);
  close(fd);
  bool wrote = writesvg(outfile.c_str(), s.pic);
  std::fputs("after\n", stdout);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_TRUE(wrote);
  EXPECT_EQ(filetext(outfile), doc + "after\n");
  unlink(outfile.c_str());
  /* A dangling link: its target is created. */
  std::string dangling = dir.path + "/dangling.svg";
  ASSERT_EQ(symlink("made.svg", dangling.c_str()), 0);
  ASSERT_TRUE(writesvg(dangling.c_str(), s.pic));
  EXPECT_EQ(filetext(dir.path + "/made.svg"), doc);
  std::vector<std::string> files = dir.files();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files,
            (std::vector<std::string>{"dangling.svg", "link.svg", "made.svg",
                                      "pipe.svg", "real.svg"}));
}

}  // namespace
