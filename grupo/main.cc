/*
 * Hands grupo and the command line to runtool, whose result is the exit status.
 */
#include "frame.h"
#include "grupo.h"

int main(int argc, char** argv) { return runtool(grupo, argc, argv); }
