#include "frame.h"
#include "pollix.h"
#include "pxsignal.h"
#include "web.h"

int main(int argc, char** argv) {
  int status = runtool(webwanted(argc, argv) ? pollixweb : pollix, argc, argv);
  /* An interview that a signal ended ends the process by that signal, now
   * that everything is closed, so that the shell sees it. */
  reraise();
  return status;
}
