/*
 * Ends transactions for both entry points along one path. SQLEndTran_Internal turns its handle
 * type into the pair of handles SQLTransact_Internal takes; that one checks the handle, clears its
 * diagnostics, checks the completion, then calls _veltodm_transact for one connection or
 * transact_all for an environment's list. _veltodm_transact refuses by connection state, calls
 * whichever entry the driver has and, after a success, hands the cursor behaviours to the
 * statement hooks. The global lock must be held throughout.
 */
#include "transact.h"

#include <cassert>

#include "connection.h"
#include "diag.h"
#include "driver_call.h"
#include "env.h"
#include "frame.h"
#include "stmt/connection_hooks.h"

namespace {

using end_tran_fn = SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLSMALLINT);
using transact_fn = SQLRETURN(SQLHENV, SQLHDBC, SQLUSMALLINT);

SQLRETURN refuse(handle_head* on, sqlstate_id code) {
  dm_push_diag(on, code);
  return SQL_ERROR;
}

bool known_completion(SQLUSMALLINT completion) { return completion == SQL_COMMIT || completion == SQL_ROLLBACK; }

// Every connection of the environment is tried, also after one failed; the
// results are combined so that any failure fails the whole call.
SQLRETURN transact_all(app_env_rec* env, SQLUSMALLINT completion) {
  // Combining by OR works because SQL_SUCCESS is 0, SQL_SUCCESS_WITH_INFO is 1 and SQL_ERROR is
  // -1, all bits set: 0 | 1 gives 1, and -1 | 1 stays -1. An environment without connections
  // answers SQL_SUCCESS.
  SQLRETURN combined = SQL_SUCCESS;
  for (connection_rec* conn = env->connections; conn != nullptr; conn = conn->next)
    combined = static_cast<SQLRETURN>(combined | _veltodm_transact(conn, completion));
  return combined;
}

}  // namespace

extern "C" SQLRETURN _veltodm_transact(connection_rec* conn, SQLUSMALLINT completion) {
  assert(dm_global_lock_held());
  switch (conn->state) {
    case conn_allocated:
    case conn_need_data:
      return refuse(&conn->head, ss_08003);
    case conn_connected:
      return SQL_SUCCESS;
    case conn_stmt_allocated:
      break;
  }
  if (_veltodm_conn_statement_pending(conn)) return refuse(&conn->head, ss_S1010);
  // Read now, not after the driver's answer: the query would clear the
  // driver's diagnostics of the commit itself.
  _veltodm_cursor_behaviors_settle(conn);

  driver_entry e = driver_entry_2or3(conn, dmf_SQLTransact, dmf_SQLEndTran);
  if (!e) return refuse(&conn->head, ss_IM001);
  SQLRETURN rc;
  // The entry found decides the arguments: SQLEndTran is told the handle's type, SQLTransact gets
  // a null environment so that only this connection is ended.
  if (e.index == dmf_SQLEndTran) {
    rc = driver_invoke<end_tran_fn>(conn->driver_env, &conn->head.last_rc, e, SQLSMALLINT{SQL_HANDLE_DBC},
                                    SQLHANDLE{conn->driver_hdbc}, static_cast<SQLSMALLINT>(completion));
  } else {
    rc = driver_invoke<transact_fn>(conn->driver_env, &conn->head.last_rc, e, SQLHENV{nullptr}, conn->driver_hdbc,
                                    completion);
  }
  // After a failure the statements stay as they were, since the transaction may still be open.
  if (!rc_succeeded(rc)) return rc;
  conn->state = conn_stmt_allocated;
  _veltodm_conn_transaction_ended(conn, conn->cursor_commit_behavior, conn->cursor_rollback_behavior);
  return rc;
}

extern "C" SQLRETURN SQLTransact_Internal(SQLHENV henv, SQLHDBC hdbc, SQLUSMALLINT completion) {
  // A connection handle wins; henv is then not looked at.
  if (hdbc != nullptr) {
    connection_rec* conn = dm_checked_handle<connection_rec>(hdbc);
    if (conn == nullptr) return SQL_INVALID_HANDLE;
    dm_clear_diags(conn);
    if (!known_completion(completion)) return refuse(&conn->head, ss_S1012);
    return _veltodm_transact(conn, completion);
  }
  app_env_rec* env = dm_env(henv);
  if (env == nullptr) return SQL_INVALID_HANDLE;
  dm_clear_diags(env);
  if (!known_completion(completion)) return refuse(&env->head, ss_S1012);
  SQLRETURN rc = transact_all(env, completion);
  // OR can yield codes ODBC does not define, such as 1 | 100 = 101, so every non-success becomes
  // SQL_ERROR.
  return rc_succeeded(rc) ? rc : SQLRETURN{SQL_ERROR};
}

extern "C" SQLRETURN SQLEndTran_Internal(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT completion) {
  // A negative completion becomes a large value, -1 turning into 65535, which known_completion
  // refuses.
  const auto as_unsigned = static_cast<SQLUSMALLINT>(completion);
  switch (handle_type) {
    case SQL_HANDLE_ENV:
      return SQLTransact_Internal(handle, nullptr, as_unsigned);
    case SQL_HANDLE_DBC:
      return SQLTransact_Internal(nullptr, handle, as_unsigned);
    default:
      return SQL_INVALID_HANDLE;
  }
}

VELTO_ENTRY(SQLTransact, (SQLHENV henv, SQLHDBC hdbc, SQLUSMALLINT completion), (henv, hdbc, completion),
            dm_unchecked_frame(velto_trace, [&] { return SQLTransact_Internal(henv, hdbc, completion); }))

VELTO_ENTRY(SQLEndTran, (SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT completion),
            (handle_type, handle, completion),
            dm_unchecked_frame(velto_trace, [&] { return SQLEndTran_Internal(handle_type, handle, completion); }))
