// grupo: tests on the distance table that mapgap prints, by the groups of
// the respondents: PERMANOVA, dispersions, ANOSIM, pairs, Mantel's test and
// principal coordinates.
#ifndef GRUPO_GRUPO_H
#define GRUPO_GRUPO_H

/* The whole command; returns its exit status or ends through leave(). */
int grupo(int argc, char** argv);

#endif
