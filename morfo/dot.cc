// Graphviz DOT: a map as a directed graph, for dot -Tsvg.
#include <cmath>
#include <cstdlib>
#include <string>

#include "forms.h"
#include "utf8.h"

namespace {

/* Edge widths: penwidth is 1 + |weight|, between these bounds, so that a
 * stray large value does not swallow the drawing. */
const double minpen = 1;
const double maxpen = 10;

/* The most decimals a weight is written with; a float that needs more is
 * written with nine significant digits. */
const int mostdecimals = 9;

/* text as a DOT quoted string: quotes and backslashes escaped (a backslash
 * would otherwise start one of DOT's label escapes, \n, \N, \G ...).
 * Graphviz copies the text into its SVG as it is, so a byte that begins no
 * character XML allows (a map id is any word: not UTF-8, a control
 * character, U+FFFE) is written as U+FFFD; so is a line end, which would
 * break the label. */
std::string quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : xmlsafe(text)) {
    if (c == '\n' || c == '\r') {
      q += utf8replacement;
      continue;
    }
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

}  // namespace

std::string shortweight(float v) {
  char buf[400];
  for (int p = 0; p <= mostdecimals; p++) {
    std::snprintf(buf, sizeof buf, "%.*f", p, (double)v);
    if (std::strtof(buf, nullptr) == v) return buf;
  }
  std::snprintf(buf, sizeof buf, "%.9g", (double)v);
  return buf;
}

void writedot(FILE* fp, const maprec* map, const concepts* names, bool first) {
  /* dot -Tsvg draws the first graph of its input only, and an SVG file
   * holds one picture. */
  if (!first) onemapfile("dot");
  int n = map->size;
  std::string id = quoted(map->id);
  std::string out = "digraph " + id + " {\n";
  out += "  label=" + id + ";\n  labelloc=t;\n  fontsize=16;\n";
  out += "  node [shape=box, style=rounded];\n";
  /* Nodes are named by position, so a map that holds a node number twice
   * still draws both. */
  for (int i = 1; i <= n; i++) {
    out += "  n" + std::to_string(i) +
           " [label=" + quoted(labeltext(map->nodes[i], names)) + "];\n";
  }
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) {
      float v = map->cell[i][j];
      if (v == 0) continue;
      double pen =
          std::fmin(maxpen, std::fmax(minpen, 1 + std::fabs((double)v)));
      char width[32];
      std::snprintf(width, sizeof width, "%.2f", pen);
      out += "  n" + std::to_string(i) + " -> n" + std::to_string(j) +
             " [label=" + quoted(shortweight(v)) + ", penwidth=" + width;
      if (v < 0) out += ", color=red, fontcolor=red, style=dashed";
      out += "];\n";
    }
  /* How to read the arrows, below the map. */
  out +=
      "  legend [shape=note, style=solid, fontsize=10, "
      "label=\"line thickness = strength\\lred, dashed = negative\\l\"];\n"
      "  { rank=sink; legend; }\n";
  out += "}\n";
  std::fwrite(out.data(), 1, out.size(), fp);
}
