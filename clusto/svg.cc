// The heatmap and dendrogram as SVG 1.1.
#include "svg.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

/* Step of about n ticks from 0 to top: 1, 2 or 5 times a power of ten. */
double tickstep(double top, int n) {
  double raw = top / n;
  double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double f = raw / mag;
  return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * mag;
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

std::string xmltext(const char* s) {
  std::string out;
  const unsigned char* p = (const unsigned char*)s;
  const unsigned char* const end = p + std::strlen(s);
  while (*p) {
    unsigned c = *p;
    switch (c) {
      case '<':
        out += "&lt;";
        p++;
        continue;
      case '>':
        out += "&gt;";
        p++;
        continue;
      case '&':
        out += "&amp;";
        p++;
        continue;
      case '"':
        out += "&quot;";
        p++;
        continue;
      case '\'':
        out += "&apos;";
        p++;
        continue;
      default: break;
    }
    size_t len = xmlseq((const char*)p, (size_t)(end - p));
    if (len == 0) {  // what XML forbids, or no UTF-8
      out += utf8replacement;
      p++;
      continue;
    }
    out.append((const char*)p, (size_t)len);
    p += len;
  }
  return out;
}

std::string svgdoc(const svgpicture& p) {
  const int m = (int)p.ids.size();
  const std::vector<float>& dist = *p.dist;
  std::vector<int> order = leaforder(m, p.merges);
  std::vector<int> pos((size_t)m);
  for (int i = 0; i < m; i++) pos[(size_t)order[(size_t)i]] = i;
  auto d = [&](int i, int j) -> double {
    if (i == j) return 0.0;
    if (i > j) std::swap(i, j);
    return dist[(size_t)((long long)i * m - (long long)i * (i + 1) / 2 +
                         (j - i - 1))];
  };
  double dmax = 0;
  for (float v : dist) dmax = std::max(dmax, (double)v);
  double dscale = dmax > 0 ? dmax : 1;

  /* Sizes.  Up to svgmaxcells leaves a side, a cell per pair; beyond, a
   * cell per block of b neighbouring leaves. */
  const int b = (m + svgmaxcells - 1) / svgmaxcells;
  const int g = (m + b - 1) / b;
  double cell =
      m <= svgallids ? std::min(36.0, std::max(4.0, 800.0 / g)) : 800.0 / g;
  const double heat = g * cell;
  const double leafstep = heat / m;
  double font;
  int stride;
  if (m <= svgallids) {
    font = std::min(12.0, 0.8 * leafstep);
    stride = 1;
  } else {
    font = 7;
    stride = (int)std::ceil(8.5 / leafstep);
  }
  size_t chars = 1;
  for (int i = 0; i < m; i += stride)
    chars = std::max(chars, utf8chars(p.ids[(size_t)order[(size_t)i]]));
  const double labw = (double)chars * 0.62 * font + 4;
  const double x0 = 14, dendw = m <= 20 ? 160 : 220;
  const double dendx1 = x0 + dendw;
  const double hx = dendx1 + 6;
  const double hy = 48;
  const double rowlabx = hx + heat + 4;
  const double legx = rowlabx + labw + 28, legw = 18;
  const double legh = std::max(std::min(heat, 320.0), 140.0);
  const double width = legx + legw + (b > 1 ? 130 : 80);
  const double axisy = hy + heat + 8;
  const double height =
      std::max(hy + heat + std::max(labw + 10, 56.0), hy + legh + 24) + 12;

  std::string o;
  o.reserve((size_t)g * g * 40 + 4096);
  o += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  o += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
       num(width) + "\" height=\"" + num(height) + "\" viewBox=\"0 0 " +
       num(width) + " " + num(height) +
       "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n";
  std::string title = xmltext(p.title);
  o += "<title>" + title + "</title>\n";
  o += "<rect x=\"0\" y=\"0\" width=\"" + num(width) + "\" height=\"" +
       num(height) + "\" fill=\"#ffffff\"/>\n";
  o += "<text x=\"" + num(width / 2) +
       "\" y=\"28\" font-size=\"16\" font-weight=\"bold\" "
       "text-anchor=\"middle\">" +
       title + "</text>\n";

  /* The heatmap, row by row in leaf order; neighbouring cells of one
   * colour are drawn as one rectangle. */
  std::vector<std::vector<double>> block;
  if (b > 1) {
    block.assign((size_t)g, std::vector<double>((size_t)g, 0.0));
    std::vector<double> count((size_t)g, 0);
    for (int i = 0; i < m; i++) count[(size_t)(i / b)]++;
    for (int i = 0; i < m; i++)
      for (int j = 0; j < m; j++)
        block[(size_t)(i / b)][(size_t)(j / b)] +=
            d(order[(size_t)i], order[(size_t)j]);
    for (int r = 0; r < g; r++)
      for (int c = 0; c < g; c++)
        block[(size_t)r][(size_t)c] /= count[(size_t)r] * count[(size_t)c];
  }
  auto cellvalue = [&](int r, int c) {
    return b > 1 ? block[(size_t)r][(size_t)c]
                 : d(order[(size_t)r], order[(size_t)c]);
  };
  o += "<g shape-rendering=\"crispEdges\">\n";
  for (int r = 0; r < g; r++) {
    int c = 0;
    while (c < g) {
      std::string col = rampcolour(cellvalue(r, c) / dscale);
      int e = c + 1;
      while (e < g && rampcolour(cellvalue(r, e) / dscale) == col) e++;
      o += "<rect x=\"" + num(hx + c * cell) + "\" y=\"" + num(hy + r * cell) +
           "\" width=\"" + num((e - c) * cell) + "\" height=\"" + num(cell) +
           "\" fill=\"" + col + "\"/>\n";
      c = e;
    }
  }
  o += "</g>\n";
  o += "<rect x=\"" + num(hx) + "\" y=\"" + num(hy) + "\" width=\"" +
       num(heat) + "\" height=\"" + num(heat) +
       "\" fill=\"none\" stroke=\"#444444\" stroke-width=\"0.5\"/>\n";

  /* Ids: beside the rows on the right, under the columns reading down. */
  o += "<g font-size=\"" + num(font) + "\" fill=\"#222222\">\n";
  for (int i = 0; i < m; i += stride) {
    std::string id = xmltext(p.ids[(size_t)order[(size_t)i]]);
    double at = hy + (i + 0.5) * leafstep;
    o += "<text x=\"" + num(rowlabx) + "\" y=\"" + num(at) +
         "\" dy=\"0.35em\">" + id + "</text>\n";
    double ax = hx + (i + 0.5) * leafstep;
    o += "<text transform=\"translate(" + num(ax) + "," + num(hy + heat + 4) +
         ") rotate(90)\" dy=\"0.35em\">" + id + "</text>\n";
  }
  o += "</g>\n";

  /* The dendrogram, root on the left, leaves at the rows' centres, each
   * join at its merge distance on the axis below. */
  double hmax = p.merges.empty() ? 0 : p.merges.back().h;
  for (const merge& mg : p.merges) hmax = std::max(hmax, mg.h);
  double hscale = hmax > 0 ? hmax : 1;
  auto xof = [&](double h) { return dendx1 - h / hscale * dendw; };
  std::vector<double> nx((size_t)(2 * m)), ny((size_t)(2 * m));
  std::vector<int> node((size_t)m);
  for (int i = 0; i < m; i++) {
    node[(size_t)i] = i;
    nx[(size_t)i] = dendx1;
    ny[(size_t)i] = hy + (pos[(size_t)i] + 0.5) * leafstep;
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
  double stroke = std::min(1.2, std::max(0.15, 0.6 * leafstep));
  if (!path.empty())
    o += "<path d=\"" + path +
         "\" fill=\"none\" stroke=\"#1f1f1f\" stroke-width=\"" + num(stroke) +
         "\"/>\n";
  double hstep = tickstep(hscale, dendw >= 200 ? 4 : 3);
  o += "<g font-size=\"9\" fill=\"#222222\" stroke-width=\"0.8\">\n";
  o += "<path d=\"M" + num(x0) + " " + num(axisy) + "H" + num(dendx1) +
       "\" stroke=\"#444444\"/>\n";
  for (int k = 0; k * hstep <= hscale * (1 + 1e-9); k++) {
    double x = xof(k * hstep);
    o += "<path d=\"M" + num(x) + " " + num(axisy) + "V" + num(axisy + 4) +
         "\" stroke=\"#444444\"/>\n";
    /* The 0 at the leaves' end stands clear of the column ids. */
    o += "<text x=\"" + num(k ? x : x + 2) + "\" y=\"" + num(axisy + 14) +
         "\" text-anchor=\"" + (k ? "middle" : "end") + "\">" +
         ticklabel(k * hstep, hstep) + "</text>\n";
  }
  o += "<text x=\"" + num((x0 + dendx1) / 2) + "\" y=\"" + num(axisy + 28) +
       "\" text-anchor=\"middle\">merge distance</text>\n";
  o += "</g>\n";

  /* The legend: the ramp from 0 (bottom) to the largest distance (top). */
  const int steps = 64;
  double legy = hy + 12;
  o += "<text x=\"" + num(legx) + "\" y=\"" + num(hy + 2) +
       "\" font-size=\"10\">distance</text>\n";
  o += "<g shape-rendering=\"crispEdges\">\n";
  for (int k = 0; k < steps; k++) {
    double y0 = legy + legh * (steps - 1 - k) / steps;
    o += "<rect x=\"" + num(legx) + "\" y=\"" + num(y0) + "\" width=\"" +
         num(legw) + "\" height=\"" + num(legh / steps + 0.02) + "\" fill=\"" +
         rampcolour((k + 0.5) / steps) + "\"/>\n";
  }
  o += "</g>\n";
  o += "<rect x=\"" + num(legx) + "\" y=\"" + num(legy) + "\" width=\"" +
       num(legw) + "\" height=\"" + num(legh) +
       "\" fill=\"none\" stroke=\"#444444\" stroke-width=\"0.5\"/>\n";
  double dstep = tickstep(dscale, 5);
  o += "<g font-size=\"9\" fill=\"#222222\">\n";
  auto legtick = [&](double v, const std::string& label) {
    double y = legy + legh * (1 - v / dscale);
    o += "<path d=\"M" + num(legx + legw) + " " + num(y) + "H" +
         num(legx + legw + 4) +
         "\" stroke=\"#444444\" stroke-width=\"0.8\"/>\n";
    o += "<text x=\"" + num(legx + legw + 6) + "\" y=\"" + num(y) +
         "\" dy=\"0.35em\">" + label + "</text>\n";
  };
  int k = 0;
  for (; k * dstep <= dscale * (1 + 1e-9); k++)
    legtick(k * dstep, ticklabel(k * dstep, dstep));
  /* The top of the scale is the largest distance itself; labelled unless
   * a tick stands close by. */
  if (dscale - (k - 1) * dstep > 0.45 * dstep) {
    char buf[32];
    std::snprintf(buf, sizeof buf, dscale < 0.001 ? "%.4g" : "%.4f", dscale);
    legtick(dscale, buf);
  }
  o += "</g>\n";
  if (b > 1) {
    char buf[160];
    std::snprintf(
        buf, sizeof buf,
        "<text x=\"%s\" y=\"%s\" font-size=\"9\" fill=\"#222222\">cells: means of "
        "%d x %d maps</text>\n",
        num(legx).c_str(), num(legy + legh + 18).c_str(), b, b);
    o += buf;
  }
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
