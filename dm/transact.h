// Commit and rollback: SQLTransact (ODBC 2) and SQLEndTran (ODBC 3), on one
// connection or on every connection of an environment. The driver ends the
// transaction; the manager then moves the connection's statements by the
// driver's cursor commit and rollback behaviours.
#pragma once

#include <sql.h>

struct connection_rec;

extern "C" {

// Both run with the global mutex held for the whole call, driver calls
// included, and check and clear the handle they work on themselves.
SQLRETURN SQLTransact_Internal(SQLHENV henv, SQLHDBC hdbc, SQLUSMALLINT completion);
SQLRETURN SQLEndTran_Internal(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT completion);

// Ends the transaction of one connection (completion SQL_COMMIT or
// SQL_ROLLBACK, already checked) and queues its diagnostics on it; clears
// nothing first. A connection with no statement allocated since connecting
// has done no work and answers SQL_SUCCESS without a driver call. The pool
// calls it to roll back a connection it parks. Under the global mutex.
SQLRETURN _veltodm_transact(connection_rec* conn, SQLUSMALLINT completion);

}  // extern "C"
