// What the connection side of the driver manager (dm/) asks of statements and
// descriptors. dm/ includes this header and no other of this folder: it holds
// the heads of the connection's statement and descriptor lists, and every walk
// over them, every look inside one of their records, happens here.
#pragma once

#include <sql.h>

#include <cstdint>

#include "dm/handle.h"

struct connection_rec;
struct statement_rec;

// A trace record called as trace(leave, rc, ctx) by the free frames below,
// which write the record of whichever entry point called them.
using child_trace_fn = void (*)(int leave, SQLRETURN rc, void* ctx);

// What the diagnostics functions need of a statement or descriptor handle:
// its head and read position, its connection and the driver's own handle.
// head is null when the handle is no live record of that type.
struct child_diag_view {
  handle_head* head;
  int16_t* diag_cursor;
  connection_rec* conn;
  SQLHANDLE driver_handle;
};

extern "C" {

// Handle allocation, under the global mutex: a statement of a connected
// connection, and an explicit descriptor (the driver's own is allocated with it).
SQLRETURN SQLAllocStmt_Internal(connection_rec* conn, statement_rec** out);
SQLRETURN _veltodm_alloc_desc(connection_rec* conn, SQLHANDLE* output);

// The whole frames of freeing a statement (SQLFreeStmt with its option, or
// SQLFreeHandle with SQL_DROP) and an explicit descriptor (SQLFreeHandle).
// With SQL_DROP the statement is dropped after the exit record whatever the
// worker answered, unless one of its implicit descriptors is in a call.
SQLRETURN _veltodm_free_stmt_frame(SQLHSTMT hstmt, SQLUSMALLINT option, child_trace_fn trace, void* trace_ctx);
SQLRETURN _veltodm_free_desc_frame(SQLHDESC hdesc, child_trace_fn trace, void* trace_ctx);

// The statement or descriptor behind handle, for type SQL_HANDLE_STMT or
// SQL_HANDLE_DESC. Under the mutex.
child_diag_view _veltodm_child_diag_view(SQLSMALLINT type, SQLHANDLE handle);

// Whether the statement, a live one, has executed and is not yet fetched
// from: the state in which the header of its diagnostics tells the driver's
// row counts and dynamic function. Under the mutex.
bool _veltodm_stmt_reports_row_count(SQLHSTMT stmt);

// The driver's handle of the connection's statement (SQL_HANDLE_STMT) or
// descriptor, explicit or implicit (SQL_HANDLE_DESC), whose manager handle is
// wanted; false when the connection has none such. Under the mutex.
bool _veltodm_child_driver_handle(const connection_rec* conn, SQLSMALLINT type, SQLHANDLE wanted,
                                  SQLHANDLE* driver_handle);

// Whether a statement of the connection needs data or runs asynchronously:
// connection options and transactions wait for it. Under the mutex.
bool _veltodm_conn_statement_pending(const connection_rec* conn);

// After the driver ended a transaction: moves every statement of the
// connection by the driver's cursor commit and rollback behaviours
// (SQL_CB_DELETE, SQL_CB_CLOSE, SQL_CB_PRESERVE), both read whatever the
// completion was. Under the mutex.
void _veltodm_conn_transaction_ended(connection_rec* conn, SQLSMALLINT commit_behavior,
                                     SQLSMALLINT rollback_behavior);

// Disconnect. Whether a statement or descriptor of the connection is in use
// (pending as above, or in a call of its own in another thread), which would
// have it freed under that call. Under the mutex.
bool _veltodm_conn_children_in_use(const connection_rec* conn);
// Marks every statement of the connection, their implicit descriptors and the
// explicit descriptors as claimed by the disconnect (claim true) or gives them
// back, while the driver disconnects with the mutex released. The caller has
// checked that none was in use.
void _veltodm_conn_claim_children(connection_rec* conn, bool claim);
// After the driver's connection went: drops every statement of the
// connection, and forgets the driver handles of the explicit descriptors, which
// stay for SQLFreeHandle.
void _veltodm_conn_drop_children(connection_rec* conn);

// Parking in the pool, where the driver's connection lives on for the next
// user: every statement is freed at the driver and dropped, and every explicit
// descriptor's driver handle is freed (the records stay for SQLFreeHandle).
// False when the driver refused a free; that statement or descriptor then
// stays as it was. Under the mutex; the caller has checked that none is in use.
bool _veltodm_conn_release_for_pool(connection_rec* conn);

// The pool's probe: runs the 8-bit text as a statement of its own on the
// connection, fetches any rows to the end and drops the statement again. The
// connection answered when the result is SQL_SUCCESS or SQL_SUCCESS_WITH_INFO.
// Under the mutex.
SQLRETURN _veltodm_conn_run_probe(connection_rec* conn, const char* text);

// SQLFreeConnect: releases the explicit descriptors (their driver handles went
// with the driver's connection), or false, releasing none, while one is in a call.
bool _veltodm_conn_release_descs(connection_rec* conn);

}  // extern "C"
