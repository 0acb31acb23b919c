// Ending an interview cleanly when its terminal closes (SIGHUP), when it is
// told to stop (SIGTERM) or interrupted at the keyboard (SIGINT).
#ifndef POLLIX_PXSIGNAL_H
#define POLLIX_PXSIGNAL_H

#include <signal.h>

/*
 * The handler only records which signal came; the interview notices it
 * where it waits for the respondent (waitinput), winds up there and, once
 * everything is closed, the program re-raises the signal (reraise) so that
 * the shell sees the process ended by it (status 128 + its number).
 */

/* The signal that asked the interview to end; 0 while none has. */
int caught();

/* Catches the three signals for its lifetime and forgets any signal caught
 * before.  A signal that was ignored when the program started (nohup) stays
 * ignored.  The earlier actions come back at the end. */
struct sigcatch {
  struct sigaction old[3];
  bool set[3];
  sigcatch();
  ~sigcatch();
  sigcatch(const sigcatch&) = delete;
  sigcatch& operator=(const sigcatch&) = delete;
};

/* Holds the three signals back for its lifetime, so that a save or the
 * writing of the map is never cut off half-way; a signal that comes
 * meanwhile is delivered (and recorded) at the end. */
struct sigdefer {
  sigset_t old;
  sigdefer();
  ~sigdefer();
  sigdefer(const sigdefer&) = delete;
  sigdefer& operator=(const sigdefer&) = delete;
};

/* Waits until fd has input (or its end, or an error) or one of the signals
 * comes.  The signals are let through only inside the wait, so one that
 * comes just before it cannot be missed.  Gives the poll events of fd, or
 * -1 when a signal has come (caught() says which). */
int waitinput(int fd);

/* A terminal that hangs up shows its end to a reader before its SIGHUP
 * arrives.  Records the hangup as that SIGHUP (true), unless SIGHUP is not
 * caught (ignored, as under nohup: false, an ordinary end of input). */
bool hangup();

/* Marks the run as ended by the caught signal; returns 128 + its number,
 * the run's status. */
int endbysignal();

/* When the run was ended by a signal (endbysignal), ends the process by it
 * with the signal's default action; returns otherwise.  A signal that came
 * after the last question, while the map was written, does not end the
 * run: it is complete, and its own status stands. */
void reraise();

#endif
