/*
 * Runs the tabulo command through runtool, after calling buffererr.
 */
#include "errbuf.h"
#include "frame.h"
#include "tabulo.h"

int main(int argc, char** argv) {
  buffererr();
  return runtool(tabulo, argc, argv);
}
