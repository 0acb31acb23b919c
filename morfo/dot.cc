// Graphviz DOT: a map as a directed graph, for dot -Tsvg.
#include <cmath>
#include <string>

#include "forms.h"

namespace {

/* Edge widths: penwidth is 1 + |weight|, between these bounds, so that a
 * stray large value does not swallow the drawing. */
const double minpen = 1;
const double maxpen = 10;

/* text as a DOT quoted string: quotes and backslashes escaped (a backslash
 * would otherwise start one of DOT's label escapes, \n, \N, \G ...). */
std::string quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

}  // namespace

void writedot(FILE* fp, const maprec* map, const concepts* names, bool first) {
  if (!first) std::fputc('\n', fp);
  int n = map->size;
  std::string out = "digraph " + quoted(map->id) + " {\n";
  out += "  node [shape=box, style=rounded];\n";
  /* Nodes are named by position, so a map that holds a node number twice
   * still draws both. */
  for (int i = 1; i <= n; i++) {
    out += "  n" + std::to_string(i) + " [label=" +
           quoted(labeltext(map->nodes[i], names)) + "];\n";
  }
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) {
      float v = map->cell[i][j];
      if (v == 0) continue;
      double pen = std::fmin(maxpen, std::fmax(minpen, 1 + std::fabs((double)v)));
      char width[32];
      std::snprintf(width, sizeof width, "%.2f", pen);
      out += "  n" + std::to_string(i) + " -> n" + std::to_string(j) +
             " [label=" + quoted(weighttext(v)) + ", penwidth=" + width;
      if (v < 0) out += ", color=red, fontcolor=red, style=dashed";
      out += "];\n";
    }
  out += "}\n";
  std::fwrite(out.data(), 1, out.size(), fp);
}
