#include "frame.h"
#include "mapgap.h"

int main(int argc, char** argv) { return runtool(mapgap, argc, argv); }
