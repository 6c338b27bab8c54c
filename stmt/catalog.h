// The catalog functions. Each worker checks its name lengths and options and
// the statement's state, converts the names to the driver's character kind
// when the caller's differs, calls the driver and moves the statement to
// st_cursor_open on success. One template carries all eleven (catalog.def).
#pragma once

#include <sql.h>

#include <cstdint>

#include "dm/handle.h"
#include "trace/records.h"

struct statement_rec;

extern "C" {

// 0 when the catalog function with plain index `function` may run on the
// statement; otherwise S1010 or 24000 is queued and SQL_ERROR comes back.
SQLRETURN _veltodm_cata_state_ok(statement_rec* stmt, int32_t function);

// Moves the statement's state and markers after the driver answered rc, which
// it returns unchanged.
SQLRETURN _veltodm_cata_state_tr(statement_rec* stmt, int32_t function, SQLRETURN rc);

// The workers: name arguments in the caller's kind, lengths in its units.
#define T void
#define VELTO_CATALOG(name, params, args) \
  SQLRETURN name##_Internal(statement_rec* stmt, VELTO_UNPAREN params, char_kind kind);
#include "catalog.def"
#undef VELTO_CATALOG
#undef T

}  // extern "C"
