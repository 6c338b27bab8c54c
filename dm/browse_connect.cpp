/*
 * Runs one step of a browse connect for callers of either character kind. The connection's state
 * picks the path: an allocated connection first parses the string and loads a driver, while one
 * waiting for more data goes straight to the driver already loaded. Each step then passes the text
 * on in the driver's own kind, copies the answer back in the caller's, and uses the return code to
 * choose the state from which the next call starts.
 */
#include "browse_connect.h"

#include <string>

#include "connect.h"
#include "connection.h"
#include "connstr.h"
#include "diag.h"
#include "driver_call.h"
#include "driver_connect.h"
#include "driver_load.h"
#include "frame.h"
#include "pool.h"
#include "text_bridge.h"

namespace {

using velto::is_wide;
using velto::kind_of;

template <class D>
using browse_fn = SQLRETURN(SQLHDBC, D*, SQLSMALLINT, D*, SQLSMALLINT, SQLSMALLINT*);

SQLRETURN refuse(connection_rec* conn, sqlstate_id state) {
  dm_push_diag(&conn->head, state);
  return SQL_ERROR;
}

// The first step: the driver the string names is loaded. The string itself
// goes to the driver with the call.
template <class C>
SQLRETURN load_driver(connection_rec* conn, const C* in, SQLSMALLINT in_len) {
  config_image* parsed = nullptr;
  if (_veltodm_cfg_init_str(&parsed, in, in_len, is_wide<C>) != 0) return refuse(conn, ss_HY001);
  owned_image image(parsed);
  const char* driver = connstr_value(image.get(), "DRIVER");
  const char* dsn = connstr_value(image.get(), "DSN");
  // A keyword for which connstr_value returns null is passed as empty text: with a DSN of sales
  // and no DRIVER, the arguments are "sales" and "".
  SQLRETURN loaded = load_named_driver(conn, dsn != nullptr ? dsn : "", driver != nullptr ? driver : "", kind_of<C>);
  if (!rc_succeeded(loaded)) return loaded;
  // The steps of a browse leave no key a later request could be matched
  // against: the connection is never parked, and no key of an earlier
  // connect stays with it.
  conn->cp_timeout = 0;
  pool_set_keys(conn, nullptr, nullptr, nullptr, nullptr);
  return loaded;
}

// C is the caller's character type and D the driver's; text converts between them in both
// directions.
template <class C, class D>
SQLRETURN browse_driver(connection_rec* conn, const C* in, SQLSMALLINT in_len, C* out, SQLSMALLINT out_max,
                        SQLSMALLINT* out_len) {
  velto::driver_text<C, D, SQLSMALLINT> text;
  text.prepare(in, in_len, out, size_t(out_max));
  SQLRETURN rc = connect_call_driver<browse_fn<D>>(conn, dmf_SQLBrowseConnect, const_cast<D*>(text.in), text.in_len,
                                                    text.answer_buffer(out), text.told, out_len);
  // copy_back stands before the test for SQL_SUCCESS so that the answer also reaches the caller
  // with SQL_NEED_DATA or SQL_SUCCESS_WITH_INFO. Only a plain success is turned into a warning.
  if ((rc_succeeded(rc) || rc == SQL_NEED_DATA) && text.copy_back(out, out_max, rc, out_len) && rc == SQL_SUCCESS) {
    dm_push_diag(&conn->head, ss_01004);
    return SQL_SUCCESS_WITH_INFO;
  }
  return rc;
}

template <class C>
SQLRETURN browse(connection_rec* conn, const C* in, SQLSMALLINT in_len, C* out, SQLSMALLINT out_max,
                 SQLSMALLINT* out_len) {
  if ((in_len < 0 && in_len != SQL_NTS) || out_max < 0) return refuse(conn, ss_S1090);
  // Stays SQL_SUCCESS on a continuing step, which loads nothing.
  SQLRETURN loaded = SQL_SUCCESS;
  switch (conn->state) {
    case conn_allocated:
      loaded = load_driver(conn, in, in_len);
      if (!rc_succeeded(loaded)) return loaded;
      break;
    case conn_need_data:
      break;
    default:
      return refuse(conn, ss_08002);
  }
  // The driver's kind is read only here because a first step has no driver until load_driver
  // succeeds.
  SQLRETURN rc = conn->driver_env->unicode_driver == 1
                     ? browse_driver<C, SQLWCHAR>(conn, in, in_len, out, out_max, out_len)
                     : browse_driver<C, SQLCHAR>(conn, in, in_len, out, out_max, out_len);
  // SQL_NEED_DATA makes the next call skip the load, while SQL_ERROR ends the browse, so the next
  // call parses its string and loads a driver again.
  switch (rc) {
    case SQL_SUCCESS:
    case SQL_SUCCESS_WITH_INFO:
      return connect_established(conn, rc, loaded, kind_of<C>);
    case SQL_NEED_DATA:
      conn->state = conn_need_data;
      break;
    case SQL_ERROR:
      conn->state = conn_allocated;
      break;
  }
  return rc;
}

}  // namespace

extern "C" SQLRETURN SQLBrowseConnect_Internal(connection_rec* conn, SQLPOINTER in, SQLSMALLINT in_len,
                                               SQLPOINTER out, SQLSMALLINT out_max, SQLSMALLINT* out_len,
                                               char_kind kind) {
  // The casts rely on kind matching what both pointers really point to.
  if (kind == char_kind_wide)
    return browse(conn, static_cast<const SQLWCHAR*>(in), in_len, static_cast<SQLWCHAR*>(out), out_max, out_len);
  return browse(conn, static_cast<const SQLCHAR*>(in), in_len, static_cast<SQLCHAR*>(out), out_max, out_len);
}

VELTO_TEXT_ENTRIES(SQLBrowseConnect,
                   (SQLHDBC hdbc, velto_char* in, SQLSMALLINT in_len, velto_char* out, SQLSMALLINT out_max,
                    SQLSMALLINT* out_len),
                   (hdbc, in, in_len, out, out_max, out_len),
                   dm_held_frame<connection_rec>(hdbc, velto_trace, [&](connection_rec* conn) {
                     return SQLBrowseConnect_Internal(conn, in, in_len, out, out_max, out_len, velto_kind);
                   }))
