// Statement parameters: the manager's copy of every binding, and the
// conversion of wide text parameters for a driver without Unicode.
//
// Such a driver is told that a parameter bound as SQL_C_WCHAR is SQL_C_CHAR.
// Before each execution the wide input values are saved in the statement and
// narrowed in place in the application's buffers; when the execution ends the
// input values are put back exactly as they were, and output values the driver
// wrote as 8-bit text are widened in place. An execution that runs on
// (SQL_STILL_EXECUTING) or needs data keeps its values narrowed until it ends.
// Values sent at execution through SQLPutData are narrowed piece by piece.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>

struct statement_rec;

// One bound parameter; param_bindings[number - 1]. An entry never bound is
// zero-filled (number 0).
struct param_binding {
  SQLUSMALLINT number;
  SQLSMALLINT conv_c_type;  // the form the application's buffer holds now: SQL_C_CHAR while narrowed
  SQLSMALLINT c_type;       // as bound, date/time types mapped to the driver's version
  SQLSMALLINT sql_type;     // as the application gave it
  SQLULEN column_size;
  SQLSMALLINT scale;
  SQLPOINTER data;          // the application's value buffer (first row)
  SQLLEN* octet_length_ptr; // the application's length/indicator (first row)
  SQLLEN* indicator_ptr;    // the same pointer
  SQLLEN buffer_length;
  SQLSMALLINT param_type;   // SQL_PARAM_INPUT, SQL_PARAM_INPUT_OUTPUT or SQL_PARAM_OUTPUT
};

inline constexpr int max_param_number = 1024;

// The passes of _SQLExecute_ConvParams.
enum param_pass : int {
  param_narrow = 0,   // before an execution: save and narrow the wide input values
  param_widen = 1,    // after a successful one: widen the outputs, put the inputs back
  param_restore = 2,  // after any other end: put every narrowed value back
};

extern "C" {

// Runs one pass over every bound parameter of an 8-bit driver (nothing for a
// Unicode driver). param_narrow answers 0, or -1 with a diagnostic queued and
// every value already narrowed put back: HY001 without memory, S1000 for a
// character the locale cannot hold, 22001 for 8-bit text longer than the
// wide value it replaces. param_widen answers 1 when an output value had to
// be cut to fit its buffer, else 0; param_restore 0.
int _SQLExecute_ConvParams(statement_rec* stmt, int direction);

// One row of one parameter, for the passes above; same answers.
int _ConvParam(statement_rec* stmt, param_binding* binding, SQLULEN row, int direction);

// Narrows the wide value at `value` in place: its length in bytes at
// *indicator (or SQL_NTS, also for a null indicator), within `room` bytes
// (0 or less: only its own length bounds it). Answers ss_00000, or the
// SQLSTATE the execution is refused with (the value is then partly written).
int _Conv_W2A(void* value, SQLLEN* indicator, SQLLEN room);
// Widens the 8-bit value a driver wrote at `value` in place within
// element_size bytes; 1 when it had to be cut (the indicator keeps the full
// length), else 0.
int _Conv_A2W(void* value, SQLLEN* indicator, SQLLEN element_size);

// The bytes between rows of a column-wise array of the parameter: its buffer
// length, or for a buffer length of 0 or less its column size (in characters
// for wide text); 0 when neither tells.
SQLLEN GetElementSize(const param_binding* binding);

// The end of an execution the driver answered with rc: the widening pass
// after a success (a cut output turns SQL_SUCCESS into SQL_SUCCESS_WITH_INFO
// with 01004), the restoring pass after anything else but SQL_STILL_EXECUTING
// and SQL_NEED_DATA, which keep the values narrowed. Returns the answer for
// the application. Also for SQLParamData and SQLPutData ending an execution's
// need-data cycle, and for a cancel that ends it.
SQLRETURN _veltodm_params_after_execution(statement_rec* stmt, SQLRETURN rc);

// Whether `token`, which the driver's SQLParamData named, is the value of a
// parameter (or, for SQLSetPos, a column) the application bound as wide text
// on an 8-bit driver: its SQLPutData pieces are then narrowed.
bool _veltodm_put_data_narrows(statement_rec* stmt, SQLPOINTER token);

// Releases what the statement saved for its executions. Every execution that
// ends puts its values back; one the statement is dropped in the middle of
// leaves them as the driver last read them, since the application may have
// released its buffers by then.
void _veltodm_release_param_saves(statement_rec* stmt);

}  // extern "C"
