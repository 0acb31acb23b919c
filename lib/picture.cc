/*
 * Gives drawings a round spacing for their axis ticks and the opening text of an SVG document,
 * which the caller must complete.
 */
#include "picture.h"

#include <cmath>
#include <cstdio>

#include "utf8.h"

// For span 137 and n 6, raw is 22.83, mag 10 and f 2.283, so the step is 2 * 10 = 20. Both
// arguments must be positive for the logarithm to be finite.
double tickstep(double span, int n) {
  double raw = span / n;
  double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double f = raw / mag;
  return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * mag;
}

std::string svghead(double width, double height, const std::string& title) {
  char size[128];
  std::snprintf(size, sizeof size,
                "width=\"%.2f\" height=\"%.2f\" viewBox=\"0 0 %.2f %.2f\"",
                width, height, width, height);
  char back[96];
  std::snprintf(back, sizeof back,
                "<rect x=\"0\" y=\"0\" width=\"%.2f\" height=\"%.2f\" "
                "fill=\"white\"/>\n",
                width, height);
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
         "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" " + size +
         " font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n" +
         "<title>" + xmltext(title) + "</title>\n" + back;
}
