// The way a run goes: the states step by step, as a TSV table on a file
// (-T) and as a picture of lines over the steps (-g).
#ifndef SIMULO_TRAIL_H
#define SIMULO_TRAIL_H

#include <cstdio>
#include <string>
#include <vector>

/* Most columns of states a picture keeps: past it, neighbouring steps are
 * merged into one column that holds their lowest and highest value. */
const long trail_columns = 1000;

/*
 * The states of a run, thinned so that a run of a million steps takes no
 * more memory than one of a thousand: column b covers the steps b * width
 * .. (b + 1) * width - 1 and holds, for each concept, the lowest and the
 * highest activation over them.  While the run has at most `columns`
 * steps, width is 1 and every state is kept as it is.
 */
struct trail {
  int n = 0;
  long columns = trail_columns;
  long width = 1;
  long last = -1;  // the latest step added
  std::vector<double> lo, hi;  // column b, concept j: [b * n + j]
  std::vector<double> final;   // the state at step `last`

  long count() const { return n ? (long)(lo.size() / (size_t)n) : 0; }
  /* Adds the state a of step t (t = last + 1). */
  void add(long t, const double* a);
};

/* One concept of the picture. */
struct trailline {
  std::string label;  // its name, or its number
  bool held = false;  // clamped: drawn dashed
};

/* What the picture says beside the lines. */
struct trailtext {
  std::string title;    // e.g. "Scenario run of map farmer1"
  std::string caption;  // the rule, the function, the verdict
  std::string held;     // the clamps, e.g. "rainfall = 1"; empty: none
};

/* The picture as a self-contained SVG 1.1 document: one line per concept
 * over the steps (colour and end mark from the palette, dashed where the
 * concept is held), axes with ticks, a legend with the labels, and the
 * caption under the plot. */
std::string trailsvg(const trail& tr, const std::vector<trailline>& lines,
                     const trailtext& text);


#endif
