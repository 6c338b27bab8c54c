// Every record writes nothing yet; the records with their printers replace
// these bodies.
#include "records.h"

#define VELTO_RECORD(name, types) \
  extern "C" void trace_##name(int, int, VELTO_UNPAREN types) {}
#include "records.def"
