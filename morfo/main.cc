/*
 * Calls buffererr() before runtool() runs morfo and supplies the exit status.
 */
#include "errbuf.h"
#include "frame.h"
#include "morfo.h"

int main(int argc, char** argv) {
  buffererr();
  return runtool(morfo, argc, argv);
}
