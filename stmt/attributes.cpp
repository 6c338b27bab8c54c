// Statement attributes, SQLSetStmtAttr and SQLGetStmtAttr. An ODBC 3 driver
// gets them as they come; for an ODBC 2 driver the manager sends the ODBC 2
// options and keeps the rest in the statement record, where the fetch bridges
// and the parameter conversions find them. Every driver's application
// descriptors are installed here, and the descriptor handles answered from the
// statement's own slots. What steers the manager's own conversions (row counts,
// strides, bind offsets, the row-status array and the rows-fetched count) is
// copied into the record on the way, whatever the driver's version.
#include "dm/frame.h"
#include "option_calls.h"

namespace {

using ParamOptionsFn = SQLRETURN(SQLHSTMT, SQLULEN, SQLULEN*);

// The numbers an ODBC 2 driver knows as its options.
bool odbc2_option(SQLINTEGER attribute) {
  return (attribute >= SQL_QUERY_TIMEOUT && attribute <= SQL_USE_BOOKMARKS) || attribute == SQL_ROW_NUMBER;
}

// How an attribute is carried out.
enum route : uint8_t {
  by_version,     // ODBC 3 driver: its SQLSetStmtAttr; ODBC 2 driver: its SQLSetStmtOption
  attr_always,    // the driver's SQLSetStmtAttr, whatever its version
  option_always,  // the driver's SQLSetStmtOption, whatever its version
  emulated,       // ODBC 3 driver: its SQLSetStmtAttr; ODBC 2 driver: the manager's record
  own_steps,      // row array size and application descriptors
};

route route_of(SQLINTEGER attribute) {
  if (odbc2_option(attribute)) return by_version;
  switch (attribute) {
    case SQL_ATTR_CURSOR_SENSITIVITY:
    case SQL_ATTR_CURSOR_SCROLLABLE:
    case SQL_ATTR_ENABLE_AUTO_IPD:
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
    case SQL_ATTR_PARAM_BIND_TYPE:
    case SQL_ATTR_PARAM_OPERATION_PTR:
    case SQL_ATTR_PARAM_STATUS_PTR:
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
    case SQL_ATTR_ROW_OPERATION_PTR:
    case SQL_ATTR_METADATA_ID:
      return attr_always;
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
    case SQL_ATTR_PARAMSET_SIZE:
    case SQL_ATTR_ROW_STATUS_PTR:
    case SQL_ATTR_ROWS_FETCHED_PTR:
      return emulated;
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
      return own_steps;
    case SQL_GET_BOOKMARK:
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
      return option_always;
    default:
      // A number the manager does not know (a driver's own attribute, most
      // likely) goes to an ODBC 3 driver as an attribute: as an option it
      // would never reach a driver that has only the ODBC 3 functions.
      return by_version;
  }
}

bool odbc3_driver(const statement_rec* s) { return stmt_driver_version(s) == odbc_v3; }

SQLRETURN driver_set_attr(statement_rec* s, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  return stmt_call<SetStmtAttrFn>(s, driver_entry_for(s->conn, dmf_SQLSetStmtAttr), attribute, value, length);
}

SQLRETURN driver_set_option(statement_rec* s, SQLINTEGER attribute, SQLULEN value) {
  // An option number is 16 bits wide; a larger one cut short would name
  // another option.
  if (attribute < 0 || attribute > UINT16_MAX) return stmt_refuse(s, ss_HY092);
  return stmt_call<SetStmtOptionFn>(s, stmt_option_entry(s, dmf_SQLSetStmtOption), static_cast<SQLUSMALLINT>(attribute),
                                    value);
}

SQLRETURN driver_get_attr(statement_rec* s, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                          SQLINTEGER* string_length) {
  return stmt_call<GetStmtAttrFn>(s, driver_entry_for(s->conn, dmf_SQLGetStmtAttr), attribute, value, buffer_length,
                                  string_length);
}

// An integer attribute travels in the value argument itself.
SQLULEN number_of(SQLPOINTER value) { return reinterpret_cast<SQLULEN>(value); }

// Copies into the record what an accepted setting changes of the manager's
// own work, whichever way it reached the driver.
void keep(statement_rec* s, SQLINTEGER attribute, SQLPOINTER value, SQLRETURN rc) {
  if (!rc_succeeded(rc)) return;
  switch (attribute) {
    case SQL_ROWSET_SIZE:
      stmt_keep_row_count(s, attribute, number_of(value), rc, &s->rowset_size);
      break;
    case SQL_ATTR_ROW_BIND_TYPE:
      s->bind_type = static_cast<uint32_t>(number_of(value));
      break;
    case SQL_ATTR_PARAM_BIND_TYPE:
      // Parameters have a stride of their own: ODBC 2 parameter arrays are
      // column-wise whatever the columns' binding.
      s->param_bind_type = static_cast<uint32_t>(number_of(value));
      break;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
      s->row_bind_offset_ptr = static_cast<SQLLEN*>(value);
      break;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
      s->param_bind_offset_ptr = static_cast<SQLLEN*>(value);
      break;
    case SQL_ATTR_PARAMSET_SIZE:
      s->paramset_size = static_cast<uint32_t>(number_of(value));
      break;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
      s->params_processed_ptr = value;
      break;
    case SQL_ATTR_ROW_STATUS_PTR:
      _veltodm_stmt_use_row_status(s, value);
      break;
    case SQL_ATTR_ROWS_FETCHED_PTR:
      s->rows_fetched_ptr = static_cast<SQLULEN*>(value);
      break;
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
      s->fetch_bookmark_ptr = value;
      break;
    default:
      break;
  }
}

// An ODBC 2 driver processes arrays of parameters only when told through its
// SQLParamOptions; without it, one row of parameters is all it can take.
SQLRETURN tell_param_options(statement_rec* s) {
  driver_entry e = stmt_plain_entry(s, dmf_SQLParamOptions);
  if (!e) return s->paramset_size > 1 ? stmt_refuse(s, ss_HYC00) : SQL_SUCCESS;
  return stmt_call<ParamOptionsFn>(s, e, SQLULEN{s->paramset_size > 1 ? s->paramset_size : 1u},
                                   static_cast<SQLULEN*>(s->params_processed_ptr));
}

SQLRETURN set_emulated(statement_rec* s, SQLINTEGER attribute, SQLPOINTER value) {
  if (attribute == SQL_ATTR_PARAMSET_SIZE || attribute == SQL_ATTR_PARAMS_PROCESSED_PTR) {
    const uint32_t size = s->paramset_size;
    SQLPOINTER processed = s->params_processed_ptr;
    keep(s, attribute, value, SQL_SUCCESS);
    SQLRETURN rc = tell_param_options(s);
    if (!rc_succeeded(rc)) s->paramset_size = size, s->params_processed_ptr = processed;
    return rc;
  }
  keep(s, attribute, value, SQL_SUCCESS);
  return SQL_SUCCESS;
}

SQLRETURN set_row_array_size(statement_rec* s, SQLPOINTER value, SQLINTEGER length) {
  const SQLULEN rows = number_of(value);
  if (!row_count_fits(rows)) return stmt_refuse(s, ss_HY024);
  if (odbc3_driver(s)) {
    SQLRETURN rc = driver_set_attr(s, SQL_ATTR_ROW_ARRAY_SIZE, value, length);
    stmt_keep_row_count(s, SQL_ATTR_ROW_ARRAY_SIZE, rows, rc, &s->row_array_size);
    return rc;
  }
  if (rows == 0) return stmt_refuse(s, ss_HY024);
  // The driver writes one status a row of its rowset; an array the
  // application named stays the application's.
  if (!_veltodm_stmt_cover_rowset(s, rows)) return stmt_refuse(s, ss_HY001);
  s->row_array_size = static_cast<uint32_t>(rows);
  SQLRETURN rc = driver_set_option(s, SQL_ROWSET_SIZE, rows);
  stmt_keep_row_count(s, SQL_ROWSET_SIZE, rows, rc, &s->rowset_size);
  return rc;
}

// After the statement's ARD or APD changed, the manager's copies of its array
// geometry follow the descriptor now in use, as the driver reports them.
void follow_descriptor(statement_rec* s, int slot) {
  if (!odbc3_driver(s)) return;
  SQLULEN v;
  if (slot == desc_ard) {
    if (stmt_read_back(s, SQL_ATTR_ROW_ARRAY_SIZE, &v) && row_count_fits(v)) s->row_array_size = uint32_t(v);
    if (stmt_read_back(s, SQL_ATTR_ROW_BIND_TYPE, &v)) s->bind_type = uint32_t(v);
    if (stmt_read_back(s, SQL_ATTR_ROW_BIND_OFFSET_PTR, &v)) s->row_bind_offset_ptr = reinterpret_cast<SQLLEN*>(v);
  } else {
    if (stmt_read_back(s, SQL_ATTR_PARAMSET_SIZE, &v) && row_count_fits(v)) s->paramset_size = uint32_t(v);
    if (stmt_read_back(s, SQL_ATTR_PARAM_BIND_TYPE, &v)) s->param_bind_type = uint32_t(v);
    if (stmt_read_back(s, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &v))
      s->param_bind_offset_ptr = reinterpret_cast<SQLLEN*>(v);
  }
}

// The descriptor a setting of SQL_ATTR_APP_ROW_DESC or SQL_ATTR_APP_PARAM_DESC
// names, claimed for the length of the driver's call; null with the refusal
// queued. The handle is looked up among the manager's own records before it
// is read, so that a stale or foreign one is never touched.
descriptor_rec* claim_app_desc(statement_rec* s, SQLPOINTER value) {
  global_lock_guard lock;
  descriptor_rec* d = _veltodm_known_desc(s->conn->env, value);
  sqlstate_id refusal = no_refusal;
  if (d == nullptr) refusal = ss_HY024;  // not a descriptor (a statement handle, say)
  else if (d->conn != s->conn || d->owner_stmt != nullptr) refusal = ss_HY017;
  else if (d->driver_hdesc == nullptr) refusal = ss_HY024;  // its driver's descriptor went with a disconnect
  else if (!dm_try_claim(d)) refusal = ss_S1010;
  if (refusal != no_refusal) {
    dm_push_diag(&s->head, refusal);  // the guard is held: the push takes no lock
    return nullptr;
  }
  return d;  // claimed: a free of it waits until the slot holds it
}

SQLRETURN set_app_desc(statement_rec* s, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  const int slot = attribute - SQL_ATTR_APP_ROW_DESC;
  descriptor_rec* implicit = s->implicit_desc[slot];
  descriptor_rec* chosen = nullptr;  // null: the implicit one
  SQLHDESC for_driver = nullptr;
  if (value != nullptr && value == implicit) {
    for_driver = implicit->driver_hdesc;
  } else if (value != nullptr) {
    chosen = claim_app_desc(s, value);
    if (chosen == nullptr) return SQL_ERROR;
    for_driver = chosen->driver_hdesc;
  }
  SQLRETURN rc = driver_set_attr(s, attribute, for_driver, length);
  bool changed;
  {
    global_lock_guard lock;
    if (chosen != nullptr) dm_set_busy(chosen, 0);
    if (!rc_succeeded(rc)) return SQL_ERROR;
    changed = s->explicit_desc[slot] != chosen;
    s->explicit_desc[slot] = chosen;
  }
  if (changed) {
    // The wide bindings described the columns of the ARD that was in use.
    if (slot == desc_ard) _veltodm_RemoveBind(s);
    follow_descriptor(s, slot);
  }
  return SQL_SUCCESS;
}

// Writes a number the manager answers, as the 64-bit value callers provide for.
SQLRETURN answer_number(SQLPOINTER value, SQLULEN n) {
  if (value != nullptr) *static_cast<SQLULEN*>(value) = n;
  return SQL_SUCCESS;
}

SQLRETURN answer_pointer(SQLPOINTER value, const void* p) {
  if (value != nullptr) *static_cast<SQLPOINTER*>(value) = const_cast<void*>(p);
  return SQL_SUCCESS;
}

SQLRETURN get_desc_handle(statement_rec* s, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER* string_length) {
  const int slot = attribute - SQL_ATTR_APP_ROW_DESC;
  descriptor_rec* answer;
  {
    // The free of an explicit descriptor empties the slots holding it.
    global_lock_guard lock;
    auto set = [](const descriptor_rec* d) {
      return d != nullptr && d->head.handle_type == SQL_HANDLE_DESC && d->conn != nullptr;
    };
    answer = set(s->explicit_desc[slot]) ? s->explicit_desc[slot] : s->implicit_desc[slot];
    if (!set(answer)) answer = nullptr;
  }
  if (answer == nullptr) return stmt_refuse(s, ss_IM001);
  answer_pointer(value, answer);
  if (string_length != nullptr) *string_length = SQL_IS_POINTER;
  return SQL_SUCCESS;
}

SQLRETURN get_emulated(statement_rec* s, SQLINTEGER attribute, SQLPOINTER value) {
  switch (attribute) {
    case SQL_ATTR_FETCH_BOOKMARK_PTR: return answer_pointer(value, s->fetch_bookmark_ptr);
    case SQL_ATTR_PARAMS_PROCESSED_PTR: return answer_pointer(value, s->params_processed_ptr);
    case SQL_ATTR_PARAMSET_SIZE: return answer_number(value, s->paramset_size);
    case SQL_ATTR_ROW_STATUS_PTR: return answer_pointer(value, s->row_status_owned ? nullptr : s->row_status_ptr);
    case SQL_ATTR_ROWS_FETCHED_PTR: return answer_pointer(value, s->rows_fetched_ptr);
    case SQL_ATTR_ROW_ARRAY_SIZE: return answer_number(value, s->row_array_size);
    default: return answer_number(value, 0);  // SQL_ATTR_METADATA_ID
  }
}

}  // namespace

extern "C" void _veltodm_stmt_use_row_status(statement_rec* stmt, SQLPOINTER status) {
  if (stmt->row_status_owned) free(stmt->row_status_ptr);
  stmt->row_status_owned = 0;
  stmt->row_status_cap = 0;
  stmt->row_status_ptr = static_cast<SQLUSMALLINT*>(status);
}

extern "C" SQLRETURN SQLSetStmtAttr_Internal(statement_rec* stmt, SQLINTEGER attribute, SQLPOINTER value,
                                            SQLINTEGER string_length, char_kind) {
  if (stmt->state == st_need_data) return stmt_refuse(stmt, ss_HY010);
  const bool v3 = odbc3_driver(stmt);
  if ((attribute == SQL_ROWSET_SIZE || attribute == SQL_ATTR_PARAMSET_SIZE) && !row_count_fits(number_of(value)))
    return stmt_refuse(stmt, ss_HY024);
  SQLRETURN rc = SQL_ERROR;
  switch (route_of(attribute)) {
    case by_version:
      rc = v3 ? driver_set_attr(stmt, attribute, value, string_length)
              : driver_set_option(stmt, attribute, number_of(value));
      break;
    case attr_always:
      rc = driver_set_attr(stmt, attribute, value, string_length);
      break;
    case option_always:
      rc = driver_set_option(stmt, attribute, number_of(value));
      break;
    case emulated:
      if (!v3) return set_emulated(stmt, attribute, value);
      rc = driver_set_attr(stmt, attribute, value, string_length);
      break;
    case own_steps:
      if (attribute == SQL_ATTR_ROW_ARRAY_SIZE) return set_row_array_size(stmt, value, string_length);
      return set_app_desc(stmt, attribute, value, string_length);
  }
  keep(stmt, attribute, value, rc);
  return rc;
}

extern "C" SQLRETURN SQLGetStmtAttr_Internal(statement_rec* stmt, SQLINTEGER attribute, SQLPOINTER value,
                                            SQLINTEGER buffer_length, SQLINTEGER* string_length, char_kind) {
  if (attribute >= SQL_ATTR_APP_ROW_DESC && attribute <= SQL_ATTR_IMP_PARAM_DESC)
    return get_desc_handle(stmt, attribute, value, string_length);
  if (odbc3_driver(stmt)) {
    SQLRETURN rc = driver_get_attr(stmt, attribute, value, buffer_length, string_length);
    if (attribute == SQL_ATTR_PARAMSET_SIZE && rc_succeeded(rc) && value != nullptr)
      stmt->paramset_size = static_cast<uint32_t>(*static_cast<SQLULEN*>(value));
    return rc;
  }
  if (odbc2_option(attribute))
    return stmt_call<GetStmtOptionFn>(stmt, stmt_option_entry(stmt, dmf_SQLGetStmtOption),
                                      static_cast<SQLUSMALLINT>(attribute), value);
  if (route_of(attribute) == emulated || attribute == SQL_ATTR_ROW_ARRAY_SIZE || attribute == SQL_ATTR_METADATA_ID)
    return get_emulated(stmt, attribute, value);
  return driver_get_attr(stmt, attribute, value, buffer_length, string_length);
}

VELTO_TEXT_ENTRIES(SQLSetStmtAttr, (SQLHSTMT hstmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length),
                   (hstmt, attribute, value, length),
                   dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
                     return SQLSetStmtAttr_Internal(s, attribute, value, length, velto_kind);
                   }))

VELTO_TEXT_ENTRIES(SQLGetStmtAttr,
                   (SQLHSTMT hstmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                    SQLINTEGER* length),
                   (hstmt, attribute, value, buffer_length, length),
                   dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
                     return SQLGetStmtAttr_Internal(s, attribute, value, buffer_length, length, velto_kind);
                   }))
