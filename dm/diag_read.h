// Reading diagnostics: SQLError and SQLGetDiagRec present one sequence per
// handle, the manager's own records first, then the driver's, which stay in
// the driver and are read from it on demand.
#pragma once

#include <sql.h>

#include <cstdint>

#include "diag.h"
#include "handle.h"

struct connection_rec;

// One handle as the diagnostics readers see it, whatever its record.
struct diag_source {
  SQLSMALLINT type = 0;
  handle_head* head = nullptr;
  int16_t* cursor = nullptr;
  connection_rec* conn = nullptr;  // none for an environment
  SQLHANDLE driver_handle = nullptr;
};

// The handle of the given type, or a source with a null head when it is not
// a live one (a statement or descriptor also needs its connection). Under the
// mutex.
diag_source diag_source_of(SQLSMALLINT type, SQLHANDLE handle);

extern "C" {

// The prefix of every message of the manager's own records.
extern const char* const sqlerrhd;

// Number of records of a queue.
int error_rec_count(const diag_rec* list);
// The record whose index is n, or null.
const diag_rec* get_nth_error(const diag_rec* list, int n);

// SQLError: the first valid handle of statement, connection, environment;
// pop removes a manager record once read. Lengths count the caller's units.
SQLRETURN _veltodm_sqlerror(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLPOINTER sqlstate, SQLINTEGER* native,
                            SQLPOINTER message, SQLSMALLINT buffer_length, SQLSMALLINT* text_length, int pop,
                            char_kind kind);
SQLRETURN SQLGetDiagRec_Internal(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT rec_number,
                                 SQLPOINTER sqlstate, SQLINTEGER* native, SQLPOINTER message,
                                 SQLSMALLINT buffer_length, SQLSMALLINT* text_length, char_kind kind);

}  // extern "C"
