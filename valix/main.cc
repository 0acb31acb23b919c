/*
 * Runs valix through runtool, after the call to buffererr.
 */
#include "errbuf.h"
#include "frame.h"
#include "valix.h"

int main(int argc, char** argv) {
  buffererr();
  return runtool(valix, argc, argv);
}
