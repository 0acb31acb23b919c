// The picture of the principal-coordinate plane.
#include "plane.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "picture.h"
#include "defaults.h"
#include "palette.h"
#include "utf8.h"

namespace {

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// A tick label with just the decimals its step calls for: step 0.05 has -log10 about 1.3, so two
// decimals; step 20 has none.
std::string tick(double v, double step) {
  char buf[32];
  // Should -log10 of a power of ten come out a hair above the whole number, ceil would add a
  // decimal; the 1e-9 takes that excess off.
  int dec = step >= 1 ? 0 : (int)std::ceil(-std::log10(step) - 1e-9);
  // Ticks come from repeated addition, so the one at zero may be a tiny remainder; printing 0.0
  // instead avoids a label such as "-0.0".
  std::snprintf(buf, sizeof buf, "%.*f", dec,
                std::fabs(v) < step * 1e-6 ? 0.0 : v);
  return buf;
}

/* One marker of shape m centred on (x, y), of radius r. */
std::string mark(marker m, double x, double y, double r, const char* fill,
                 const char* stroke, double width, double opacity = 1) {
  // Opens with the quote that closes the attribute each shape leaves open (r or points), so it
  // must directly follow that attribute's value.
  std::string paint = "\" fill=\"" + std::string(fill) + "\" stroke=\"" +
                      stroke + "\" stroke-width=\"" + num(width) +
                      (opacity < 1 ? "\" fill-opacity=\"" + num(opacity) : "") +
                      "\"/>\n";
  // Corners are offsets in units of r, and y grows downwards in SVG: the triangle's (0, -1.15) is
  // its upper tip, 10.35 above the centre for r = 9.
  auto pts = [&](std::initializer_list<std::pair<double, double>> v) {
    std::string s = "<polygon points=\"";
    for (auto& q : v)
      s += num(x + q.first * r) + "," + num(y + q.second * r) + " ";
    s.pop_back();
    return s + paint;
  };
  switch (m) {
    case mk_circle:
      return "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"" +
             num(r) + paint;
    case mk_square:
      return pts({{-0.85, -0.85}, {0.85, -0.85}, {0.85, 0.85}, {-0.85, 0.85}});
    case mk_triangle: return pts({{0, -1.15}, {1.05, 0.75}, {-1.05, 0.75}});
    case mk_diamond: return pts({{0, -1.2}, {1.2, 0}, {0, 1.2}, {-1.2, 0}});
    case mk_invtriangle: return pts({{0, 1.15}, {1.05, -0.75}, {-1.05, -0.75}});
    case mk_cross:
      return pts({{-1, -0.6},
                  {-0.6, -1},
                  {0, -0.4},
                  {0.6, -1},
                  {1, -0.6},
                  {0.4, 0},
                  {1, 0.6},
                  {0.6, 1},
                  {0, 0.4},
                  {-0.6, 1},
                  {-1, 0.6},
                  {-0.4, 0}});
    case mk_plus:
      return pts({{-0.3, -1},
                  {0.3, -1},
                  {0.3, -0.3},
                  {1, -0.3},
                  {1, 0.3},
                  {0.3, 0.3},
                  {0.3, 1},
                  {-0.3, 1},
                  {-0.3, 0.3},
                  {-1, 0.3},
                  {-1, -0.3},
                  {-0.3, -0.3}});
  }
  return "";
}

// Four significant digits, trailing zeros dropped: 12.3456 gives "12.35" and 0.001 stays "0.001".
std::string gnum(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

}  // namespace

// Every pointer in p must be set, and ids, g->of and the coordinates must list the maps in the
// same order, since one index i serves all three. SVG paints in document order, so what is
// appended later covers what came before.
std::string planedoc(const planepicture& p) {
  const pcoares& pc = *p.pc;
  int n = (int)p.ids->size();
  int k = p.g->k;
  // Coordinates lie axis after axis, n values each. An axis that was not computed, or whose
  // eigenvalue is not positive, reads as 0, so the maps fall on a line or a point; the test on
  // axes comes first because it guards the index into eig.
  auto coord = [&](int axis, int i) {
    if (axis >= pc.axes || pc.eig[(size_t)axis] <= 0) return 0.0;
    return pc.coord[(size_t)axis * (size_t)n + (size_t)i];
  };
  // Percent of the positive eigenvalues' sum, not of all: for 3, 1 and -0.5 possum is 4 and the
  // first two axes get 75 and 25.
  auto share = [&](int axis) {
    if (axis >= (int)pc.eig.size() || p.possum <= 0) return 0.0;
    return std::max(0.0, pc.eig[(size_t)axis]) / p.possum * 100;
  };
  // Starting from 0 keeps the origin inside the range, so the dashed zero lines drawn below stay
  // within the frame.
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  for (int i = 0; i < n; i++) {
    x0 = std::min(x0, coord(0, i));
    x1 = std::max(x1, coord(0, i));
    y0 = std::min(y0, coord(1, i));
    y1 = std::max(y1, coord(1, i));
  }
  // The floor keeps the ranges above zero when all maps coincide, as scale divides by them. The
  // pad comes from the longer side, so a flat axis gets some height too.
  double span = std::max({x1 - x0, y1 - y0, 1e-12});
  double pad = span * 0.06;
  x0 -= pad, x1 += pad, y0 -= pad, y1 += pad;
  /* One scale for both axes: distances in the plane read alike in every
   * direction. */
  const double plotw = 460, ploth = 460, left = 70, top = 40;
  // The tighter axis decides: ranges 1.12 and 0.62 allow 410.7 and 741.9, so the frame becomes 460
  // wide and about 255 high.
  double scale = std::min(plotw / (x1 - x0), ploth / (y1 - y0));
  double w = (x1 - x0) * scale, h = (y1 - y0) * scale;
  double ox = left, oy = top;
  auto px = [&](double x) { return ox + (x - x0) * scale; };
  // Turned over because SVG's y grows downwards: y0 lands on the bottom edge, y1 on the top one.
  auto py = [&](double y) { return oy + h - (y - y0) * scale; };

  double legendx = left + w + 30;
  double legendh = top + 10 + 22 * k + 40;
  // The caption's baseline is at top + h + 62, hence the 80. A long legend takes over: 25 groups
  // need 660 against 580 for a plot of full height.
  double width = legendx + 170, height = std::max(top + h + 80, legendh + 20);
  std::string o = svghead(width, height, "Principal coordinates of the maps");
  o += "<rect x=\"" + num(ox) + "\" y=\"" + num(oy) + "\" width=\"" + num(w) +
       "\" height=\"" + num(h) + "\" fill=\"none\" stroke=\"#444444\"/>\n";

  /* Ticks and grid lines. */
  double step = tickstep(std::max(x1 - x0, y1 - y0), 6);
  // Begins at the first multiple of step inside the frame: x0 = -0.56 with step 0.2 gives -0.4.
  // The same step serves both axes, so the grid cells are square.
  for (double v = std::ceil(x0 / step) * step; v <= x1; v += step) {
    o += "<line x1=\"" + num(px(v)) + "\" y1=\"" + num(oy) + "\" x2=\"" +
         num(px(v)) + "\" y2=\"" + num(oy + h) +
         "\" stroke=\"#e4e4e4\" stroke-width=\"0.8\"/>\n";
    o += "<text x=\"" + num(px(v)) + "\" y=\"" + num(oy + h + 16) +
         "\" font-size=\"11\" text-anchor=\"middle\" fill=\"#333333\">" +
         tick(v, step) + "</text>\n";
  }
  for (double v = std::ceil(y0 / step) * step; v <= y1; v += step) {
    o += "<line x1=\"" + num(ox) + "\" y1=\"" + num(py(v)) + "\" x2=\"" +
         num(ox + w) + "\" y2=\"" + num(py(v)) +
         "\" stroke=\"#e4e4e4\" stroke-width=\"0.8\"/>\n";
    o += "<text x=\"" + num(ox - 6) + "\" y=\"" + num(py(v) + 4) +
         "\" font-size=\"11\" text-anchor=\"end\" fill=\"#333333\">" +
         tick(v, step) + "</text>\n";
  }
  o += "<line x1=\"" + num(px(0)) + "\" y1=\"" + num(oy) + "\" x2=\"" +
       num(px(0)) + "\" y2=\"" + num(oy + h) +
       "\" stroke=\"#999999\" stroke-dasharray=\"4 3\"/>\n";
  o += "<line x1=\"" + num(ox) + "\" y1=\"" + num(py(0)) + "\" x2=\"" +
       num(ox + w) + "\" y2=\"" + num(py(0)) +
       "\" stroke=\"#999999\" stroke-dasharray=\"4 3\"/>\n";
  char lab[96];
  std::snprintf(lab, sizeof lab, "PCo1 (%.1f%%)", share(0));
  o += "<text x=\"" + num(ox + w / 2) + "\" y=\"" + num(oy + h + 36) +
       "\" font-size=\"13\" text-anchor=\"middle\">" + lab + "</text>\n";
  std::snprintf(lab, sizeof lab, "PCo2 (%.1f%%)", share(1));
  // The rotation repeats the text's own anchor as its centre; without it the label would swing
  // around the document's origin.
  o += "<text x=\"" + num(ox - 46) + "\" y=\"" + num(oy + h / 2) +
       "\" font-size=\"13\" text-anchor=\"middle\" transform=\"rotate(-90 " +
       num(ox - 46) + " " + num(oy + h / 2) + ")\">" + lab + "</text>\n";

  /* The maps, then the centroids over them, then the ids. */
  double r = n > 500 ? 2.5 : n > 100 ? 3.5 : 4.5;
  /* Crowded points show through one another. */
  double opacity = n > 200 ? 0.6 : 1;
  // Sums of the coordinates by group, gathered while the maps are drawn and divided by the group
  // sizes afterwards.
  std::vector<double> cx((size_t)k, 0.0), cy((size_t)k, 0.0);
  for (int i = 0; i < n; i++) {
    int gi = p.g->of[(size_t)i];
    cx[(size_t)gi] += coord(0, i);
    cy[(size_t)gi] += coord(1, i);
    // Shape and colour wrap separately, each by its own table's length. The centroids and the
    // legend index the same way, and all three must change together or the legend no longer
    // matches.
    o += mark(markers[(size_t)gi % markercount], px(coord(0, i)),
              py(coord(1, i)), r, palette[(size_t)gi % palettesize], "#222222",
              n > 200 ? 0.3 : 0.5, opacity);
  }
  // Each group must hold at least one map, as its size divides the sums. The mean is taken in
  // plane coordinates and only then turned into a position.
  for (int gi = 0; gi < k; gi++) {
    double m = p.g->size[(size_t)gi];
    o += mark(markers[(size_t)gi % markercount], px(cx[(size_t)gi] / m),
              py(cy[(size_t)gi] / m), 9, palette[(size_t)gi % palettesize],
              "#000000", 2);
  }
  if (n <= grp_allids)
    for (int i = 0; i < n; i++)
      o += "<text x=\"" + num(px(coord(0, i)) + r + 2) + "\" y=\"" +
           num(py(coord(1, i)) - r) + "\" font-size=\"9\" fill=\"#333333\">" +
           xmltext((*p.ids)[(size_t)i].c_str()) + "</text>\n";

  /* The legend: one line a group, and the centroid's mark. */
  double ly = top + 10;
  o += "<text x=\"" + num(legendx) + "\" y=\"" + num(ly) +
       "\" font-size=\"13\" font-weight=\"bold\">Groups</text>\n";
  for (int gi = 0; gi < k; gi++) {
    ly += 22;
    // ly is the text's baseline; the mark sits 4 higher to line up with the middle of the letters.
    o += mark(markers[(size_t)gi % markercount], legendx + 8, ly - 4, 5.5,
              palette[(size_t)gi % palettesize], "#222222", 0.5);
    o += "<text x=\"" + num(legendx + 22) + "\" y=\"" + num(ly) +
         "\" font-size=\"12\">" + xmltext((*p.groupname)[(size_t)gi].c_str()) +
         " (" + std::to_string(p.g->size[(size_t)gi]) + ")</text>\n";
  }
  ly += 30;
  // Grey, because this entry explains the size of the mark and stands for no group.
  o += mark(mk_circle, legendx + 8, ly - 4, 8, "#bbbbbb", "#000000", 2);
  o += "<text x=\"" + num(legendx + 22) + "\" y=\"" + num(ly) +
       "\" font-size=\"12\">centroid (large mark)</text>\n";

  // The two escaped bytes are a superscript two in UTF-8. The line holds only fixed text and
  // numbers, so it needs no xmltext.
  std::string cap =
      "PERMANOVA: F = " + gnum(p.an.f) + ", R\xc2\xb2 = " + gnum(p.an.r2) +
      ", p = " + (std::isnan(p.p) ? std::string("not tested") : gnum(p.p));
  o += "<text x=\"" + num(ox + w / 2) + "\" y=\"" + num(oy + h + 62) +
       "\" font-size=\"13\" text-anchor=\"middle\">" + cap + "</text>\n";
  o += "</svg>\n";
  return o;
}
