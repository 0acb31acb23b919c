// Standard error through a buffer, for tools whose diagnostics come in many
// small pieces.
#ifndef LIB_ERRBUF_H
#define LIB_ERRBUF_H

/*
 * Gives standard error a buffer of 64 KiB, flushed at every line end when
 * it is a terminal (so that on a terminal its lines and those of standard
 * output come in the order they are written, as they did unbuffered) and
 * only when full otherwise; runtool flushes it before the tool ends,
 * however it ends, and a signal that ends the process (SIGPIPE, SIGINT,
 * SIGTERM, SIGHUP, SIGQUIT, where not ignored) first writes what waits in
 * it.  Call before anything is written on standard error; a
 * second call does nothing.  Not for a tool that holds a dialogue, whose
 * prompts must show before it reads an answer.
 */
void buffererr();

#endif
