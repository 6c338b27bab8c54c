// The trace record of every traced ODBC function, as the entry points call
// them: trace_<name>(leave, retcode, <the API's arguments in API order>).
// The entry record passes leave 0 and retcode 0, the exit record leave 1 and
// the call's result. Entry points call them only while ODBCSharedTraceFlag is
// set, always with veltodm_global_lock held. A record only reads its
// arguments.
#pragma once

#include "dm/handle.h"

#define VELTO_UNPAREN(...) __VA_ARGS__

// A text record stands for its two kinds; VELTO_RECORD says what each one is
// (here a declaration, in records.cpp a body).
#define VELTO_RECORD(name, types) extern "C" void trace_##name(int trace_leave, int retcode, VELTO_UNPAREN types);
#define VELTO_TEXT_RECORD(name, types)             \
  namespace velto_narrow_text {                    \
  VELTO_RECORD(name, types)                        \
  }                                                \
  namespace velto_wide_text {                      \
  VELTO_RECORD(name##W, types)                     \
  }                                                \
  using velto_narrow_text::trace_##name;           \
  using velto_wide_text::trace_##name##W;
#include "records.def"
#undef VELTO_RECORD
