#include "frame.h"
#include "pollix.h"

int main(int argc, char** argv) { return runtool(pollix, argc, argv); }
