#include "frame.h"
#include "tabulo.h"

int main(int argc, char** argv) { return runtool(tabulo, argc, argv); }
