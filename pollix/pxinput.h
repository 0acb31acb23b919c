// The respondent's lines, read from standard input.
#ifndef POLLIX_PXINPUT_H
#define POLLIX_PXINPUT_H

#include <string>

/*
 * Standard input is read here straight from its file descriptor, in
 * blocks, and never through stdio: the wait for the next block is the one
 * place where the interview lets the ending signals in (waitinput), which
 * a stdio buffer would hide.  Lines may hold any bytes, NUL included; of
 * a line longer than pxlinemax, no more than that is kept in memory.
 */

enum lineresult {
  line_ok,      // a line (the last one may lack its newline)
  line_end,     // the end of input (or a read error), nothing read
  line_signal,  // an ending signal came (caught() says which)
  line_nomem,   // no memory for the line; what was read of it is dropped
  line_long,    // longer than pxlinemax: its first pxlinemax bytes, the
                // rest read and dropped
};

/* Forgets all read-ahead and a past end of input: a new run starts here. */
void inputreset();

/* Reads one line of standard input into *s without its newline.  Standard
 * output is flushed first, so that a prompt is on the screen before the
 * program waits. */
lineresult inputline(std::string* s);

#endif
