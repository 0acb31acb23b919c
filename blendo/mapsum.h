// Union and summation of maps over a common set of frequent nodes.
#ifndef BLENDO_MAPSUM_H
#define BLENDO_MAPSUM_H

#include "maprec.h"

/* Adds 1 to counts[v] for every node number v of map (counts runs over
 * 1..Maxc). */
void addtonodes(ivec counts, maprec* map);

/*
 * A new map over the node numbers j in 1..Maxc with counts[j] >= cutoff, in
 * ascending order, every cell 0.  Its id is the caller's string itself (not
 * a copy), its slot null.  With no node kept it has size, minnode and
 * maxnode 0 and no arrays.  Null when the record cannot be had.
 */
maprec* buildsummap(ivec counts, long long cutoff, char* id);

/* A deep copy of map (its own id, nodes and cells), slot null; null when
 * the record or the copy of the id cannot be had. */
maprec* mapdup(maprec* map);

/*
 * For every pair of avr's nodes that map also has, adds map's influence to
 * avr's cell and 1 to cnt's cell (cnt has avr's nodes in avr's order).
 * Pairs with a node missing from map are left alone.
 */
void addtomaps(maprec* map, maprec* avr, maprec* cnt);

#endif
