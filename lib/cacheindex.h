// An index of the map cache's table, so that getmap finds its slot without
// scanning the table.  Internal to the cache.
#ifndef LIB_CACHEINDEX_H
#define LIB_CACHEINDEX_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "mapcache.h"
#include "testknobs.h"

/*
 * For each table position the slot there, for each slot its position, the
 * positions of the slots in each of the states EMPTY, RELEASE and KEEP as
 * bitmaps, and for each name the slots (not EMPTY) that hold a map fetched
 * under it.  What the linear scan finds is then: the first EMPTY position
 * e; a hit at the first position h of a slot of the name when h < e; else
 * the victim e, or with no EMPTY slot the first RELEASE, else the first
 * KEEP position.  Finding a first position reads a bitmap word by word:
 * 47 words for 3000 slots.
 */
struct cacheindex {
  std::vector<int> pos;  // by slot number: its table position
  std::unordered_map<const cacheslot*, int>
      number;                     // slot record -> slot number
  std::vector<uint64_t> bits[3];  // EMPTY, RELEASE, KEEP by position
  std::unordered_map<const char*, std::vector<int>> byname;  // slot numbers

  void reset(int n);
  /* The table position of the hit for fname, or 0; *victim the position
   * of the victim when there is no hit (0 when every slot is in use). */
  int find(const char* fname, int* victim) const;
  /* The slot at table position p changes state from `from` to `to` (the
   * slot's fields are those before the change). */
  void state(int p, int from, int to);
  /* The slot at table position p, not EMPTY, holds a map under fname now
   * (was: under old, or nothing when oldheld is false). */
  void name(int p, const char* old, bool oldheld, const char* fname);
  /* Table positions p and 1 exchanged their slots. */
  void swapped(int p);
};


#endif
