/*
 * Hands the mapgap command to runtool, after calling buffererr first.
 */
#include "errbuf.h"
#include "frame.h"
#include "mapgap.h"

int main(int argc, char** argv) {
  buffererr();
  return runtool(mapgap, argc, argv);
}
