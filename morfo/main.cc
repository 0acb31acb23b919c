#include "frame.h"
#include "morfo.h"

int main(int argc, char** argv) { return runtool(morfo, argc, argv); }
