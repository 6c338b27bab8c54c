// The record behind an SQLHSTMT and its state machine.
//
// A statement moves through stmt_state as its functions succeed or fail; the
// rules are kept in one place (state.cpp): a table of the states each
// function refuses, and one transition function that every worker applies to
// its driver's answer. Workers run with the global mutex released; the busy
// mark keeps a second call off the statement, so a worker reads and writes its
// own record freely. The connection's statement list changes only under the
// global mutex, in the constructor and the destructor.
#pragma once

#include <sql.h>

#include <array>
#include <cstdint>

#include "connection_hooks.h"
#include "conv_buffers.h"
#include "descriptor.h"
#include "dm/connection.h"
#include "dm/driver_call.h"
#include "dm/driver_load.h"
#include "dm/env.h"
#include "dm/functions.h"
#include "dm/handle.h"

struct connection_rec;
struct param_binding;
struct param_saves;

enum stmt_state : int32_t {
  st_allocated = 0,
  st_prepared = 1,
  st_executed_info = 2,  // executed with a warning; whether there is a result set is not known yet
  st_executed = 3,
  st_cursor_open = 4,
  st_fetched = 5,
  st_ext_fetched = 6,
  st_need_data = 7,
  st_must_put = 8,
  st_can_put = 9,
  st_count = 10,
};

inline bool stmt_in_need_data(int32_t state) { return state >= st_need_data && state <= st_can_put; }

enum stmt_cursor_state : int32_t {
  cur_none = 0,
  cur_named = 1,
  cur_open = 2,
  cur_fetched = 3,
  cur_ext_fetched = 4,
};

struct statement_rec {
  static constexpr int32_t tag = SQL_HANDLE_STMT;
  handle_head head;
  statement_rec* next;            // connection_rec.statements, newest first
  connection_rec* conn;
  SQLHSTMT driver_hstmt;
  int32_t state;                  // stmt_state
  int32_t cursor_state;           // stmt_cursor_state
  int32_t prepared;               // can be executed again
  int32_t async_fn;               // plain dm_func_index of the call still executing; 0 none
  int32_t need_data_fn;           // dmf_SQLExecute, dmf_SQLExecDirect, dmf_SQLSetPos or dmf_SQLBulkOperations
  int32_t call_in_progress;       // busy mark
  uint32_t rowset_size;           // SQL_ROWSET_SIZE: the rowset of SQLExtendedFetch
  uint32_t bind_type;             // 0 column-wise, else the row size of bound columns
  descriptor_rec* implicit_desc[desc_slots];
  descriptor_rec* explicit_desc[desc_slots];
  uint32_t row_array_size;        // SQL_ATTR_ROW_ARRAY_SIZE: the rowset of SQLFetch, SQLFetchScroll
  SQLPOINTER fetch_bookmark_ptr;  // emulated SQL_ATTR_FETCH_BOOKMARK_PTR
  SQLPOINTER params_processed_ptr;
  uint32_t paramset_size;
  SQLUSMALLINT* row_status_ptr;   // SQL_ATTR_ROW_STATUS_PTR; handed to an ODBC 2 driver's SQLExtendedFetch
  SQLULEN* rows_fetched_ptr;      // SQL_ATTR_ROWS_FETCHED_PTR; likewise
  uint16_t row_status_owned;      // row_status_ptr is the manager's and goes with the statement
  int16_t diag_cursor;
  conv_var conv_vars[conv_var_slots];
  int32_t conv_vars_used;
  wide_binding* wide_bindings;
  param_binding* param_bindings;  // index = parameter number - 1
  uint16_t param_bindings_cap;

  // Kept for the conversions, apart from the fields above:
  uint32_t row_status_cap;        // rows the manager's own row_status_ptr holds
  uint32_t param_bind_type;       // stride of parameter arrays, apart from the columns' bind_type
  SQLLEN* row_bind_offset_ptr;    // SQL_ATTR_ROW_BIND_OFFSET_PTR, added to bound addresses when widening
  // What the last successful fetch said about its rowset, so that widening
  // touches only rows the driver wrote: a row count (-1 when unknown, then
  // rowset_size rows) and the row-status array it filled, if known. Every
  // fetch sets the count from the rowset it asked for (rowset_size for
  // SQLExtendedFetch, row_array_size for SQLFetch and SQLFetchScroll).
  int64_t fetched_rows;
  const SQLUSMALLINT* fetched_status;
  // SQLGetData in pieces of a wide value from an 8-bit driver: the bytes of a
  // character the driver split at the end of the last piece, which begin the
  // next piece of the same column read as the same C type.
  SQLUSMALLINT getdata_carry_column;  // 0: nothing carried
  SQLSMALLINT getdata_carry_type;
  uint8_t getdata_carry_len;
  char getdata_carry[8];

  // Statement attributes kept for the conversions and the fetch bridges:
  SQLLEN* param_bind_offset_ptr;  // SQL_ATTR_PARAM_BIND_OFFSET_PTR, added to bound parameter addresses
  // SQLCancel workers running beside the busy mark (under the global mutex);
  // a drop that meets one leaves the release to the last of them.
  uint16_t calls_beside;
  uint16_t drop_deferred;
  // Parameters (params.h): what an execution saved of the wide values it
  // narrowed for an 8-bit driver; and, while the driver takes a value at
  // execution that the application sends it as wide text, that its pieces are
  // narrowed, with the bytes of a wide character the last piece split.
  param_saves* param_saved;
  uint8_t put_data_narrows;
  uint8_t put_data_carry_len;
  char put_data_carry[sizeof(SQLWCHAR)];
  // Set (atomically) when the ARD changed through a descriptor call while the
  // statement was in a call of its own: its wide bindings go at the next fetch.
  uint16_t ard_changed;
  // The state a bulk operation that needed data returns to when it ends.
  int32_t need_data_from;
};

// Whether a call of its own runs on one of the statement's implicit
// descriptors, and the busy mark that claims them all (0 gives them back):
// a drop or a disconnect that releases the global mutex claims them, checked
// and claimed in one step under the mutex, so that a call begun on one
// meanwhile is refused instead of running on a record about to be freed.
inline bool stmt_implicit_descs_busy(const statement_rec* s) {
  for (const descriptor_rec* d : s->implicit_desc)
    if (d != nullptr && dm_busy(d) != 0) return true;
  return false;
}
inline void stmt_mark_implicit_descs(statement_rec* s, int mark) {
  for (descriptor_rec* d : s->implicit_desc)
    if (d != nullptr) dm_set_busy(d, mark);
}

// The fields the state machine reads and writes, apart from the record.
struct stmt_machine {
  int32_t state;
  int32_t cursor_state;
  int32_t prepared;
  int32_t async_fn;
  int32_t need_data_fn;
  int32_t need_data_from = 0;  // for a bulk operation's need-data cycle
};
// The record's fields as the machine reads them.
inline stmt_machine stmt_machine_of(const statement_rec* s) {
  return {s->state, s->cursor_state, s->prepared, s->async_fn, s->need_data_fn, s->need_data_from};
}

// How a function treats a pending asynchronous call.
enum stmt_async_rule : uint8_t {
  async_resumes,  // its own pending call skips the state checks; another's is refused
  async_refuses,  // any pending call is refused
  async_ignores,  // it does not look at the marker
};

// How a function treats one state when no call of its own is pending.
enum stmt_gate : uint8_t {
  gate_ok,
  gate_seq,                  // S1010
  gate_cursor,               // 24000: a cursor is positioned (or none is, for SQLGetData)
  gate_open_first,           // run the cursor-open step first, then go on
  gate_if_prepared,          // ok when prepared, else S1010
  gate_cursor_if_prepared,   // 24000 when prepared, else S1010
};

// What the check answers a worker.
enum stmt_admit : uint8_t {
  admit_fresh,    // go on; no call of this function was pending
  admit_resumed,  // go on; the driver is asked to continue the pending call
  admit_refused,  // a diagnostic was queued; return SQL_ERROR
};

extern "C" {

// The gate of function fn (plain index) in state s; gate_ok for functions
// that check no state.
stmt_gate _veltodm_stmt_gate(int fn, int32_t s);
stmt_async_rule _veltodm_stmt_async_rule(int fn);

// The common opening of a statement worker: the asynchronous marker, then the
// state table of fn. Queues S1010 or 24000 on a refusal. A gate_open_first
// state runs the cursor-open step before admitting the call.
stmt_admit _veltodm_stmt_admit(statement_rec* stmt, int fn);

// After the driver answered rc: when fn's own call was pending, either it
// completes (the marker is cleared, and true: apply the transitions) or it is
// still running or gave an answer that does not end it (false: return rc as is).
bool _veltodm_stmt_completes(statement_rec* stmt, int fn, stmt_admit admitted, SQLRETURN rc);

// Applies _veltodm_stmt_next to the record, running the cursor-open step when
// the table says so.
void _veltodm_stmt_move(statement_rec* stmt, int fn, SQLRETURN rc);
// The usual end of a worker: the transitions of rc, unless fn's pending call
// is still running.
void _veltodm_stmt_settle(statement_rec* stmt, int fn, stmt_admit admitted, SQLRETURN rc);

// The cursor-open step after an execution: executed without a result set, or
// cursor open, by the driver's column count.
void _veltodm_do_cursoropen(statement_rec* stmt);

// Keeps the manager's own row-status array at least rows entries long, so that
// an ODBC 2 driver's rowset always fits it. False without memory (the old
// array stays). Does nothing while the array is the application's.
bool _veltodm_stmt_cover_rowset(statement_rec* stmt, SQLULEN rows);

// After a call that ran beside the busy mark left the statement (under the
// global mutex): carries out a drop that waited for it.
void _veltodm_stmt_end_call_beside(statement_rec* stmt);

// The rowset of a driver's SQLFetch, SQLFetchScroll or fetch by bookmark: rows
// of the row array size, as many as the driver said it fetched when the
// application let it say, with the statuses it wrote into the application's
// array. Set for the widening that follows.
void _veltodm_note_odbc3_rowset(statement_rec* stmt);
// After a fetch: widens the wide-bound columns in place when the driver
// answered rc with success; a value cut to fit its buffer turns a success into
// a warning with 01004.
SQLRETURN _veltodm_widen_fetched(statement_rec* stmt, SQLRETURN rc);

// The row-status array the application named (null: none), in place of the
// manager's own, which goes.
void _veltodm_stmt_use_row_status(statement_rec* stmt, SQLPOINTER status);

// Destructor (the caller holds the global mutex), the SQLFreeStmt worker.
SQLRETURN _veltodm_dropstmt(statement_rec* stmt);
SQLRETURN SQLFreeStmt_Internal(statement_rec* stmt, SQLUSMALLINT option);

// The date/time type codes of ODBC 3 (91-93) for version 3, of ODBC 2 (9-11)
// for any other; every other type unchanged. Inline: SQLGetData maps its C
// type on every call.
inline SQLSMALLINT _veltodm_map_sql_type(SQLSMALLINT type, int odbc_version) {
  // Both sets run date, time, timestamp in a row: two range tests tell the
  // common types, and the version is read only for a date/time type.
  static_assert(SQL_TIME == SQL_DATE + 1 && SQL_TIMESTAMP == SQL_DATE + 2);
  static_assert(SQL_TYPE_TIME == SQL_TYPE_DATE + 1 && SQL_TYPE_TIMESTAMP == SQL_TYPE_DATE + 2);
  int offset;
  if (type >= SQL_DATE && type <= SQL_TIMESTAMP) offset = type - SQL_DATE;
  else if (type >= SQL_TYPE_DATE && type <= SQL_TYPE_TIMESTAMP) offset = type - SQL_TYPE_DATE;
  else return type;
  return static_cast<SQLSMALLINT>((odbc_version == odbc_v3 ? SQL_TYPE_DATE : SQL_DATE) + offset);
}
// C and SQL date/time types share their numbers.
inline SQLSMALLINT _veltodm_map_c_type(SQLSMALLINT type, int odbc_version) {
  return _veltodm_map_sql_type(type, odbc_version);
}

// Workers, called by their entry points and, some of them, by the pool probe.
// Text arguments come as SQLPOINTER in the caller's kind; lengths count the
// caller's units.
SQLRETURN _veltodm_NumResultCols(statement_rec* stmt, SQLSMALLINT* count);
SQLRETURN SQLRowCount_Internal(statement_rec* stmt, SQLLEN* row_count);
SQLRETURN SQLDescribeCol_Internal(statement_rec* stmt, SQLUSMALLINT column, SQLPOINTER name, SQLSMALLINT buffer_length,
                                  SQLSMALLINT* name_length, SQLSMALLINT* data_type, SQLULEN* column_size,
                                  SQLSMALLINT* decimal_digits, SQLSMALLINT* nullable, char_kind kind);
SQLRETURN SQLColAttributes_Internal(statement_rec* stmt, SQLUSMALLINT column, SQLUSMALLINT type, SQLPOINTER text,
                                    SQLSMALLINT buffer_length, SQLSMALLINT* text_length, SQLLEN* value, char_kind kind);
SQLRETURN SQLColAttribute_Internal(statement_rec* stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                   SQLSMALLINT buffer_length, SQLSMALLINT* text_length, SQLLEN* value, char_kind kind);
SQLRETURN SQLPrepare_Internal(statement_rec* stmt, SQLPOINTER text, SQLINTEGER length, char_kind kind);
SQLRETURN SQLSetCursorName_Internal(statement_rec* stmt, SQLPOINTER name, SQLSMALLINT length, char_kind kind);
SQLRETURN SQLGetCursorName_Internal(statement_rec* stmt, SQLPOINTER buffer, SQLSMALLINT buffer_length,
                                    SQLSMALLINT* name_length, char_kind kind);
SQLRETURN SQLExecute_Internal(statement_rec* stmt);
SQLRETURN SQLExecDirect_Internal(statement_rec* stmt, SQLPOINTER text, SQLINTEGER length, char_kind kind);
SQLRETURN SQLFetch_Internal(statement_rec* stmt);
SQLRETURN _veltodm_ExtendedFetch(statement_rec* stmt, SQLUSMALLINT fetch_type, SQLLEN row, SQLULEN* row_count_ptr,
                                 SQLUSMALLINT* row_status_ptr);
SQLRETURN SQLFetchScroll_Internal(statement_rec* stmt, SQLSMALLINT orientation, SQLLEN offset);
SQLRETURN SQLGetData_Internal(statement_rec* stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER data,
                              SQLLEN buffer_length, SQLLEN* indicator);
SQLRETURN SQLMoreResults_Internal(statement_rec* stmt);
SQLRETURN SQLCloseCursor_Internal(statement_rec* stmt);
SQLRETURN SQLSetStmtOption_Internal(statement_rec* stmt, SQLUSMALLINT option, SQLULEN value);
SQLRETURN SQLGetStmtOption_Internal(statement_rec* stmt, SQLUSMALLINT option, SQLPOINTER value);
SQLRETURN SQLSetStmtAttr_Internal(statement_rec* stmt, SQLINTEGER attribute, SQLPOINTER value,
                                  SQLINTEGER string_length, char_kind kind);
SQLRETURN SQLGetStmtAttr_Internal(statement_rec* stmt, SQLINTEGER attribute, SQLPOINTER value,
                                  SQLINTEGER buffer_length, SQLINTEGER* string_length, char_kind kind);
SQLRETURN SQLSetScrollOptions_Internal(statement_rec* stmt, SQLUSMALLINT concurrency, SQLLEN keyset,
                                       SQLUSMALLINT rowset);
SQLRETURN SQLCancel_Internal(statement_rec* stmt, int call_running);
SQLRETURN _veltodm_SetPos(statement_rec* stmt, SQLUSMALLINT row, SQLUSMALLINT operation, SQLUSMALLINT lock);
SQLRETURN SQLBulkOperations_Internal(statement_rec* stmt, SQLSMALLINT operation);

// The C types SQLGetData, SQLBindCol and SQLBindParameter accept.
bool _veltodm_valid_c_type(SQLSMALLINT c_type);

}  // extern "C"

// The pure rules of the state machine, of C++ linkage since they pass
// stmt_machine around. The transition of the summary state table: what function fn's driver answer
// rc makes of the statement. Pure; cursor_open_step tells the caller to run the
// cursor-open step on the result.
stmt_machine _veltodm_stmt_next(int fn, const stmt_machine& now, SQLRETURN rc, bool* cursor_open_step);
// What the end of a transaction makes of a statement, given the driver's
// cursor commit and rollback behaviours. Pure.
stmt_machine _veltodm_stmt_after_transaction(const stmt_machine& now, SQLSMALLINT commit_behavior,
                                             SQLSMALLINT rollback_behavior);

// The admission, completion and move above, answered inline where the answer
// is plain, so that the calls an application makes once a row (SQLFetch,
// SQLGetData) and the one-argument workers skip the general rules; every other
// case goes to them unchanged.
//
// Bit s of entry fn: fn's gate in state s is gate_ok (state.cpp reads it from
// the table itself).
extern const std::array<uint16_t, dmf_end> stmt_open_states;

// With no call pending, a state whose gate is gate_ok admits a fresh call and
// changes nothing: what _veltodm_stmt_admit answers there.
inline stmt_admit stmt_admit_call(statement_rec* s, dm_func_index fn) {
  const auto state = static_cast<uint32_t>(s->state);
  if (s->async_fn == 0 && state < st_count && ((stmt_open_states[fn] >> state) & 1u) != 0) return admit_fresh;
  return _veltodm_stmt_admit(s, fn);
}

// Only a resumed call can be still running or end its pending mark.
inline bool stmt_completes_call(statement_rec* s, dm_func_index fn, stmt_admit admitted, SQLRETURN rc) {
  return admitted != admit_resumed || _veltodm_stmt_completes(s, fn, admitted, rc);
}

// Whether _veltodm_stmt_next leaves the machine as it is (no field changed, no
// cursor-open step) for answer rc of fn from this state and cursor state,
// whatever the other fields: SQLGetData moves the statement only when left
// executing; a fetch that finds its row from a fetched cursor stays where it
// was. False where that is not plain. state_machine_test holds it against
// _veltodm_stmt_next over every machine.
inline bool stmt_answer_moves_nothing(int fn, int32_t state, int32_t cursor_state, SQLRETURN rc) {
  switch (fn) {
    case dmf_SQLGetData: return rc != SQL_STILL_EXECUTING;
    case dmf_SQLFetch: return rc_succeeded(rc) && state == st_fetched && cursor_state == cur_fetched;
    default: return false;
  }
}

inline void stmt_move_call(statement_rec* s, dm_func_index fn, SQLRETURN rc) {
  if (!stmt_answer_moves_nothing(fn, s->state, s->cursor_state, rc)) _veltodm_stmt_move(s, fn, rc);
}

inline void stmt_settle_call(statement_rec* s, dm_func_index fn, stmt_admit admitted, SQLRETURN rc) {
  if (stmt_completes_call(s, fn, admitted, rc)) stmt_move_call(s, fn, rc);
}

// The start of every fetch: nothing known yet of the rowset it brings, and no
// bytes of an earlier row's value carried for SQLGetData.
inline void stmt_start_fetch(statement_rec* s) {
  s->fetched_rows = -1;
  s->fetched_status = nullptr;
  s->getdata_carry_column = 0;
}

// What the statement's connection settled: the application's and the driver's
// ODBC versions, and whether the caller's text is of another kind than the
// driver's.
inline int stmt_app_version(const statement_rec* s) { return s->conn->env->odbc_version; }
inline int stmt_driver_version(const statement_rec* s) { return s->conn->driver_env->driver_odbc_version; }
inline bool stmt_unicode_driver(const statement_rec* s) { return s->conn->driver_env->unicode_driver != 0; }
inline bool stmt_kinds_differ(const statement_rec* s, char_kind kind) {
  return stmt_unicode_driver(s) != (kind == char_kind_wide);
}

// Calls entry e with the driver's statement handle first, under the driver
// bracket, with the result in the statement's last_rc; a missing entry queues
// IM001.
template <typename Sig, typename... Args>
SQLRETURN stmt_call(statement_rec* s, driver_entry e, Args&&... args) {
  return call_driver<Sig>(s->conn, &s->head, e, {}, s->driver_hstmt, static_cast<Args&&>(args)...);
}

// A call refused with `code` queued on the statement.
inline SQLRETURN stmt_refuse(statement_rec* s, sqlstate_id code) {
  dm_push_diag(&s->head, code);
  return SQL_ERROR;
}

// A worker whose driver lacks the entry it needs: IM001, with the conversion
// slots released and nothing else changed.
inline SQLRETURN stmt_no_entry(statement_rec* s) {
  _veltodm_FreeStmtVars(s);
  return stmt_refuse(s, ss_IM001);
}

// The whole worker of a function whose only argument is the statement:
// admitted by the state table, called, and the statement moved by the result.
template <typename Sig>
SQLRETURN stmt_run(statement_rec* s, dm_func_index fn) {
  const stmt_admit admitted = stmt_admit_call(s, fn);
  if (admitted == admit_refused) return SQL_ERROR;
  driver_entry e = driver_entry_for(s->conn, fn);
  if (!e) return stmt_no_entry(s);
  SQLRETURN rc = stmt_call<Sig>(s, e);
  stmt_settle_call(s, fn, admitted, rc);
  return rc;
}

// Input text in the driver's kind. When the kinds differ the text is
// converted whole into conversion slot `slot` and *len becomes SQL_NTS; a text
// that cannot be converted whole is refused (S1000 when a character has no
// form in the driver's kind, HY001 without memory) and null comes back.
SQLPOINTER _veltodm_stmt_text_in(statement_rec* s, int slot, SQLPOINTER text, SQLINTEGER* len, char_kind kind);

// Text answers from a driver of the other kind (text_out.cpp). The driver's
// side of a caller's buffer `to` of `capacity` of the caller's characters:
// *room gets the room the driver is given, in its units (bytes for an 8-bit
// driver, enough for every character the caller can hold, dm/text_across.h;
// for a Unicode driver as many characters, in bytes where the function counts
// wide lengths in bytes), and *scratch a buffer for that room and a
// terminator, ready to read as a terminated text whatever the driver leaves
// in it: conversion slot 0 of the statement, or, where `own`, a buffer of its
// own that the caller frees. A caller that asks for the length alone (`to`
// null), or whose buffer holds no character, leaves the driver without a
// buffer too (*scratch null). False, with HY001 queued, without memory.
bool _veltodm_stmt_text_scratch(statement_rec* s, const void* to, SQLSMALLINT capacity, char_kind kind,
                                bool wide_length_in_bytes, bool own, SQLSMALLINT* room, void** scratch);
// Copies the driver's answer rc out to the caller, capacity in the caller's
// characters; `from` is null when the driver was given no buffer. *length
// holds the driver's count on entry and the caller's on return: a text that
// went over whole reports its own length in the caller's units (wide ones in
// characters, or in bytes where the function counts wide lengths in bytes);
// one the driver cut keeps the driver's count, turned into bytes for such
// functions. A wide caller's buffer that cannot take a text the driver gave
// whole, and a buffer without room for a character, queue 01004 and give
// SQL_SUCCESS_WITH_INFO; an 8-bit text the driver gave whole whose 8-bit form
// does not fit reports that form's full length, so that the caller can see
// the cut. Returns what the caller is answered.
SQLRETURN _veltodm_stmt_text_out(statement_rec* s, const void* from, SQLPOINTER to, SQLSMALLINT capacity,
                                 char_kind kind, SQLSMALLINT* length, bool wide_length_in_bytes, SQLRETURN rc);
