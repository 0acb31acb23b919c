#include "blendo.h"
#include "frame.h"

int main(int argc, char** argv) { return runtool(blendo, argc, argv); }
