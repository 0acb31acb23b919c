/*
 * Hands clusto to runtool and exits with the status runtool returns.
 */
#include "clusto.h"
#include "frame.h"

int main(int argc, char** argv) { return runtool(clusto, argc, argv); }
