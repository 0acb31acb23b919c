/*
 * Runs the averaging command through runtool, after calling buffererr.
 */
#include "blendo.h"
#include "errbuf.h"
#include "frame.h"

int main(int argc, char** argv) {
  buffererr();
  return runtool(blendo, argc, argv);
}
