// Axes of the pictures: where their ticks fall.
#ifndef LIB_AXIS_H
#define LIB_AXIS_H

/* The spacing of ticks that cuts span (> 0) into about n parts: 1, 2 or 5
 * times a power of ten, the steps a reader counts in without effort. */
double tickstep(double span, int n);

#endif
