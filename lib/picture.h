// What the pictures (clusto -g, grupo -g, simulo -g) share: the head of
// the SVG document and where the ticks of their axes fall.
#ifndef LIB_PICTURE_H
#define LIB_PICTURE_H

#include <string>

/* The spacing of ticks that cuts span (> 0) into about n parts: 1, 2 or 5
 * times a power of ten, the steps a reader counts in without effort. */
double tickstep(double span, int n);

/* The start of a self-contained SVG 1.1 document of width x height user
 * units (pixels at its own size): the XML declaration, the svg element
 * with its viewBox and font, the title (title is escaped here) and a
 * white background.  The caller adds the drawing and "</svg>\n". */
std::string svghead(double width, double height, const std::string& title);

#endif
