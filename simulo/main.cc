/*
 * Passes simulo and the command line to runtool and returns its status.
 */
#include "frame.h"
#include "simulo.h"

int main(int argc, char** argv) { return runtool(simulo, argc, argv); }
