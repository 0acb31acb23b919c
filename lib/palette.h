// Colours and marker shapes for the drawings: the Okabe-Ito palette, which
// stays apart for readers with the common colour-vision deficiencies, and
// one shape a colour, so that a figure printed in black and white still
// tells its groups apart.
#ifndef LIB_PALETTE_H
#define LIB_PALETTE_H

#include <cstddef>

/* The eight colours, strongest contrast first; black is last, for the
 * eighth group or for marks that belong to no group. */
const char* const palette[] = {"#E69F00", "#56B4E9", "#009E73", "#F0E442",
                               "#0072B2", "#D55E00", "#CC79A7", "#000000"};
const size_t palettesize = sizeof palette / sizeof palette[0];

/* The shapes, in the order they are handed out; a drawing gives group g
 * the colour palette[g % palettesize] and the shape markers[g %
 * markercount], so the pair repeats only after 56 groups. */
enum marker { mk_circle, mk_square, mk_triangle, mk_diamond, mk_invtriangle,
              mk_cross, mk_plus };
const marker markers[] = {mk_circle,      mk_square, mk_triangle, mk_diamond,
                          mk_invtriangle, mk_cross,  mk_plus};
const size_t markercount = sizeof markers / sizeof markers[0];

#endif
