// The mmp form in a build without pugixml: known by name, so that a run
// that asks for it is told what to install, and refused.
#include "forms.h"
#include "frame.h"

const char* const mmpmissing =
    "the mmp form (Mental Modeler files) is not in this build: install "
    "libpugixml-dev and build again\n";

[[noreturn]] static void refuse() {
  std::fprintf(stderr, "%s", mmpmissing);
  leave(st_usage);
}

void readmmp(const char*, labelling*, std::vector<mapptr>*) { refuse(); }

void writemmp(FILE*, const maprec*, const concepts*, bool) { refuse(); }
