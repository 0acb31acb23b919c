// Ross ordering: the pairs are laid out in a table of h rows and w columns
// built for an odd number of elements m, and read off column by column.
#include "rossify.h"

#include <cstdio>
#include <new>

namespace {
struct rosscell {
  unsigned char first;
  unsigned char second;
  short present;
};
}  // namespace

std::vector<rosspair> rossify(int n) {
  if (n <= 1) {
    std::fputs("rossify(): must have more than 1 element\n", stderr);
    return {};
  }
  if (n > rossmax) {
    std::fprintf(stderr, "rossify(): must be no more than %d elements\n",
                 rossmax);
    return {};
  }
  int npairs = n * (n - 1) / 2;
  std::vector<rosspair> ross;
  try {
    ross.resize((size_t)npairs);
  } catch (const std::bad_alloc&) {
    std::fputs("Error getting memory for Ross array\n", stderr);
    return {};
  }
  /* An even count gets a dummy element m, whose pairs are dropped. */
  int m = (n % 2) ? n : n + 1;
  int h = (m + 1) / 2, w = m - 1;
  std::vector<rosscell> table;
  try {
    table.resize((size_t)h * w);  // every cell empty (present 0)
  } catch (const std::bad_alloc&) {
    std::fputs("Error getting memory for Ross table\n", stderr);
    return {};
  }
  /* Rows and columns are numbered from 1. */
  auto at = [&](int r, int k) -> rosscell& {
    return table[(size_t)(r - 1) * w + (k - 1)];
  };
  auto put = [&](int r, int k, int first, int second) {
    rosscell& c = at(r, k);
    c.first = (unsigned char)first;
    c.second = (unsigned char)second;
    c.present = 1;
  };

  for (int k = 1; k <= w; k++) {
    if (k % 2)
      put(1, k, 1, (k + 3) / 2);
    else
      put(1, k, k / 2 + 2, k / 2 + 1);
  }
  for (int k = 1; k < w; k += 2) put(h, k, h + (k + 1) / 2, 1);
  for (int r = 2; r < h; r++) {
    for (int k = 1; k < w; k += 2) {
      /* u falls below zero for the lower rows from n = 9 on; it wraps
       * around over the elements 2..m. */
      int u = (k + 1) / 2 + 2 - r;
      int first = (u > 1) ? u : u + m - 1;
      int second = r + (k - 1) / 2 + 1;
      put(r, k, first, second);
      put(r, k + 1, second + 1, first);
    }
  }
  if (m != n) {
    for (int r = 1; r <= h; r++)
      for (int k = 1; k <= w; k++) {
        rosscell& c = at(r, k);
        if (c.first == m || c.second == m) c.present = 0;
      }
  }

  int count = 0;
  for (int k = 1; k <= w; k++) {
    for (int r = 1; r <= h; r++) {
      const rosscell& c = at(r, k);
      if (!c.present) continue;
      if (count < npairs) {
        if (k < w)
          ross[(size_t)count] = {c.first, c.second};
        else
          ross[(size_t)count] = {c.second, c.first};
      }
      count++;
    }
  }
  if (count != npairs) {
    std::fprintf(stderr, "Impossible error at %d in %s (count == %d)\n", 241,
                 "rossify", count);
    return {};
  }
  return ross;
}
