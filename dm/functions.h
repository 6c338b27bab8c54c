// The manager's numbering of ODBC functions. The same number indexes the name
// table below and every driver record's table of bound entry points.
#pragma once

extern "C" {

enum dm_func_index {
  dmf_UNKNOWN_FUNCTION = 0,
#define X(name, index) dmf_##name = index,
#include "functions.def"
#undef X
  dmf_end
};

// Names by index; index 0 is "UNKNOWN FUNCTION" and is never bound.
extern const char* const odbcapi_symtab[dmf_end];

}  // extern "C"
