// The record behind an SQLHDBC: the link to the environment and the driver,
// the statements and explicit descriptors made on it, the pool bookkeeping,
// the connection state, the standard options the application set (kept so
// that they reach a driver loaded later), the driver's cursor behaviours, and
// the driver-specific options stored before a driver was loaded.
#pragma once

#include <sql.h>

#include <cstdint>

#include "handle.h"

struct app_env_rec;
struct descriptor_rec;
struct driver_env_rec;
struct statement_rec;

enum conn_state : int32_t {
  conn_allocated = 0,       // not connected
  conn_need_data = 1,       // a browse connect waits for more
  conn_connected = 2,       // connected, no statement allocated since
  conn_stmt_allocated = 3,  // connected and a statement was allocated or a transaction ended
};

// A connection option numbered 1000 or more, set before a driver was loaded.
struct drvopt_rec {
  SQLUSMALLINT option;
  SQLULEN value;         // the number, or the address of an owned text copy
  ::char_kind char_kind;  // the kind the text was passed in
  drvopt_rec* next;
};

struct connection_rec {
  static constexpr int32_t tag = SQL_HANDLE_DBC;
  handle_head head;
  connection_rec* next;            // in app_env_rec.connections, or the pool
  app_env_rec* env;
  SQLHDBC driver_hdbc;             // kept across disconnect and reconnect
  driver_env_rec* driver_env;
  statement_rec* statements;       // newest first
  descriptor_rec* descriptors;     // explicit ones, newest first
  connection_rec* cp_pool_entry;
  int32_t cp_in_use;
  int64_t cp_timeout;              // seconds
  int64_t cp_expiry_time;
  int64_t cp_retry_wait;
  char* cp_probe;
  char* cp_dsn;                    // pool keys, owned, UTF-8 for wide callers
  char* cp_uid;
  char* cp_pwd;
  char* cp_connstr;
  conn_state state;
  SQLULEN access_mode;
  SQLULEN autocommit;
  SQLULEN login_timeout;
  SQLULEN odbc_cursors;
  SQLULEN packet_size;
  SQLULEN quiet_mode;
  SQLULEN txn_isolation;
  SQLSMALLINT cursor_commit_behavior;
  SQLSMALLINT cursor_rollback_behavior;
  // Set when the driver's connect warned: the behaviour queries would clear the
  // driver's connect diagnostics, so they wait until first needed.
  int16_t cursor_behavior_pending;
  void* current_catalog;           // owned copy in current_catalog_kind
  char_kind current_catalog_kind;
  int16_t call_in_progress;
  drvopt_rec* drvopt_list;
  int16_t diag_cursor;
  // Set while the driver's disconnect runs with the global mutex released:
  // the statements are dropped when it returns, so no new one may be made.
  int16_t disconnecting;
};

// Connected to a driver, whether or not a statement was allocated since.
inline bool conn_is_connected(const connection_rec* conn) {
  return conn->state == conn_connected || conn->state == conn_stmt_allocated;
}

extern "C" {

SQLRETURN SQLAllocConnect_Internal(app_env_rec* env, SQLHDBC* out);
SQLRETURN SQLFreeConnect_Internal(connection_rec* conn);
// The frame of SQLFreeHandle for a connection: SQLFreeConnect traced as
// SQLFreeHandle.
SQLRETURN _SQLFreeHandle_DBC(SQLSMALLINT handle_type, SQLHANDLE handle);

// 0, or -1 when no memory.
int _veltodm_drvopt_store(connection_rec* conn, SQLUSMALLINT option, SQLULEN value, char_kind kind);
int _veltodm_drvopt_free(connection_rec* conn);

// Gives one option to the loaded driver.
SQLRETURN _veltodm_SetConnectOption_init(connection_rec* conn, SQLUSMALLINT option, SQLULEN value,
                                         char_kind kind);
// Asks the driver for SQL_CURSOR_COMMIT_BEHAVIOR or SQL_CURSOR_ROLLBACK_BEHAVIOR
// only; -1 for any other information type.
SQLRETURN _veltodm_getInfo_init(connection_rec* conn, SQLUSMALLINT info_type, SQLPOINTER value,
                                SQLSMALLINT buffer_length, SQLSMALLINT* length_ptr);
// Replays the standard options after the driver connected.
SQLRETURN _veltodm_dbcdelayset(connection_rec* conn, char_kind kind);
// Reads the driver's cursor commit and rollback behaviours into the record
// when a warning of the connect postponed them; the transaction code calls it
// before it uses them.
void _veltodm_cursor_behaviors_settle(connection_rec* conn);

}  // extern "C"

// True for the driver option numbers whose value is text.
bool is_text_connect_option(SQLUSMALLINT option);
// A malloc'd copy of terminated text in kind (8-bit or wide); null without memory.
void* copy_option_text(const void* text, char_kind kind);
