// simulo: "what if" scenario runs on a causal map.
#ifndef SIMULO_SIMULO_H
#define SIMULO_SIMULO_H

#include <string>

/* The whole command; returns its exit status or ends through leave(). */
int simulo(int argc, char** argv);

#endif
