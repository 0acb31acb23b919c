// The map record, the one-based arrays it is built from, and the map forms.
#ifndef LIB_MAPREC_H
#define LIB_MAPREC_H

#include <cstdio>
#include <cstdlib>
#include <memory>

/*
 * One-based arrays.  A handle remembers its lower bound and subtracts it on
 * every access, so the pointer it holds always points at the first element
 * of its block: no pointer is ever moved before the start of an allocation.
 */
struct ivec {
  int* p = nullptr;
  int lo = 1;
  int& operator[](int i) const { return p[i - lo]; }
};

struct fvec {
  float* p = nullptr;
  int lo = 1;
  float& operator[](int i) const { return p[i - lo]; }
};

/* A matrix is one contiguous block, rows one after the other. */
struct fmat {
  float* p = nullptr;
  int rlo = 1, clo = 1;
  long ncols = 0;
  struct rowref {
    float* r;
    int clo;
    float& operator[](int j) const { return r[j - clo]; }
  };
  rowref operator[](int i) const { return {p + (i - rlo) * ncols, clo}; }
  /* Pointer to the first element (column clo) of row i. */
  float* row(int i) const { return p + (i - rlo) * ncols; }
};

fvec vector(int lo, int hi);
ivec ivector(int lo, int hi);
fmat matrix(int rlo, int rhi, int clo, int chi);
void free_vector(fvec v, int lo, int hi);
void free_ivector(ivec v, int lo, int hi);
void free_matrix(fmat m, int rlo, int rhi, int clo, int chi);
char* mystrdup(const char* s);

struct cacheslot;

struct maprec {
  fmat cell;  // cell[i][j]: influence of the i-th node on the j-th
  int size;   // N
  int minnode;
  int maxnode;
  ivec nodes;       // nodes[1..N]
  char* id;         // owned, malloc'd
  cacheslot* slot;  // back-link into the map cache, or null
};

/* A new record with no nodes, no cells and no id, or null when there is no
 * memory for it (the caller says so in its own words). */
maprec* blankmap();

void emptymap(maprec* map);

/* Owns a block from malloc: frees it when it goes out of scope. */
struct freer {
  void operator()(void* p) const { std::free(p); }
};
typedef std::unique_ptr<char, freer> ownedstr;

/* Owns a map record: destroys it with emptymap when it goes out of scope,
 * also when a failure unwinds through the code that holds it. */
struct mapfree {
  void operator()(maprec* map) const { emptymap(map); }
};
typedef std::unique_ptr<maprec, mapfree> mapptr;

/* Largest node number and node count a map may have. */
extern int Maxc;

typedef maprec* (*readfn)(FILE* fp);
typedef void (*writefn)(FILE* fp, maprec* map);

maprec* rmap1(FILE* fp);
maprec* rmap2(FILE* fp);
maprec* rmap3(FILE* fp);
maprec* rmap4(FILE* fp);
maprec* rmap5(FILE* fp);
maprec* rmap6(FILE* fp);
maprec* rmap7(FILE* fp);
maprec* rmap8(FILE* fp);
maprec* rmap9(FILE* fp);
void wmap1(FILE* fp, maprec* map);
void wmap2(FILE* fp, maprec* map);
void wmap3(FILE* fp, maprec* map);
void wmap4(FILE* fp, maprec* map);
void wmap5(FILE* fp, maprec* map);
void wmap6(FILE* fp, maprec* map);
void wmap7(FILE* fp, maprec* map);
void wmap8(FILE* fp, maprec* map);
void wmap9(FILE* fp, maprec* map);

/* "%6.3f" of v, as the form-2 writer writes a value, into out (room for
 * 64 bytes); returns the length. */
size_t fixed3(char* out, float v);

/* Readers and writers by form number, entries 1..9 (entry 0 is null). */
extern const readfn rmaps[10];
extern const writefn wmaps[10];

extern readfn readmap;
extern writefn writemap;

#endif
