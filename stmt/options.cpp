// The ODBC 2 statement options, SQLSetStmtOption and SQLGetStmtOption. An ODBC
// 3 driver receives them as statement attributes. The manager keeps what steers
// its own conversions: the rowset of SQLExtendedFetch (option 9), the row array
// size (27) and the stride of row-wise bound columns (5).
#include "dm/frame.h"
#include "option_calls.h"

namespace {

// An option listed here takes its own branch in set_option_refusal, where the statement's state
// decides between S1011, 24000 and acceptance.
bool cursor_option(SQLUSMALLINT option) {
  return option == SQL_CURSOR_TYPE || option == SQL_CONCURRENCY || option == SQL_SIMULATE_CURSOR ||
         option == SQL_USE_BOOKMARKS;
}

// ODBC 3 attribute numbers the ODBC 2 interface does not carry.
bool odbc3_only(SQLINTEGER option) {
  // Tested only where an option call becomes an attribute call; the v2 path passes these numbers
  // on unchecked. The second range ends at SQL_ATTR_ROW_ARRAY_SIZE, so option 27 reaches a driver
  // only through its SQLSetStmtOption.
  return (option >= SQL_ATTR_ENABLE_AUTO_IPD && option <= SQL_ATTR_PARAM_BIND_TYPE) ||
         (option >= SQL_ATTR_PARAM_STATUS_PTR && option <= SQL_ATTR_ROW_ARRAY_SIZE) ||
         (option >= SQL_ATTR_APP_ROW_DESC && option <= SQL_ATTR_METADATA_ID);
}

// The ODBC 2 options whose value is a plain number in 32 bits.
bool plain_number_option(SQLINTEGER option) {
  // Picks the length argument of the attribute calls. A number outside these ranges, such as a
  // driver's own option, is sent as possible text, because its value may be a pointer.
  return (option >= SQL_QUERY_TIMEOUT && option <= SQL_KEYSET_SIZE) ||
         (option >= SQL_SIMULATE_CURSOR && option <= SQL_USE_BOOKMARKS) || option == SQL_ROW_NUMBER;
}

// The sequence check of a setting; "prepared" is the statement's prepared flag.
sqlstate_id set_option_refusal(const statement_rec* s, SQLUSMALLINT option) {
  const bool pending = s->async_fn != 0;
  if (cursor_option(option)) {
    if (pending || stmt_in_need_data(s->state)) return s->prepared ? ss_S1011 : no_refusal;
    if (s->state == st_prepared) return ss_S1011;
    // A range test that relies on the order of the state values: a new state placed between these
    // two would be refused with 24000 as well.
    if (s->state >= st_executed_info && s->state <= st_ext_fetched) return ss_24000;
    return no_refusal;
  }
  if (pending) return s->prepared ? no_refusal : ss_S1010;
  return stmt_in_need_data(s->state) ? ss_S1010 : no_refusal;
}

}  // namespace

driver_entry stmt_option_entry(const statement_rec* s, dm_func_index plain) {
  if (driver_entry e = stmt_plain_entry(s, plain)) return e;
  // Any index but dmf_SQLSetStmtOption ends at the Get name, so pass only the two plain option
  // indexes. The entry may still be empty, and the caller has to test it.
  return stmt_plain_entry(s, plain == dmf_SQLSetStmtOption ? dmf_SQLSetStmtOptionA : dmf_SQLGetStmtOptionA);
}

bool stmt_read_back(statement_rec* s, SQLINTEGER attribute, SQLULEN* value) {
  // A driver that writes only 32 bits leaves the rest zero.
  SQLULEN got = 0;
  driver_entry attr = driver_entry_for(s->conn, dmf_SQLGetStmtAttr);
  driver_entry option = stmt_option_entry(s, dmf_SQLGetStmtOption);
  SQLRETURN rc = SQL_ERROR;
  // An ODBC 3 driver with both functions is asked through the attribute call, an ODBC 2 driver
  // with both through the option call. With neither, rc keeps SQL_ERROR and the answer is false.
  if (attr && (stmt_driver_version(s) == odbc_v3 || !option)) {
    rc = stmt_call<GetStmtAttrFn>(s, attr, attribute, SQLPOINTER(&got), SQLINTEGER{0}, static_cast<SQLINTEGER*>(nullptr));
  } else if (option) {
    rc = stmt_call<GetStmtOptionFn>(s, option, static_cast<SQLUSMALLINT>(attribute), SQLPOINTER(&got));
  }
  // *value is written only past this point, so a caller can fill it beforehand with the value to
  // fall back on, as stmt_keep_row_count does.
  if (rc != SQL_SUCCESS) return false;
  *value = got;
  return true;
}

// Expects a value that already passed row_count_fits. After a failed call the field keeps its old
// count, matching a driver that changed nothing.
void stmt_keep_row_count(statement_rec* s, SQLINTEGER attribute, SQLULEN value, SQLRETURN rc, uint32_t* field) {
  if (!rc_succeeded(rc)) return;
  SQLULEN kept = value;
  // If 500 was asked for and the driver reads back 100, 100 is kept and 01S02 is queued. If the
  // read-back fails or gives 500 again, 500 is kept and nothing is queued.
  if (rc == SQL_SUCCESS_WITH_INFO && stmt_read_back(s, attribute, &kept) && kept != value) {
    // Asking cleared the driver's own record of the change; the caller, told
    // of a warning, still learns what it was.
    dm_push_diag(&s->head, ss_01S02);
  }
  *field = static_cast<uint32_t>(kept);
}

extern "C" SQLRETURN SQLSetStmtOption_Internal(statement_rec* stmt, SQLUSMALLINT option, SQLULEN value) {
  if (sqlstate_id code = set_option_refusal(stmt, option); code != no_refusal) return stmt_refuse(stmt, code);
  const bool row_count = option == SQL_ROWSET_SIZE || option == SQL_ATTR_ROW_ARRAY_SIZE;
  // Checked before the driver is called, so the driver never accepts a count the manager cannot
  // record.
  if (row_count && !row_count_fits(value)) return stmt_refuse(stmt, ss_S1009);
  driver_entry v2 = stmt_plain_entry(stmt, dmf_SQLSetStmtOption);
  driver_entry v3 = stmt_plain_entry(stmt, dmf_SQLSetStmtAttr);
  SQLRETURN rc;
  // The form follows from both ODBC versions and from which of the two functions the driver has.
  // No usable form ends in IM001.
  switch (odbc_version_rule(stmt_app_version(stmt), stmt_driver_version(stmt), bool(v2), bool(v3))) {
    case odbc_form::v2:
      // The whole value: a driver's own options may hold pointers.
      rc = stmt_call<SetStmtOptionFn>(stmt, v2, option, value);
      break;
    case odbc_form::v3:
      if (odbc3_only(option)) return stmt_refuse(stmt, ss_IM001);
      // The value travels in the pointer argument itself and is not dereferenced here. Length 0
      // goes with a plain number, SQL_NTS with a value that may point to text.
      rc = stmt_call<SetStmtAttrFn>(stmt, v3, SQLINTEGER{option}, reinterpret_cast<SQLPOINTER>(value),
                                    SQLINTEGER{plain_number_option(option) ? 0 : SQL_NTS});
      break;
    default:
      return stmt_refuse(stmt, ss_IM001);
  }
  if (option == SQL_ROWSET_SIZE) stmt_keep_row_count(stmt, option, value, rc, &stmt->rowset_size);
  if (option == SQL_ATTR_ROW_ARRAY_SIZE) stmt_keep_row_count(stmt, option, value, rc, &stmt->row_array_size);
  // Kept only once the driver accepted it. _veltodm_put_data_narrows uses it as the distance
  // between rows; 0 means column-wise, where the buffer length is used instead.
  if (option == SQL_BIND_TYPE && rc_succeeded(rc)) stmt->bind_type = static_cast<uint32_t>(value);
  return rc;
}

extern "C" SQLRETURN SQLGetStmtOption_Internal(statement_rec* stmt, SQLUSMALLINT option, SQLPOINTER value) {
  if (stmt->async_fn != 0 || stmt_in_need_data(stmt->state)) return stmt_refuse(stmt, ss_S1010);
  // Both options describe the current row, so every state up to st_cursor_open, before a fetch, is
  // refused.
  if ((option == SQL_GET_BOOKMARK || option == SQL_ROW_NUMBER) && stmt->state <= st_cursor_open)
    return stmt_refuse(stmt, ss_24000);
  driver_entry v2 = stmt_plain_entry(stmt, dmf_SQLGetStmtOption);
  driver_entry v3 = stmt_plain_entry(stmt, dmf_SQLGetStmtAttr);
  switch (odbc_version_rule(stmt_app_version(stmt), stmt_driver_version(stmt), bool(v2), bool(v3))) {
    case odbc_form::v2:
      return stmt_call<GetStmtOptionFn>(stmt, v2, option, value);
    case odbc_form::v3:
      if (odbc3_only(option)) return stmt_refuse(stmt, ss_IM001);
      // The ODBC 2 call carries no buffer length, so a fixed 256 is given for a value that may be
      // text; the application's buffer has to hold that much.
      return stmt_call<GetStmtAttrFn>(stmt, v3, SQLINTEGER{option}, value,
                                      SQLINTEGER{plain_number_option(option) ? 0 : 256},
                                      static_cast<SQLINTEGER*>(nullptr));
    default:
      return stmt_refuse(stmt, ss_IM001);
  }
}

VELTO_NARROW_ENTRIES(SQLSetStmtOption, (SQLHSTMT hstmt, SQLUSMALLINT option, SQLULEN value), (hstmt, option, value),
                     dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
                       // The lambda holds the entry's arguments by reference, so it must run
                       // before the entry returns.
                       return SQLSetStmtOption_Internal(s, option, value);
                     }))

VELTO_NARROW_ENTRIES(SQLGetStmtOption, (SQLHSTMT hstmt, SQLUSMALLINT option, SQLPOINTER value), (hstmt, option, value),
                     dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
                       return SQLGetStmtOption_Internal(s, option, value);
                     }))
