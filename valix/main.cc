#include "frame.h"
#include "valix.h"

int main(int argc, char** argv) { return runtool(valix, argc, argv); }
