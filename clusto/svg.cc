// The heatmap and dendrogram as SVG 1.1.
#include "svg.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "picture.h"
#include "palette.h"
#include "utf8.h"

namespace {

/* The ramp's anchors, evenly spaced from 0 to 1 (the viridis colour map's
 * eleven tenths), interpolated linearly in between. */
const unsigned char anchors[11][3] = {
    {68, 1, 84},    {72, 36, 117},  {65, 68, 135},  {53, 95, 141},
    {42, 120, 142}, {33, 145, 140}, {34, 168, 132}, {68, 191, 112},
    {122, 209, 81}, {189, 223, 38}, {253, 231, 37}};

/* A coordinate or size with at most two decimals, no trailing zeros. */
std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  char* e = buf + std::strlen(buf);
  while (e > buf && e[-1] == '0') *--e = 0;
  if (e > buf && e[-1] == '.') *--e = 0;
  if (!std::strcmp(buf, "-0")) return "0";
  return buf;
}

/* A tick label with as many decimals as the step needs; below a step of
 * 1e-6 in powers of ten (a tick is k times 1, 2 or 5 times a power of
 * ten, so two digits say it all). */
std::string ticklabel(double v, double step) {
  int dec = std::max(0, (int)-std::floor(std::log10(step) + 1e-9));
  char buf[64];
  if (dec > 6)
    std::snprintf(buf, sizeof buf, v == 0 ? "0" : "%.1e", v);
  else
    std::snprintf(buf, sizeof buf, "%.*f", dec, v);
  return buf;
}

}  // namespace

std::string rampcolour(double t) {
  if (!(t > 0)) t = 0;
  if (t > 1) t = 1;
  int step = (int)std::lround(t * 255);
  double x = step / 255.0 * 10;
  int i = std::min(9, (int)x);
  double f = x - i;
  char buf[8];
  int c[3];
  for (int k = 0; k < 3; k++)
    c[k] = (int)std::lround(anchors[i][k] +
                            f * (anchors[i + 1][k] - anchors[i][k]));
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c[0], c[1], c[2]);
  return buf;
}

namespace {

/* The captions of a range the user set: its ends as given, and what
 * became of the cells outside it. */
std::string rangetext(double lo, double hi) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "scale %.6g to %.6g", lo, hi);
  return buf;
}
const char* const beyondtext = "beyond it: the end colours";

/* Where everything goes.  The picture is laid out in its own units; the
 * document's width and height are those units times scale, so that it
 * renders at least svgminwidth pixels wide at its own size. */
struct layout {
  int m = 0;
  std::vector<int> order;  // the maps in leaf order
  std::vector<int> pos;    // the leaf position of each map
  int b = 1;               // maps a cell stands for, along each side
  int g = 0;               // cells along a side
  double cell = 0, heat = 0, leafstep = 0;
  double font = 0;  // of the ids
  int stride = 1;   // every stride-th id is drawn
  double labw = 0;  // room of the row ids
  double x0 = 14, dendw = 0, dendx1 = 0;
  double hx = 0, hy = 0;          // the heatmap's top left corner
  double stripx = 0, stripw = 0;  // the cluster strip, when -k
  double rowlabx = 0;
  double legx = 0, legw = 18, legh = 0, legy = 0;
  double axisy = 0;
  double width = 0, height = 0, scale = 1;
  /* The furniture's size (title, legend, axis, strip) against that of a
   * heatmap of 800 units: a larger heatmap gets larger furniture, so that
   * the picture reads alike when it is printed at the width of a page. */
  double u = 1;
  double lo = 0, hi = 1;   // the colour scale's range
  std::vector<int> label;  // the cluster of each map, when k
};

/* The cell distances of the table, in leaf order: one per pair up to
 * svgmaxcells maps a side, else the mean over each block of b x b. */
struct cells {
  const svgpicture& p;
  const layout& L;
  std::vector<std::vector<double>> block;
  double d(int i, int j) const {
    if (i == j) return 0.0;
    if (i > j) std::swap(i, j);
    return (*p.dist)[(size_t)((long long)i * L.m - (long long)i * (i + 1) / 2 +
                              (j - i - 1))];
  }
  cells(const svgpicture& pp, const layout& l) : p(pp), L(l) {
    if (L.b == 1) return;
    const int m = L.m, b = L.b, g = L.g;
    block.assign((size_t)g, std::vector<double>((size_t)g, 0.0));
    std::vector<double> count((size_t)g, 0);
    for (int i = 0; i < m; i++) count[(size_t)(i / b)]++;
    /* The table in the order it is stored (the diagonal adds nothing),
     * each distance into the blocks of its two leaf positions: one pass
     * along the table, the blocks' sums small enough to stay in cache. */
    std::vector<int> of((size_t)m);  // the block of each map
    for (int i = 0; i < m; i++) of[(size_t)i] = L.pos[(size_t)i] / b;
    const float* v = p.dist->data();
    for (int i = 0; i < m; i++) {
      const int bi = of[(size_t)i];
      std::vector<double>& row = block[(size_t)bi];
      for (int j = i + 1; j < m; j++, v++) {
        const int bj = of[(size_t)j];
        row[(size_t)bj] += *v;
        block[(size_t)bj][(size_t)bi] += *v;
      }
    }
    for (int r = 0; r < g; r++)
      for (int c = 0; c < g; c++)
        block[(size_t)r][(size_t)c] /= count[(size_t)r] * count[(size_t)c];
  }
  double at(int r, int c) const {
    return L.b > 1 ? block[(size_t)r][(size_t)c]
                   : d(L.order[(size_t)r], L.order[(size_t)c]);
  }
};

layout makelayout(const svgpicture& p) {
  layout L;
  const int m = L.m = (int)p.ids.size();
  L.order = leaforder(m, p.merges);
  L.pos.resize((size_t)m);
  for (int i = 0; i < m; i++) L.pos[(size_t)L.order[(size_t)i]] = i;
  double dmax = 0;
  for (float v : *p.dist) dmax = std::max(dmax, (double)v);
  if (p.ranged) {
    L.lo = p.lo;
    L.hi = p.hi;
  } else {
    L.hi = dmax > 0 ? dmax : 1;
  }
  if (p.k > 0) L.label = members(m, p.merges, p.k);

  /* Up to svgallids maps every id is drawn, at a row of 10 units at least
   * (ids of 8); past it the rows share the largest heatmap and the ids
   * thin out.  Up to svgmaxcells leaves a side, a cell per pair; beyond,
   * a cell per block of b neighbouring leaves. */
  L.b = (m + svgmaxcells - 1) / svgmaxcells;
  L.g = (m + L.b - 1) / L.b;
  L.cell = m <= svgallids ? std::min(36.0, std::max(10.0, 800.0 / L.g))
                          : svgbigheat / L.g;
  L.heat = L.g * L.cell;
  L.leafstep = L.heat / m;
  const double u = L.u = std::max(1.0, L.heat / 800);
  L.hy = 48 * u;
  if (m <= svgallids) {
    L.font = std::min(12.0, 0.8 * L.leafstep);
  } else {
    L.font = svgminfont;
    L.stride = (int)std::ceil((svgminfont + 1.5) / L.leafstep);
  }
  size_t chars = 1;
  for (int i = 0; i < m; i += L.stride)
    chars = std::max(chars, utf8chars(p.ids[(size_t)L.order[(size_t)i]]));
  L.labw = (double)chars * 0.62 * L.font + 4;
  L.dendw = (m <= 20 ? 160 : 220) * u;
  L.dendx1 = L.x0 + L.dendw;
  L.hx = L.dendx1 + 6 * u;
  L.stripx = L.hx + L.heat + 4 * u;
  L.stripw = p.k > 0 ? 14 * u : 0;
  L.rowlabx = L.stripx + (p.k > 0 ? L.stripw + 4 * u : 0);
  L.legx = L.rowlabx + L.labw + 28 * u;
  L.legw = 18 * u;
  L.legh = std::max(std::min(L.heat, 320.0 * u), 140.0 * u);
  L.legy = L.hy + 12 * u;
  double captions = (L.b > 1) + (p.ranged ? 2 : 0);
  /* Room for the captions' text (9 units, about 0.6 of it a character). */
  size_t capchars = L.b > 1 ? 30 : 0;
  if (p.ranged)
    capchars = std::max(
        {capchars, rangetext(p.lo, p.hi).size(), std::strlen(beyondtext)});
  double clusterlist =
      p.k > 0 ? (24 + 13.0 * std::min(p.k, svgmaxlisted)) * u : 0;
  L.width =
      std::max(L.legx + L.legw + 80 * u, L.legx + (capchars * 5.6 + 12) * u);
  L.axisy = L.hy + L.heat + 8 * u;
  L.height =
      std::max(L.hy + L.heat + std::max(L.labw + 10, 56.0 * u),
               L.legy + L.legh + (12 * captions + 12) * u + clusterlist) +
      12;
  L.scale = std::max(1.0, svgminwidth / L.width);
  return L;
}

/* The heatmap, row by row in leaf order; neighbouring cells of one
 * colour are drawn as one rectangle.  With clusters, a frame around each
 * cluster's block on the diagonal. */
void drawheatmap(std::string& o, const svgpicture& p, const layout& L) {
  cells cv(p, L);
  auto colour = [&](double v) {
    return rampcolour((v - L.lo) / (L.hi - L.lo));
  };
  o += "<g shape-rendering=\"crispEdges\">\n";
  for (int r = 0; r < L.g; r++) {
    int c = 0;
    while (c < L.g) {
      std::string col = colour(cv.at(r, c));
      int e = c + 1;
      while (e < L.g && colour(cv.at(r, e)) == col) e++;
      o += "<rect x=\"" + num(L.hx + c * L.cell) + "\" y=\"" +
           num(L.hy + r * L.cell) + "\" width=\"" + num((e - c) * L.cell) +
           "\" height=\"" + num(L.cell) + "\" fill=\"" + col + "\"/>\n";
      c = e;
    }
  }
  o += "</g>\n";
  o += "<rect x=\"" + num(L.hx) + "\" y=\"" + num(L.hy) + "\" width=\"" +
       num(L.heat) + "\" height=\"" + num(L.heat) +
       "\" fill=\"none\" stroke=\"#444444\" stroke-width=\"0.5\"/>\n";
  if (L.label.empty()) return;
  /* A cluster is a run of neighbouring leaves: a white line on a black
   * one, which stands out on every colour of the ramp. */
  std::string frames;
  for (int i = 0; i < L.m;) {
    int c = L.label[(size_t)L.order[(size_t)i]], e = i + 1;
    while (e < L.m && L.label[(size_t)L.order[(size_t)e]] == c) e++;
    double x = L.hx + i * L.leafstep, w = (e - i) * L.leafstep;
    frames += "<rect x=\"" + num(x) + "\" y=\"" + num(L.hy + (x - L.hx)) +
              "\" width=\"" + num(w) + "\" height=\"" + num(w) + "\"/>\n";
    i = e;
  }
  const double w = L.u;
  o += "<g fill=\"none\" stroke=\"#000000\" stroke-width=\"" + num(2.4 * w) +
       "\">\n" + frames + "</g>\n";
  o += "<g fill=\"none\" stroke=\"#ffffff\" stroke-width=\"" + num(w) +
       "\">\n" + frames + "</g>\n";
}

/* The colour of cluster c (from 1), as grupo gives group c - 1. */
const char* clustercolour(int c) {
  return palette[(size_t)(c - 1) % palettesize];
}

/* Black or white, whichever reads better on the colour "#rrggbb". */
const char* inkon(const char* colour) {
  unsigned v = (unsigned)std::strtoul(colour + 1, nullptr, 16);
  double lum = 0.299 * (v >> 16) + 0.587 * (v >> 8 & 255) + 0.114 * (v & 255);
  return lum > 120 ? "#000000" : "#ffffff";
}

/* The strip of cluster colours beside the rows, each cluster's number in
 * its run where there is room. */
void drawstrip(std::string& o, const layout& L) {
  if (L.label.empty()) return;
  std::string numbers;
  o += "<g shape-rendering=\"crispEdges\">\n";
  for (int i = 0; i < L.m;) {
    int c = L.label[(size_t)L.order[(size_t)i]], e = i + 1;
    while (e < L.m && L.label[(size_t)L.order[(size_t)e]] == c) e++;
    double y = L.hy + i * L.leafstep, h = (e - i) * L.leafstep;
    o += "<rect x=\"" + num(L.stripx) + "\" y=\"" + num(y) + "\" width=\"" +
         num(L.stripw) + "\" height=\"" + num(h) + "\" fill=\"" +
         clustercolour(c) + "\"/>\n";
    if (h >= 11 * L.u)
      numbers += "<text x=\"" + num(L.stripx + L.stripw / 2) + "\" y=\"" +
                 num(y + h / 2) + "\" dy=\"0.35em\" fill=\"" +
                 inkon(clustercolour(c)) + "\">" + std::to_string(c) +
                 "</text>\n";
    i = e;
  }
  o += "</g>\n";
  if (!numbers.empty())
    o += "<g font-size=\"" + num(8 * L.u) +
         "\" font-weight=\"bold\" text-anchor=\"middle\">\n" + numbers +
         "</g>\n";
}

/* Ids: beside the rows on the right, under the columns reading down. */
void drawids(std::string& o, const svgpicture& p, const layout& L) {
  o += "<g font-size=\"" + num(L.font) + "\" fill=\"#222222\">\n";
  for (int i = 0; i < L.m; i += L.stride) {
    std::string id = xmltext(p.ids[(size_t)L.order[(size_t)i]]);
    double at = L.hy + (i + 0.5) * L.leafstep;
    o += "<text x=\"" + num(L.rowlabx) + "\" y=\"" + num(at) +
         "\" dy=\"0.35em\">" + id + "</text>\n";
    double ax = L.hx + (i + 0.5) * L.leafstep;
    o += "<text transform=\"translate(" + num(ax) + "," +
         num(L.hy + L.heat + 4) + ") rotate(90)\" dy=\"0.35em\">" + id +
         "</text>\n";
  }
  o += "</g>\n";
}

/* The dendrogram, root on the left, leaves at the rows' centres, each
 * join at its merge distance; returns the distance at its left end. */
double drawdendrogram(std::string& o, const svgpicture& p, const layout& L) {
  const int m = L.m;
  double hmax = 0;
  for (const merge& mg : p.merges) hmax = std::max(hmax, mg.h);
  double hscale = hmax > 0 ? hmax : 1;
  auto xof = [&](double h) { return L.dendx1 - h / hscale * L.dendw; };
  std::vector<double> nx((size_t)(2 * m)), ny((size_t)(2 * m));
  std::vector<int> node((size_t)m);
  for (int i = 0; i < m; i++) {
    node[(size_t)i] = i;
    nx[(size_t)i] = L.dendx1;
    ny[(size_t)i] = L.hy + (L.pos[(size_t)i] + 0.5) * L.leafstep;
  }
  std::string path;
  for (size_t s = 0; s < p.merges.size(); s++) {
    const merge& mg = p.merges[s];
    int l = node[(size_t)mg.a], r = node[(size_t)mg.b], v = m + (int)s;
    double x = xof(mg.h);
    nx[(size_t)v] = x;
    ny[(size_t)v] = (ny[(size_t)l] + ny[(size_t)r]) / 2;
    path += "M" + num(nx[(size_t)l]) + " " + num(ny[(size_t)l]) + "H" + num(x) +
            "V" + num(ny[(size_t)r]) + "H" + num(nx[(size_t)r]);
    node[(size_t)mg.a] = v;
  }
  double stroke = std::min(1.2, std::max(0.15, 0.6 * L.leafstep));
  if (!path.empty())
    o += "<path d=\"" + path +
         "\" fill=\"none\" stroke=\"#1f1f1f\" stroke-width=\"" + num(stroke) +
         "\"/>\n";
  return hscale;
}

/* The merge distance axis under the dendrogram. */
void drawaxis(std::string& o, const layout& L, double hscale) {
  auto xof = [&](double h) { return L.dendx1 - h / hscale * L.dendw; };
  double hstep = tickstep(hscale, L.dendw >= 200 ? 4 : 3);
  const double u = L.u;
  o += "<g font-size=\"" + num(9 * u) + "\" fill=\"#222222\" stroke-width=\"" +
       num(0.8 * u) + "\">\n";
  o += "<path d=\"M" + num(L.x0) + " " + num(L.axisy) + "H" + num(L.dendx1) +
       "\" stroke=\"#444444\"/>\n";
  for (int k = 0; k * hstep <= hscale * (1 + 1e-9); k++) {
    double x = xof(k * hstep);
    o += "<path d=\"M" + num(x) + " " + num(L.axisy) + "V" +
         num(L.axisy + 4 * u) + "\" stroke=\"#444444\"/>\n";
    /* The 0 at the leaves' end stands clear of the column ids. */
    o += "<text x=\"" + num(k ? x : x + 2 * u) + "\" y=\"" +
         num(L.axisy + 14 * u) + "\" text-anchor=\"" + (k ? "middle" : "end") +
         "\">" + ticklabel(k * hstep, hstep) + "</text>\n";
  }
  o += "<text x=\"" + num((L.x0 + L.dendx1) / 2) + "\" y=\"" +
       num(L.axisy + 28 * u) +
       "\" text-anchor=\"middle\">merge distance</text>\n";
  o += "</g>\n";
}

/* An end of the colour scale as its label writes it. */
std::string endlabel(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf,
                v != 0 && std::fabs(v) < 0.001 ? "%.4g" : "%.4f", v);
  return buf;
}

/* The legend: the ramp from lo (bottom) to hi (top), then the captions
 * and, with clusters, the list of their colours. */
void drawlegend(std::string& o, const svgpicture& p, const layout& L) {
  const int steps = 64;
  const double span = L.hi - L.lo, u = L.u;
  o += "<text x=\"" + num(L.legx) + "\" y=\"" + num(L.hy + 2 * u) +
       "\" font-size=\"" + num(10 * u) + "\">distance</text>\n";
  o += "<g shape-rendering=\"crispEdges\">\n";
  for (int k = 0; k < steps; k++) {
    double y0 = L.legy + L.legh * (steps - 1 - k) / steps;
    o += "<rect x=\"" + num(L.legx) + "\" y=\"" + num(y0) + "\" width=\"" +
         num(L.legw) + "\" height=\"" + num(L.legh / steps + 0.02) +
         "\" fill=\"" + rampcolour((k + 0.5) / steps) + "\"/>\n";
  }
  o += "</g>\n";
  o += "<rect x=\"" + num(L.legx) + "\" y=\"" + num(L.legy) + "\" width=\"" +
       num(L.legw) + "\" height=\"" + num(L.legh) +
       "\" fill=\"none\" stroke=\"#444444\" stroke-width=\"" + num(0.5 * u) +
       "\"/>\n";
  double dstep = tickstep(span, 5);
  o += "<g font-size=\"" + num(9 * u) + "\" fill=\"#222222\">\n";
  auto legtick = [&](double v, const std::string& label) {
    double y = L.legy + L.legh * (1 - (v - L.lo) / span);
    o += "<path d=\"M" + num(L.legx + L.legw) + " " + num(y) + "H" +
         num(L.legx + L.legw + 4 * u) +
         "\" stroke=\"#444444\" stroke-width=\"" + num(0.8 * u) + "\"/>\n";
    o += "<text x=\"" + num(L.legx + L.legw + 6 * u) + "\" y=\"" + num(y) +
         "\" dy=\"0.35em\">" + label + "</text>\n";
  };
  /* Ticks at the multiples of the step inside the range; an end of the
   * range that no tick stands close to is labelled itself. */
  long long first = (long long)std::ceil(L.lo / dstep - 1e-9);
  long long k = first;
  for (; k * dstep <= L.hi + span * 1e-9; k++)
    legtick(k * dstep, ticklabel(k * dstep, dstep));
  if (first * dstep - L.lo > 0.45 * dstep) legtick(L.lo, endlabel(L.lo));
  if (L.hi - (k - 1) * dstep > 0.45 * dstep) legtick(L.hi, endlabel(L.hi));
  o += "</g>\n";
  double y = L.legy + L.legh + 18 * u;
  auto caption = [&](const std::string& text) {
    o += "<text x=\"" + num(L.legx) + "\" y=\"" + num(y) + "\" font-size=\"" +
         num(9 * u) + "\" fill=\"#222222\">" + text + "</text>\n";
    y += 12 * u;
  };
  if (L.b > 1) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "cells: means of %d x %d maps", L.b, L.b);
    caption(buf);
  }
  if (p.ranged) {
    caption(rangetext(L.lo, L.hi));
    caption(beyondtext);
  }
  if (L.label.empty()) return;
  y += 6 * u;
  o += "<text x=\"" + num(L.legx) + "\" y=\"" + num(y) + "\" font-size=\"" +
       num(10 * u) + "\">clusters</text>\n";
  y += 6 * u;
  o += "<g font-size=\"" + num(9 * u) + "\" fill=\"#222222\">\n";
  int shown = std::min(p.k, svgmaxlisted);
  for (int c = 1; c <= shown; c++) {
    o += "<rect x=\"" + num(L.legx) + "\" y=\"" + num(y) + "\" width=\"" +
         num(10 * u) + "\" height=\"" + num(10 * u) + "\" fill=\"" +
         clustercolour(c) + "\" stroke=\"#444444\" stroke-width=\"" +
         num(0.5 * u) + "\"/>\n";
    std::string text = c == shown && shown < p.k
                           ? std::to_string(c) + " to " + std::to_string(p.k)
                           : std::to_string(c);
    o += "<text x=\"" + num(L.legx + 14 * u) + "\" y=\"" + num(y + 5 * u) +
         "\" dy=\"0.35em\">" + text + "</text>\n";
    y += 13 * u;
  }
  o += "</g>\n";
}

}  // namespace

std::string svgdoc(const svgpicture& p) {
  layout L = makelayout(p);
  std::string o;
  o.reserve((size_t)L.g * L.g * 40 + 4096);
  o += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  o += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
       num(L.width * L.scale) + "\" height=\"" + num(L.height * L.scale) +
       "\" viewBox=\"0 0 " + num(L.width) + " " + num(L.height) +
       "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n";
  std::string title = xmltext(p.title);
  o += "<title>" + title + "</title>\n";
  o += "<rect x=\"0\" y=\"0\" width=\"" + num(L.width) + "\" height=\"" +
       num(L.height) + "\" fill=\"#ffffff\"/>\n";
  o += "<text x=\"" + num(L.width / 2) + "\" y=\"" + num(28 * L.u) +
       "\" font-size=\"" + num(16 * L.u) +
       "\" font-weight=\"bold\" text-anchor=\"middle\">" + title + "</text>\n";
  drawheatmap(o, p, L);
  drawstrip(o, L);
  drawids(o, p, L);
  drawaxis(o, L, drawdendrogram(o, p, L));
  drawlegend(o, p, L);
  o += "</svg>\n";
  return o;
}

bool preparesvg(const char* path, const svgpicture& p, svgpending* pend) {
  std::string doc;
  try {
    doc = svgdoc(p);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
  sweeptempsof(path);  // what a killed run left
  return preparefile(
      path, [&](FILE* fp) { std::fwrite(doc.data(), 1, doc.size(), fp); },
      pend);
}

bool placesvg(svgpending* pend) { return placefile(pend); }

bool writesvg(const char* path, const svgpicture& p) {
  svgpending pend;
  return preparesvg(path, p, &pend) && placesvg(&pend);
}
