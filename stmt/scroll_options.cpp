// SQLSetScrollOptions, the ODBC 1 way to choose a cursor's concurrency, keyset
// and rowset in one call: the driver's own function where it still serves,
// else statement attributes, once the driver says its cursor of that kind
// supports the concurrency.
#include "dm/frame.h"
#include "option_calls.h"

namespace {

using SetScrollOptionsFn = SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLLEN, SQLUSMALLINT);
using GetInfoFn = SQLRETURN(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);

struct cursor_kind {
  SQLUSMALLINT info_type;  // the driver's attributes of such cursors
  SQLULEN cursor_type;
};

cursor_kind kind_of(SQLLEN keyset) {
  switch (keyset) {
    case SQL_SCROLL_FORWARD_ONLY: return {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQL_CURSOR_FORWARD_ONLY};
    case SQL_SCROLL_DYNAMIC: return {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, SQL_CURSOR_DYNAMIC};
    case SQL_SCROLL_STATIC: return {SQL_STATIC_CURSOR_ATTRIBUTES2, SQL_CURSOR_STATIC};
    default: return {SQL_KEYSET_CURSOR_ATTRIBUTES2, SQL_CURSOR_KEYSET_DRIVEN};  // driven, or a keyset size
  }
}

// The attribute bit that says a cursor supports the concurrency (1 to 4).
SQLUINTEGER concurrency_bit(SQLUSMALLINT concurrency) { return SQLUINTEGER{1} << (concurrency - 1); }

sqlstate_id argument_refusal(SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowset) {
  if (rowset == 0) return ss_S1107;
  if (keyset > 0 && keyset < SQLLEN{rowset}) return ss_S1107;
  if (keyset < 1 && keyset != SQL_SCROLL_FORWARD_ONLY && keyset != SQL_SCROLL_KEYSET_DRIVEN &&
      keyset != SQL_SCROLL_DYNAMIC && keyset != SQL_SCROLL_STATIC)
    return ss_S1107;
  if (concurrency < SQL_CONCUR_READ_ONLY || concurrency > SQL_CONCUR_VALUES) return ss_S1108;
  return no_refusal;
}

// Emulation with statement attributes. A warning, a substituted cursor type
// for one, does not end it: every attribute is still set, and the warning
// is the answer.
SQLRETURN emulate(statement_rec* s, SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowset) {
  driver_entry set_attr = stmt_plain_entry(s, dmf_SQLSetStmtAttr);
  driver_entry get_info = stmt_plain_entry(s, dmf_SQLGetInfo);
  if (!set_attr || !get_info) return stmt_refuse(s, ss_IM001);
  const cursor_kind kind = kind_of(keyset);
  connection_rec* conn = s->conn;
  SQLUINTEGER bits = 0;
  SQLRETURN answer = driver_invoke<GetInfoFn>(conn->driver_env, &conn->head.last_rc, get_info, conn->driver_hdbc,
                                              kind.info_type, SQLPOINTER(&bits), SQLSMALLINT{0},
                                              static_cast<SQLSMALLINT*>(nullptr));
  if (!rc_succeeded(answer)) return answer;
  if ((bits & concurrency_bit(concurrency)) == 0) return stmt_refuse(s, ss_S1C00);
  struct setting {
    SQLINTEGER attribute;
    SQLULEN value;
  };
  const setting settings[] = {{SQL_ATTR_CURSOR_TYPE, kind.cursor_type},
                              {SQL_ATTR_CONCURRENCY, concurrency},
                              {SQL_ATTR_KEYSET_SIZE, keyset > 0 ? SQLULEN(keyset) : 0},
                              {SQL_ROWSET_SIZE, rowset}};
  for (const setting& one : settings) {
    if (one.attribute == SQL_ATTR_KEYSET_SIZE && keyset <= 0) continue;
    SQLRETURN rc = stmt_call<SetStmtAttrFn>(s, set_attr, one.attribute, reinterpret_cast<SQLPOINTER>(one.value),
                                            SQLINTEGER{0});
    if (!rc_succeeded(rc)) return rc;
    if (rc == SQL_SUCCESS_WITH_INFO) answer = rc;
  }
  return answer;
}

}  // namespace

extern "C" SQLRETURN SQLSetScrollOptions_Internal(statement_rec* stmt, SQLUSMALLINT concurrency, SQLLEN keyset,
                                                 SQLUSMALLINT rowset) {
  if (sqlstate_id code = argument_refusal(concurrency, keyset, rowset); code != no_refusal)
    return stmt_refuse(stmt, code);
  driver_entry own = stmt_plain_entry(stmt, dmf_SQLSetScrollOptions);
  const bool both_odbc3 = stmt_driver_version(stmt) == odbc_v3 && stmt_app_version(stmt) == odbc_v3;
  SQLRETURN rc = own && !both_odbc3 ? stmt_call<SetScrollOptionsFn>(stmt, own, concurrency, keyset, rowset)
                                    : emulate(stmt, concurrency, keyset, rowset);
  // Either way the driver's SQLExtendedFetch now fetches rowsets of that many
  // rows, and the widening after it must cover them.
  if (rc_succeeded(rc)) stmt->rowset_size = rowset;
  return rc;
}

VELTO_ENTRY(SQLSetScrollOptions, (SQLHSTMT hstmt, SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowset),
            (hstmt, concurrency, keyset, rowset),
            dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
              return SQLSetScrollOptions_Internal(s, concurrency, keyset, rowset);
            }))
