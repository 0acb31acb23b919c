// The progress line of long work: on a terminal only, after the first
// second, one line on standard error saying how much of the work is done
// and how long the rest will take, redrawn in place at most ten times a
// second, and gone before the tool's next line of its own and at the end.
// When standard error is no terminal nothing at all changes, so every byte
// a script or a test sees stays as it was.
#ifndef LIB_PROGRESS_H
#define LIB_PROGRESS_H

#include <string>

/*
 * The work ahead: total units of what (a plural noun: "pairs", "maps",
 * "steps", "merges").  Nothing is shown unless standard error is a
 * terminal that can redraw a line (TERM set, and not "dumb").  While the line
 * may be shown, standard error goes through a stream that erases it before
 * anything the tool writes, so the tool's own messages need no care.  A second
 * start ends the first.
 */
void progressstart(const char* what, long long total);

/* done units of the work are done; cheap enough to call for every unit:
 * the clock is read only when done reaches progresscheck. */
extern long long progresscheck;
void progresstick(long long done);
inline void progressat(long long done) {
  if (done >= progresscheck) progresstick(done);
}

/* The work is over: the line is erased and standard error is as before. */
void progressend();

/* progressend() when it goes out of scope, also when a failure unwinds. */
struct progressguard {
  progressguard() = default;
  progressguard(const progressguard&) = delete;
  progressguard& operator=(const progressguard&) = delete;
  ~progressguard() { progressend(); }
};

/* The line for done of total units after seconds of work, as drawn:
 * "pairs 1,234,567 of 4,498,500 (27 %), about 2 min 5 s left". */
std::string progresstext(const char* what, long long done, long long total,
                         double seconds);

#endif
