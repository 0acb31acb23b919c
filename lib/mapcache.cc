// The map cache: maps fetched by file name, kept in a bounded table of slots.
#include "mapcache.h"

#include <cstdlib>
#include <new>

#include "cacheindex.h"
#include "frame.h"
#include "maprun.h"

/* Never destroyed, as the raw table was not: the maps a tool leaves in the
 * cache when it ends stay reachable (LeakSanitizer would report them, once
 * the tables were gone, as lost), and no exit path runs a destructor that
 * frees what another still reads. */
std::vector<cacheslot*>& cache = *new std::vector<cacheslot*>;
int cachesize = 0;

/* The slot records, made together; cache orders pointers to them. */
static std::vector<cacheslot>& slots = *new std::vector<cacheslot>;
int opencount = 0;

/* The index of a large cache's table (see cacheindex.h), or null. */
static cacheindex* tableindex = nullptr;

maprec* uncachedmap(const char* prog, const char* file) {
  FILE* fp = std::fopen(file, "r");
  if (!fp) {
    std::fprintf(stderr, "%s: Error reading file %s. Exiting\n", prog, file);
    leave(st_open);
  }
  maprec* map;
  bool ioerr;
  {
    closer guard{fp};
    map = readnamed(fp, file, &ioerr);
  }
  if (ioerr) {
    std::fprintf(stderr, "%s: Error reading file %s. Exiting\n", prog, file);
    leave(st_open);
  }
  return map;
}

/* The tools make their cache once.  A second call (the tests make many)
 * first destroys the old one with the maps it holds. */
void makecache(int n) {
  for (int i = 1; i <= cachesize; i++) emptymap(cache[i]->map);
  cache.clear();
  slots.clear();
  cachesize = 0;
  if (n < 0) n = 0;
  try {
    slots.assign((size_t)n + 1, cacheslot{nullptr, nullptr, EMPTY});
    cache.assign((size_t)n + 1, nullptr);
  } catch (const std::bad_alloc&) {
    std::fputs("Couldn't get mem for map cache\n", stderr);
    leave(st_nomem);
  }
  for (int i = 1; i <= n; i++) cache[(size_t)i] = &slots[(size_t)i];
  cachesize = n;
  delete tableindex;
  tableindex = nullptr;
  if (n >= testonly.cacheindexmin) {
    tableindex = new cacheindex;
    tableindex->reset(n);
  }
}

/* Brings the slot at table entry i to the front; slot records move, maps do
 * not, so every map's back-link stays right. */
static void tofront(int i) {
  if (i != 1) {
    cacheslot* t = cache[1];
    cache[1] = cache[i];
    cache[i] = t;
    if (tableindex) tableindex->swapped(i);
  }
}

/* Sets the state of the slot at table entry i, in the index too. */
static void setstate(int i, int state) {
  if (tableindex) tableindex->state(i, cache[i]->state, state);
  cache[i]->state = state;
}

/*
 * The victim is the first EMPTY slot met before any hit, else the first
 * RELEASE slot, else the first KEEP slot.  The scan stops at the first EMPTY
 * slot, so maps that stand behind an emptied slot are not found and are read
 * again into it: the callers' statistics depend on exactly this order.
 */
maprec* getmap(const char* fname) {
  int victim = 0;
  if (tableindex) {
    // The same hit and victim as the scan below, from the index.
    int hit = tableindex->find(fname, &victim);
    if (hit) {
      setstate(hit, INUSE);
      tofront(hit);
      return cache[1]->map;
    }
  }
  for (int i = 1; !tableindex && i <= cachesize; i++) {
    cacheslot* s = cache[i];
    if (s->state == EMPTY) {
      victim = i;
      break;
    }
    if (s->fname == fname) {
      s->state = INUSE;
      tofront(i);
      return cache[1]->map;
    }
    if (victim && cache[victim]->state != KEEP &&
        cache[victim]->state != RELEASE) {
      std::fprintf(stderr, "Can't happen at %d in %s\n", 144, "mapcache");
      leave(st_internal);
    }
    if (!victim) {
      if (s->state == KEEP || s->state == RELEASE) victim = i;
    } else if (cache[victim]->state == KEEP && s->state == RELEASE) {
      victim = i;
    }
  }
  if (!victim) {
    std::fprintf(stderr, "Shouldn't happen at %d in %s\n", 163, "mapcache");
    leave(st_internal);
  }
  cacheslot* v = cache[victim];
  if (v->map) {
    emptymap(v->map);
    v->map = nullptr;
  }
  setstate(victim, EMPTY);
  opencount++;
  FILE* fp = std::fopen(fname, "r");
  if (!fp) {
    std::fprintf(stderr, "Can't open map file %s\n", fname);
    return nullptr;
  }
  maprec* map;
  {
    closer guard{fp};
    map = readnamed(fp, fname);
  }
  if (!map) {
    v->fname = fname;
    return nullptr;
  }
  v->map = map;
  map->slot = v;
  v->fname = fname;
  setstate(victim, INUSE);
  if (tableindex) tableindex->name(victim, nullptr, false, fname);
  tofront(victim);
  return map;
}

void freemap(maprec* map, int how) {
  if (how != KEEP && how != RELEASE) {
    std::fprintf(stderr, "Warning unknown type %d in freemap().", how);
    std::fputs("   Using RELEASE\n", stderr);
    how = RELEASE;
  }
  if (tableindex) {
    int i = tableindex->pos[tableindex->number.at(map->slot)];
    setstate(i, how);
    return;
  }
  map->slot->state = how;
}
