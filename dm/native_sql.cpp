/*
 * Asks the driver for its own form of an SQL text, converting where caller and driver use
 * different character widths. SQLNativeSql_Internal fixes the caller's type C from kind; the
 * one-parameter native_sql checks the arguments and the connection and picks the driver's type D;
 * the two-parameter one converts, calls the driver and brings the answer back. That last step
 * relies on the checks made before it.
 */
#include "native_sql.h"

#include <algorithm>

#include "connection.h"
#include "diag.h"
#include "driver_call.h"
#include "frame.h"
#include "text_bridge.h"

namespace {

template <class D>
using native_sql_fn = SQLRETURN(SQLHDBC, D*, SQLINTEGER, D*, SQLINTEGER, SQLINTEGER*);

// The conversion back takes a 16-bit capacity; a larger one stops at the
// largest that fits rather than wrap to a negative or a small number.
constexpr SQLINTEGER copy_capacity_max = 32767;

SQLRETURN refuse(connection_rec* conn, sqlstate_id state) {
  dm_push_diag(&conn->head, state);
  return SQL_ERROR;
}

template <class C, class D>
SQLRETURN native_sql(connection_rec* conn, const C* in, SQLINTEGER in_len, C* out, SQLINTEGER out_max,
                     SQLINTEGER* out_len) {
  velto::driver_text<C, D, SQLINTEGER> text;
  text.prepare(in, in_len, out, size_t(out_max));
  SQLRETURN rc = call_driver<native_sql_fn<D>>(conn, &conn->head, driver_entry_for(conn, dmf_SQLNativeSql), {},
                                               conn->driver_hdbc, const_cast<D*>(text.in), text.in_len,
                                               text.answer_buffer(out), text.told, out_len);
  // After a failed call nothing is converted back. When copy_back reports a cut, 01004 is pushed
  // and a plain SQL_SUCCESS becomes SQL_SUCCESS_WITH_INFO, so that the application learns of it.
  // An out_max of 40000 is passed as 32767, while 200 goes through unchanged.
  if (rc_succeeded(rc) && text.copy_back(out, SQLSMALLINT(std::min(out_max, copy_capacity_max)), rc, out_len)) {
    dm_push_diag(&conn->head, ss_01004);
    return SQL_SUCCESS_WITH_INFO;
  }
  return rc;
}

template <class C>
SQLRETURN native_sql(connection_rec* conn, const C* in, SQLINTEGER in_len, C* out, SQLINTEGER out_max,
                     SQLINTEGER* out_len) {
  if (in == nullptr) return refuse(conn, ss_S1009);
  // A negative capacity would reach the driver and the size of the buffer
  // the text comes back through.
  if ((in_len < 0 && in_len != SQL_NTS) || out_max < 0) return refuse(conn, ss_S1090);
  // Must come before the next line, which reads through driver_env: a record without a driver
  // session can hold null there.
  if (!conn_is_connected(conn)) return refuse(conn, ss_08003);
  if (conn->driver_env->unicode_driver == 1) return native_sql<C, SQLWCHAR>(conn, in, in_len, out, out_max, out_len);
  return native_sql<C, SQLCHAR>(conn, in, in_len, out, out_max, out_len);
}

}  // namespace

extern "C" SQLRETURN SQLNativeSql_Internal(connection_rec* conn, SQLPOINTER in, SQLINTEGER in_len, SQLPOINTER out,
                                           SQLINTEGER out_max, SQLINTEGER* out_len, char_kind kind) {
  // Only C can be deduced from these calls, not D, so they resolve to the template that checks.
  if (kind == char_kind_wide)
    return native_sql(conn, static_cast<const SQLWCHAR*>(in), in_len, static_cast<SQLWCHAR*>(out), out_max, out_len);
  return native_sql(conn, static_cast<const SQLCHAR*>(in), in_len, static_cast<SQLCHAR*>(out), out_max, out_len);
}

VELTO_TEXT_ENTRIES(SQLNativeSql,
                   (SQLHDBC hdbc, velto_char* in, SQLINTEGER in_len, velto_char* out, SQLINTEGER out_max,
                    SQLINTEGER* out_len),
                   (hdbc, in, in_len, out, out_max, out_len),
                   dm_released_frame<connection_rec>(hdbc, velto_trace, [&](connection_rec* conn) {
                     return SQLNativeSql_Internal(conn, in, in_len, out, out_max, out_len, velto_kind);
                   }))
