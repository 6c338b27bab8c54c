// SQLGetDiagField: one field of the diagnostics header (record 0) or of one
// record of a handle, in the sequence SQLGetDiagRec presents: the manager's
// own records first, oldest first, then the driver's renumbered after them.
#pragma once

#include <sql.h>

#include "handle.h"

extern "C" {

// Runs with the global mutex held for the whole call, driver calls included,
// and queues no diagnostic: a bad handle is SQL_INVALID_HANDLE, a field that
// does not apply SQL_ERROR, a missing record SQL_NO_DATA. Buffer and string
// lengths count characters of the caller's kind (bytes of 8-bit text, wide
// characters).
SQLRETURN SQLGetDiagField_Internal(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT rec_number,
                                   SQLSMALLINT identifier, SQLPOINTER value, SQLSMALLINT buffer_length,
                                   SQLSMALLINT* string_length, char_kind kind);

}  // extern "C"
