// Graphviz DOT: a map as a directed graph, for dot -Tsvg.
#include <cmath>
#include <string>

#include "forms.h"

namespace {

/* Edge widths: penwidth is 1 + |weight|, between these bounds, so that a
 * stray large value does not swallow the drawing. */
const double minpen = 1;
const double maxpen = 10;

/* The length of the UTF-8 sequence its lead byte c announces; 0 for a
 * byte that leads none. */
size_t seqlen(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) return 2;
  if (c >= 0xe0 && c <= 0xef) return 3;
  if (c >= 0xf0 && c <= 0xf4) return 4;
  return 0;
}

/* text as a DOT quoted string: quotes and backslashes escaped (a backslash
 * would otherwise start one of DOT's label escapes, \n, \N, \G ...).
 * Graphviz copies the text into its SVG as it is, so a byte that is not
 * part of valid UTF-8, or a control character XML does not allow (a map
 * id is any word), is written as U+FFFD. */
std::string quoted(const std::string& text) {
  std::string q = "\"";
  for (size_t i = 0; i < text.size();) {
    unsigned char c = (unsigned char)text[i];
    size_t len = seqlen(c);
    if (len == 0 || (c < 0x20 && c != '\t') ||
        (len > 1 && !validutf8(text.substr(i, len)))) {
      q += "\xef\xbf\xbd";
      i++;
      continue;
    }
    if (c == '"' || c == '\\') q += '\\';
    q.append(text, i, len);
    i += len;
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
             " [label=" + quoted(weighttext(v)) + ", penwidth=" + width;
      if (v < 0) out += ", color=red, fontcolor=red, style=dashed";
      out += "];\n";
    }
  out += "}\n";
  std::fwrite(out.data(), 1, out.size(), fp);
}
