// The translate command.
#ifndef MORFO_MORFO_H
#define MORFO_MORFO_H

/* The whole command; returns its exit status or ends through leave(). */
int morfo(int argc, char** argv);

#endif
