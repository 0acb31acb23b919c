// The states of a run, thinned, and their picture.
#include "trail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "palette.h"
#include "picture.h"
#include "utf8.h"

void trail::add(long t, const double* a) {
  last = t;
  final.assign(a, a + n);
  if (n == 0) return;
  long b = t / width;
  if (b == count()) {
    lo.insert(lo.end(), a, a + n);
    hi.insert(hi.end(), a, a + n);
  } else {
    double* l = &lo[(size_t)b * n];
    double* h = &hi[(size_t)b * n];
    for (int j = 0; j < n; j++) {
      l[j] = std::min(l[j], a[j]);
      h[j] = std::max(h[j], a[j]);
    }
  }
  if (count() <= columns) return;
  /* Twice as many steps a column: columns 2k and 2k + 1 become column k.
   * The memory stays at about `columns` states, whatever the run's
   * length. */
  long c = count(), k = 0;
  for (long b2 = 0; b2 < c; b2 += 2, k++) {
    double* l = &lo[(size_t)k * n];
    double* h = &hi[(size_t)k * n];
    std::memmove(l, &lo[(size_t)b2 * n], sizeof(double) * (size_t)n);
    std::memmove(h, &hi[(size_t)b2 * n], sizeof(double) * (size_t)n);
    if (b2 + 1 < c)
      for (int j = 0; j < n; j++) {
        l[j] = std::min(l[j], lo[(size_t)(b2 + 1) * n + j]);
        h[j] = std::max(h[j], hi[(size_t)(b2 + 1) * n + j]);
      }
  }
  lo.resize((size_t)k * n);
  hi.resize((size_t)k * n);
  width *= 2;
}

namespace {

/* A tick spacing of 1, 2, 2.5 or 5 times a power of ten that cuts span
 * into at most `most` parts. */
double trailstep(double span, int most) {
  double raw = span / most;
  double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double f : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (f * p >= raw) return f * p;
  return 10 * p;
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

/* A tick label: at most three decimals, no trailing zeros. */
std::string ticklabel(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", std::fabs(v) < 1e-12 ? 0.0 : v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

/* The end mark of line k: the palette's shape for k, centred on (x, y). */
std::string mark(size_t k, double x, double y, const char* colour) {
  marker m = markers[k / palettesize % markercount];
  const double r = 4;
  std::string fill = std::string(" fill=\"") + colour + "\" stroke=\"none\"";
  std::string stroke =
      std::string(" fill=\"none\" stroke=\"") + colour + "\" stroke-width=\"1.5\"";
  auto pt = [](double a, double b) { return num(a) + "," + num(b) + " "; };
  switch (m) {
    case mk_circle:
      return "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"" +
             num(r) + "\"" + fill + "/>";
    case mk_square:
      return "<rect x=\"" + num(x - r) + "\" y=\"" + num(y - r) +
             "\" width=\"" + num(2 * r) + "\" height=\"" + num(2 * r) + "\"" +
             fill + "/>";
    case mk_triangle:
      return "<polygon points=\"" + pt(x, y - r) + pt(x + r, y + r) +
             pt(x - r, y + r) + "\"" + fill + "/>";
    case mk_diamond:
      return "<polygon points=\"" + pt(x, y - r) + pt(x + r, y) + pt(x, y + r) +
             pt(x - r, y) + "\"" + fill + "/>";
    case mk_invtriangle:
      return "<polygon points=\"" + pt(x - r, y - r) + pt(x + r, y - r) +
             pt(x, y + r) + "\"" + fill + "/>";
    case mk_cross:
      return "<path d=\"M" + pt(x - r, y - r) + "L" + pt(x + r, y + r) + "M" +
             pt(x + r, y - r) + "L" + pt(x - r, y + r) + "\"" + stroke + "/>";
    case mk_plus:
      return "<path d=\"M" + pt(x - r, y) + "L" + pt(x + r, y) + "M" +
             pt(x, y - r) + "L" + pt(x, y + r) + "\"" + stroke + "/>";
  }
  return "";
}

}  // namespace

std::string trailsvg(const trail& tr, const std::vector<trailline>& lines,
                     const trailtext& text) {
  const int n = tr.n;
  const long cols = tr.count();
  const long steps = std::max(1L, tr.last);

  /* The value range: every value drawn, and 0..1 at least, so that runs
   * of one function look alike; a run below 0 shows down to -1. */
  double vlo = 0, vhi = 1;
  for (double v : tr.lo) vlo = std::min(vlo, v);
  for (double v : tr.hi) vhi = std::max(vhi, v);
  if (vlo < 0) vlo = std::min(vlo, -1.0);
  double ystep = trailstep(vhi - vlo, 8);
  vlo = std::floor(vlo / ystep + 1e-9) * ystep;
  vhi = std::ceil(vhi / ystep - 1e-9) * ystep;
  double xstep = std::max(1.0, trailstep((double)steps, 10));
  xstep = std::ceil(xstep);

  /* Layout: the plot, the legend in columns to its right, the caption
   * under both. */
  const double left = 80, top = 56, pw = 900, ph = 480;
  const double rowh = ph / 26;  // a legend line
  const double colw = 220;
  /* Up to two columns of 26 beside the plot; more concepts than that
   * would make a picture all legend, so they go under the caption, in as
   * many lines as five columns across the plot need. */
  const bool beside = n <= 52;
  const int perlegend = beside ? 26 : (n + 4) / 5;
  const int legendcols = n ? (n + perlegend - 1) / perlegend : 0;
  const double legendx = beside ? left + pw + 40 : left - 40;
  const double legendy = beside ? top : top + ph + 124;
  const double width = std::max(left + pw + 40, legendx + legendcols * colw + 20);
  const double height =
      beside ? top + ph + 124 : legendy + perlegend * rowh + 20;

  auto X = [&](double step) { return left + pw * step / (double)steps; };
  /* A little room above and below the ticks, so that a line at the end
   * of the range (a concept held at 1) is not hidden by the frame. */
  const double pad = (vhi - vlo) * 0.03;
  auto Y = [&](double v) {
    return top + ph * (vhi + pad - v) / (vhi - vlo + 2 * pad);
  };

  std::string d = svghead(width, height, text.title);
  d += "<text x=\"" + num(left) + "\" y=\"30\" font-size=\"18\">" +
       xmltext(text.title) + "</text>\n";

  /* Grid and ticks. */
  d += "<g font-size=\"12\" fill=\"#333\">\n";
  for (double v = vlo; v <= vhi + ystep / 2; v += ystep) {
    double y = Y(v);
    d += "<line x1=\"" + num(left) + "\" y1=\"" + num(y) + "\" x2=\"" +
         num(left + pw) + "\" y2=\"" + num(y) +
         "\" stroke=\"#ddd\" stroke-width=\"1\"/>\n";
    d += "<text x=\"" + num(left - 8) + "\" y=\"" + num(y + 4) +
         "\" text-anchor=\"end\">" + ticklabel(v) + "</text>\n";
  }
  for (double s = 0; s <= steps + xstep / 1e6; s += xstep) {
    double x = X(s);
    d += "<line x1=\"" + num(x) + "\" y1=\"" + num(top + ph) + "\" x2=\"" +
         num(x) + "\" y2=\"" + num(top + ph + 5) +
         "\" stroke=\"#333\" stroke-width=\"1\"/>\n";
    d += "<text x=\"" + num(x) + "\" y=\"" + num(top + ph + 20) +
         "\" text-anchor=\"middle\">" + ticklabel(s) + "</text>\n";
  }
  d += "</g>\n";
  d += "<rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" +
       num(pw) + "\" height=\"" + num(ph) +
       "\" fill=\"none\" stroke=\"#333\" stroke-width=\"1\"/>\n";
  d += "<text x=\"" + num(left + pw / 2) + "\" y=\"" + num(top + ph + 42) +
       "\" font-size=\"14\" text-anchor=\"middle\">step</text>\n";
  d += "<text x=\"22\" y=\"" + num(top + ph / 2) +
       "\" font-size=\"14\" text-anchor=\"middle\" transform=\"rotate(-90 22 " +
       num(top + ph / 2) + ")\">activation</text>\n";

  /* The lines.  A column of one step is one point; a wider column shows
   * its lowest and highest value, so that a cycle draws as a band. */
  /* The widest bands first, so that a concept that settles is drawn on
   * top of those that keep swinging instead of under them. */
  std::vector<double> swing((size_t)n, 0.0);
  for (long b = 0; b < cols; b++)
    for (int j = 0; j < n; j++)
      swing[(size_t)j] += tr.hi[(size_t)b * n + j] - tr.lo[(size_t)b * n + j];
  std::vector<int> drawn((size_t)n);
  for (int j = 0; j < n; j++) drawn[(size_t)j] = j;
  std::stable_sort(drawn.begin(), drawn.end(), [&](int a, int b) {
    return swing[(size_t)a] > swing[(size_t)b];
  });
  for (int j : drawn) {
    const char* colour = palette[(size_t)j % palettesize];
    bool held = (size_t)j < lines.size() && lines[(size_t)j].held;
    d += "<polyline fill=\"none\" stroke=\"" + std::string(colour) +
         "\" stroke-width=\"2\" stroke-linejoin=\"round\"";
    if (held) d += " stroke-dasharray=\"8 5\"";
    /* Bands of merged steps lie on top of each other: let them show
     * through. */
    if (tr.width > 1) d += " stroke-opacity=\"0.6\"";
    d += " points=\"";
    for (long b = 0; b < cols; b++) {
      long from = b * tr.width, to = std::min(tr.last, from + tr.width - 1);
      double x = X((from + to) / 2.0);
      double l = tr.lo[(size_t)b * n + j], h = tr.hi[(size_t)b * n + j];
      d += num(x) + "," + num(Y(l)) + " ";
      if (h != l) d += num(x) + "," + num(Y(h)) + " ";
    }
    d += "\"/>\n";
    if (!tr.final.empty())
      d += mark((size_t)j, X((double)tr.last), Y(tr.final[(size_t)j]), colour) +
           "\n";
  }

  /* The legend: a stretch of each line, its end mark, its label. */
  d += "<g font-size=\"12\">\n";
  for (int j = 0; j < n; j++) {
    const char* colour = palette[(size_t)j % palettesize];
    double x = legendx + (j / perlegend) * colw;
    double y = legendy + rowh * (j % perlegend) + rowh / 2;
    bool held = (size_t)j < lines.size() && lines[(size_t)j].held;
    d += "<line x1=\"" + num(x) + "\" y1=\"" + num(y) + "\" x2=\"" +
         num(x + 28) + "\" y2=\"" + num(y) + "\" stroke=\"" + colour +
         "\" stroke-width=\"2\"";
    if (held) d += " stroke-dasharray=\"8 5\"";
    d += "/>\n" + mark((size_t)j, x + 28, y, colour) + "\n";
    std::string label = (size_t)j < lines.size() ? lines[(size_t)j].label : "";
    if (label.size() > 26)  // cut between characters, so it stays UTF-8
      label = label.substr(0, utf8cut(label, 25)) + "\xe2\x80\xa6";
    d += "<text x=\"" + num(x + 38) + "\" y=\"" + num(y + 4) + "\">" +
         xmltext(label) + (held ? " (held)" : "") + "</text>\n";
  }
  d += "</g>\n";

  /* The caption. */
  double cy = top + ph + 72;
  d += "<g font-size=\"13\" fill=\"#222\">\n";
  d += "<text x=\"" + num(left) + "\" y=\"" + num(cy) + "\">" +
       xmltext(text.caption) + "</text>\n";
  std::string second;
  if (!text.held.empty())
    second = "Held (dashed): " + text.held + ".  ";
  if (tr.width > 1)
    second += "Each column spans " + std::to_string(tr.width) +
              " steps and shows their lowest and highest value.";
  if (!second.empty())
    d += "<text x=\"" + num(left) + "\" y=\"" + num(cy + 20) + "\">" +
         xmltext(second) + "</text>\n";
  d += "</g>\n</svg>\n";
  return d;
}
