/*
 * Creates and frees connection records and brings a newly loaded driver up to the options chosen
 * before it was there. A new record is linked into its environment's list with default option
 * values; later settings collect in the record and in a list of driver options.
 * _veltodm_dbcdelayset replays the record's settings through _veltodm_SetConnectOption_init and
 * then asks for the cursor behaviours, or leaves them to _veltodm_cursor_behaviors_settle. Freeing
 * empties the record and marks it with a zero handle type, and the memory itself goes in a
 * separate last step.
 */
#include "connection.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include <sqlext.h>

#include "diag.h"
#include "driver_call.h"
#include "driver_load.h"
#include "env.h"
#include "frame.h"
#include "stmt/connection_hooks.h"
#include "text_across.h"

namespace {

// The driver-specific option numbers at and above which options are stored
// before a driver is loaded, and whose refusal never fails a connect.
constexpr SQLUSMALLINT first_driver_option = 1000;

using set_option_fn = SQLRETURN(SQLHDBC, SQLUSMALLINT, SQLULEN);
using set_attr_fn = SQLRETURN(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER);
using get_info_fn = SQLRETURN(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);

// Option values the manager converts between character kinds: the standard
// text options and the driver options it stores as text.
bool converts_as_text(SQLUSMALLINT option) {
  return option == SQL_OPT_TRACEFILE || option == SQL_TRANSLATE_DLL || option == SQL_CURRENT_QUALIFIER ||
         is_text_connect_option(option);
}

void release_option_value(drvopt_rec* opt) {
  // The value field holds either a number or the address of a heap copy, and only the option
  // number tells which. Freeing a number would corrupt the heap.
  if (is_text_connect_option(opt->option)) std::free(reinterpret_cast<void*>(opt->value));
}

void unlink_connection(connection_rec* conn) {
  // Walking the links rather than the records lets the head and a middle record be removed by the
  // same assignment.
  for (connection_rec** link = &conn->env->connections; *link != nullptr; link = &(*link)->next) {
    if (*link == conn) {
      *link = conn->next;
      return;
    }
  }
}

// Queries one cursor behaviour. The answer lands in a zeroed local, not in the
// record, so a driver that writes more than the two bytes it was given
// cannot spill into the fields beside it.
SQLRETURN query_behavior(connection_rec* conn, SQLUSMALLINT info_type, SQLSMALLINT* field) {
  SQLUSMALLINT answer[4] = {};
  SQLRETURN rc = _veltodm_getInfo_init(conn, info_type, answer, 2, nullptr);
  // On failure the field keeps its earlier value.
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) *field = static_cast<SQLSMALLINT>(answer[0]);
  return rc;
}

SQLRETURN query_behaviors(connection_rec* conn) {
  // Cleared before the driver is asked, so a query that fails is not repeated by
  // _veltodm_cursor_behaviors_settle.
  conn->cursor_behavior_pending = 0;
  // The bitwise OR runs both queries even if one fails, and merges the codes: 0 and 1 give 1, and
  // -1 with anything stays -1.
  return query_behavior(conn, SQL_CURSOR_COMMIT_BEHAVIOR, &conn->cursor_commit_behavior) |
         query_behavior(conn, SQL_CURSOR_ROLLBACK_BEHAVIOR, &conn->cursor_rollback_behavior);
}

// Gives the record's memory back once its worker released it.
void release_connection_record(connection_rec* conn, SQLRETURN rc) {
  // A refused free leaves the handle type set, so the record and its diagnostics stay usable for
  // the application.
  if (rc != SQL_SUCCESS || conn->head.handle_type != 0) return;
  _veltodm_freesqlerrlist(conn->head.diag_list);
  delete conn;
}

}  // namespace

void* copy_option_text(const void* text, char_kind kind) {
  if (kind == char_kind_wide) {
    auto* wide = static_cast<const SQLWCHAR*>(text);
    // The terminator is counted in: "ab" takes three units. Both kinds of copy come from malloc,
    // so the caller releases either with free. The text must not be null.
    size_t bytes = (std::wcslen(wide) + 1) * sizeof(SQLWCHAR);
    void* copy = std::malloc(bytes);
    if (copy != nullptr) std::memcpy(copy, wide, bytes);
    return copy;
  }
  return strdup(static_cast<const char*>(text));
}

bool is_text_connect_option(SQLUSMALLINT option) {
  // This list decides both what _veltodm_drvopt_store copies and what release_option_value frees,
  // so the two stay in step as long as both ask here.
  return option == 1051 || option == 1207 || option == 1212 || option == 1214 || option == 1254;
}

extern "C" SQLRETURN SQLAllocConnect_Internal(app_env_rec* env, SQLHDBC* out) {
  if (out == nullptr) {
    dm_push_diag(&env->head, ss_S1009);
    return SQL_ERROR;
  }
  auto* conn = new (std::nothrow) connection_rec{};
  if (conn == nullptr) {
    *out = nullptr;
    dm_push_diag(&env->head, ss_S1001);
    return SQL_ERROR;
  }
  conn->head.handle_type = SQL_HANDLE_DBC;
  conn->env = env;
  conn->next = env->connections;
  env->connections = conn;
  // An application that has not declared a version by its first connection is treated as ODBC 2
  // from then on.
  if (env->odbc_version == 0) env->odbc_version = 2;
  conn->state = conn_allocated;
  // The autocommit and isolation defaults must match the tests in _veltodm_dbcdelayset, which
  // sends a driver only values that differ from them.
  conn->autocommit = 1;
  conn->odbc_cursors = 2;
  conn->txn_isolation = 1;
  *out = conn;
  return SQL_SUCCESS;
}

VELTO_ENTRY(SQLAllocConnect, (SQLHENV henv, SQLHDBC* phdbc), (henv, phdbc),
            dm_env_untraced_invalid_frame<app_env_rec>(henv, velto_trace, [&](app_env_rec* env) {
              return SQLAllocConnect_Internal(env, phdbc);
            }))

extern "C" SQLRETURN SQLFreeConnect_Internal(connection_rec* conn) {
  // A connection must be disconnected before it can be freed.
  if (conn->state != conn_allocated) {
    dm_push_diag(&conn->head, ss_S1010);
    return SQL_ERROR;
  }
  // The explicit descriptors go with their connection: left behind they would
  // point at freed memory. Their driver handles went with the driver's
  // connection, so no driver call is made for them.
  if (!_veltodm_conn_release_descs(conn)) {
    dm_push_diag(&conn->head, ss_S1010);
    return SQL_ERROR;
  }
  // Everything that can refuse has been passed by now, so a failed free leaves the connection
  // linked and whole.
  unlink_connection(conn);
  _veltodm_driverunload(conn, 3);
  _veltodm_drvopt_free(conn);
  // A connection that never loaded a driver still owns these.
  for (char** text : {&conn->cp_probe, &conn->cp_dsn, &conn->cp_uid, &conn->cp_pwd, &conn->cp_connstr}) {
    std::free(*text);
    *text = nullptr;
  }
  std::free(conn->current_catalog);
  conn->current_catalog = nullptr;
  // The frame still uses the record after this returns; release_connection_record looks for this
  // zero before deleting it.
  conn->head.handle_type = 0;
  return SQL_SUCCESS;
}

VELTO_ENTRY(SQLFreeConnect, (SQLHDBC hdbc), (hdbc),
            dm_held_frame<connection_rec>(
                hdbc, velto_trace, [](connection_rec* conn) { return SQLFreeConnect_Internal(conn); },
                release_connection_record))

extern "C" SQLRETURN _SQLFreeHandle_DBC(SQLSMALLINT handle_type, SQLHANDLE handle) {
  // Traced under SQLFreeHandle with its two arguments, while the freeing is the same as for
  // SQLFreeConnect.
  auto velto_trace = [&](int leave, SQLRETURN rc) { trace_SQLFreeHandle(leave, rc, handle_type, handle); };
  return dm_held_frame<connection_rec>(
      handle, velto_trace, [](connection_rec* conn) { return SQLFreeConnect_Internal(conn); },
      release_connection_record);
}

extern "C" int _veltodm_drvopt_store(connection_rec* conn, SQLUSMALLINT option, SQLULEN value, char_kind kind) {
  SQLULEN stored = value;
  if (is_text_connect_option(option) && value != 0) {
    // Copied before the list is searched, so a failed copy leaves an earlier value of the option
    // intact.
    void* copy = copy_option_text(reinterpret_cast<const void*>(value), kind);
    if (copy == nullptr) return -1;
    stored = reinterpret_cast<SQLULEN>(copy);
  }
  for (drvopt_rec* opt = conn->drvopt_list; opt != nullptr; opt = opt->next) {
    // A repeated option replaces its value in place, which keeps one entry for each option number.
    if (opt->option == option) {
      release_option_value(opt);
      opt->value = stored;
      opt->char_kind = kind;
      return 0;
    }
  }
  auto* opt = new (std::nothrow) drvopt_rec{option, stored, kind, conn->drvopt_list};
  if (opt == nullptr) {
    // The two differ only when a copy was made above; a plain number must not be freed.
    if (stored != value) std::free(reinterpret_cast<void*>(stored));
    return -1;
  }
  conn->drvopt_list = opt;
  return 0;
}

extern "C" int _veltodm_drvopt_free(connection_rec* conn) {
  // Each entry is unlinked before it is deleted, and the list ends up empty, so a second call does
  // nothing.
  while (drvopt_rec* opt = conn->drvopt_list) {
    conn->drvopt_list = opt->next;
    release_option_value(opt);
    delete opt;
  }
  return 0;
}

extern "C" SQLRETURN _veltodm_SetConnectOption_init(connection_rec* conn, SQLUSMALLINT option, SQLULEN value,
                                                    char_kind kind) {
  bool text = converts_as_text(option);
  void* converted = nullptr;
  if (text && kind != driver_char_kind(conn->driver_env) && value != 0) {
    converted = text_in_other_kind(reinterpret_cast<const void*>(value), SQL_NTS, kind);
    if (converted == nullptr) {
      dm_push_diag(&conn->head, ss_S1001);
      // Failing to convert option 109 fails the connect step, while for 1051 it is only a warning.
      return option < first_driver_option ? SQL_ERROR : SQL_SUCCESS_WITH_INFO;
    }
    value = reinterpret_cast<SQLULEN>(converted);
  }
  // The ODBC 2 function first, whatever the versions.
  SQLRETURN rc;
  if (driver_entry set = driver_entry_for(conn, dmf_SQLSetConnectOption)) {
    rc = driver_invoke<set_option_fn>(conn->driver_env, &conn->head.last_rc, set, conn->driver_hdbc, option, value);
  } else {
    rc = call_driver<set_attr_fn>(conn, &conn->head, driver_entry_for(conn, dmf_SQLSetConnectAttr),
                                  {ss_IM004, SQL_SUCCESS_WITH_INFO}, conn->driver_hdbc, SQLINTEGER(option),
                                  reinterpret_cast<SQLPOINTER>(value), text ? SQL_NTS : 0);
  }
  // Freed only after the driver has returned, since the value points into it; null when nothing
  // was converted.
  std::free(converted);
  // A driver's -1 is returned as it is for option 102 but becomes SQL_SUCCESS_WITH_INFO for 1051.
  if (rc == SQL_SUCCESS || option < first_driver_option) return rc;
  return SQL_SUCCESS_WITH_INFO;
}

extern "C" SQLRETURN _veltodm_getInfo_init(connection_rec* conn, SQLUSMALLINT info_type, SQLPOINTER value,
                                           SQLSMALLINT buffer_length, SQLSMALLINT* length_ptr) {
  // Any other information type is turned away with -1, without a driver call or a diagnostic.
  if (info_type != SQL_CURSOR_COMMIT_BEHAVIOR && info_type != SQL_CURSOR_ROLLBACK_BEHAVIOR) return -1;
  return call_driver<get_info_fn>(conn, &conn->head, driver_entry_for(conn, dmf_SQLGetInfo),
                                  {ss_IM004, SQL_SUCCESS_WITH_INFO}, conn->driver_hdbc, info_type, value,
                                  buffer_length, length_ptr);
}

extern "C" SQLRETURN _veltodm_dbcdelayset(connection_rec* conn, char_kind kind) {
  SQLRETURN r = SQL_SUCCESS;
  auto send = [&](SQLUSMALLINT option, SQLULEN value, char_kind as) {
    // The codes are gathered by OR, so one refusal does not stop the remaining options from being
    // sent.
    r |= _veltodm_SetConnectOption_init(conn, option, value, as);
  };
  if (conn->access_mode != 0) send(SQL_ACCESS_MODE, conn->access_mode, kind);
  if (conn->autocommit != 1) send(SQL_AUTOCOMMIT, conn->autocommit, kind);
  // The catalog goes with the kind it was stored in, which can differ from that of the connecting
  // call.
  if (conn->current_catalog != nullptr)
    send(SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(conn->current_catalog), conn->current_catalog_kind);
  if (conn->packet_size != 0) send(SQL_PACKET_SIZE, conn->packet_size, kind);
  if (conn->quiet_mode != 0) send(SQL_QUIET_MODE, conn->quiet_mode, kind);
  if (conn->txn_isolation != 1) send(SQL_TXN_ISOLATION, conn->txn_isolation, kind);
  // Read as unsigned 16 bits, -1 becomes 65535 and fails the test, while any mix of 0 and 1 stays
  // at most 1 and passes.
  if (static_cast<SQLUSMALLINT>(r) > 1) {
    dm_push_diag(&conn->head, ss_IM006);
    r = SQL_ERROR;
  }
  // When the behaviours are marked pending, the queries are left for
  // _veltodm_cursor_behaviors_settle.
  if (!conn->cursor_behavior_pending) r |= query_behaviors(conn);
  // A merged code may match no single return value, so anything but 0 or 1 is reported as
  // SQL_ERROR.
  return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO ? r : SQL_ERROR;
}

extern "C" void _veltodm_cursor_behaviors_settle(connection_rec* conn) {
  // Later calls do nothing, because query_behaviors clears the mark; its return code is dropped
  // here.
  if (conn->cursor_behavior_pending) query_behaviors(conn);
}
