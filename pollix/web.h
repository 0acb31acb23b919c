// pollix -w: the interview served to browsers on the researcher's machine.
#ifndef POLLIX_WEB_H
#define POLLIX_WEB_H

#include <cstdio>
#include <string>

/* True when the command line asks for the web mode (-w, -D or -k among
 * its options). */
bool webwanted(int argc, char** argv);

/* The host of the links for a server listening on addr: addr itself, or
 * for the wildcard address (0.0.0.0, ::) this machine's address on its
 * network; an IPv6 address in brackets. */
std::string linkhost(const std::string& addr);

/* The usage lines of the web mode's options. */
void webusage(FILE* fp);

/* The whole command in web mode: serves the study until SIGINT or
 * SIGTERM; returns its exit status or ends through leave(). */
int pollixweb(int argc, char** argv);

#endif
