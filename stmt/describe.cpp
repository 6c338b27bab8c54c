// Result description: column count, row count, column names and attributes,
// with the names converted between the caller's and the driver's kinds and the
// date/time type codes renumbered for the side that reads them.
#include <cstdlib>

#include "dm/frame.h"
#include "dm/owned.h"
#include "statement.h"

namespace {

using NumResultColsFn = SQLRETURN(SQLHSTMT, SQLSMALLINT*);
using RowCountFn = SQLRETURN(SQLHSTMT, SQLLEN*);
using DescribeColFn = SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*,
                                SQLULEN*, SQLSMALLINT*, SQLSMALLINT*);
using ColAttrFn = SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*, SQLLEN*);

// A text attribute's buffer length counts bytes; the caller's characters.
SQLSMALLINT caller_capacity(SQLSMALLINT buffer_length, char_kind kind) {
  // The division drops a remainder: with a wchar_size of 4, a wide buffer of 10 bytes counts as 2
  // characters.
  return kind == char_kind_wide ? static_cast<SQLSMALLINT>(buffer_length / static_cast<SQLSMALLINT>(wchar_size))
                                : buffer_length;
}

// SQLColAttributes_Internal converts for these types alone. With any other type the caller's own
// pointer goes to the driver, and no text is converted afterwards.
bool text_attribute_v2(SQLUSMALLINT type) { return type == SQL_COLUMN_NAME || (type >= 14 && type <= 18); }

// Takes in the whole ODBC 2 set, so a caller of SQLColAttribute may name the column name by either
// SQL_COLUMN_NAME or SQL_DESC_NAME and still get converted text.
bool text_attribute_v3(SQLUSMALLINT field) {
  return text_attribute_v2(field) || field == 22 || field == 23 || (field >= 27 && field <= 29) ||
         field == SQL_DESC_NAME;
}

// Writes an empty text of the caller's kind where it fits.
void empty_text(SQLPOINTER text, SQLSMALLINT buffer_length, SQLSMALLINT* length, char_kind kind) {
  // The length is answered even when the terminator below cannot be stored.
  if (length != nullptr) *length = 0;
  const SQLSMALLINT unit = kind == char_kind_wide ? static_cast<SQLSMALLINT>(wchar_size) : 1;
  // buffer_length is in bytes here, so a wide terminator needs wchar_size of them: with a size of
  // 4, a 3-byte buffer is left untouched. A negative length also ends here.
  if (text == nullptr || buffer_length < unit) return;
  if (kind == char_kind_wide) *static_cast<SQLWCHAR*>(text) = L'\0';
  else *static_cast<char*>(text) = '\0';
}

// The manager's answers about an ODBC 2 driver's bookmark column.
enum col0_answer { col0_unknown, col0_number, col0_text, col0_count };
// Sets *value for col0_number alone. For the other answers the caller must act on the returned
// kind and not read the value.
col0_answer bookmark_column(SQLUSMALLINT field, SQLLEN* value) {
  switch (field) {
    case SQL_DESC_CONCISE_TYPE:
    case SQL_DESC_TYPE: *value = SQL_BINARY; return col0_number;
    case SQL_DESC_DISPLAY_SIZE: *value = 8; return col0_number;
    case SQL_DESC_PRECISION:
    case SQL_DESC_OCTET_LENGTH: *value = 4; return col0_number;
    case SQL_DESC_UNNAMED: *value = 1; return col0_number;
    case 8: case 9: case 10: case 11: case 12: case 13:
    case SQL_DESC_LENGTH: case SQL_DESC_SCALE: case SQL_DESC_DATETIME_INTERVAL_CODE: case SQL_DESC_NULLABLE:
      *value = 0;
      return col0_number;
    // These are text fields, which SQLColAttribute_Internal answers with an empty string through
    // empty_text.
    case 14: case 15: case 16: case 17: case 18: case 27: case 28: case 29: case SQL_DESC_NAME:
      return col0_text;
    // The count belongs to the result and not to the bookmark column, so no fixed number will do
    // and the caller has to ask the driver.
    case SQL_DESC_COUNT: return col0_count;
    default: return col0_unknown;
  }
}

// ODBC 3 field numbers as an ODBC 2 driver's SQLColAttributes knows them.
SQLUSMALLINT field_for_v2(SQLUSMALLINT field) {
  switch (field) {
    case SQL_DESC_COUNT: return SQL_COLUMN_COUNT;
    // An ODBC 2 driver has one type attribute, so both type fields end up as the concise one.
    // SQLColAttribute_Internal relies on this when it decides whether to renumber the answer.
    case SQL_DESC_TYPE: return SQL_DESC_CONCISE_TYPE;
    case SQL_DESC_LENGTH: return SQL_COLUMN_LENGTH;
    case SQL_DESC_PRECISION: return SQL_COLUMN_PRECISION;
    case SQL_DESC_SCALE: return SQL_COLUMN_SCALE;
    case SQL_DESC_NULLABLE: return SQL_COLUMN_NULLABLE;
    case SQL_DESC_NAME: return SQL_COLUMN_NAME;
    default: return field;
  }
}

// The opposite direction, for an ODBC 2 request served by an ODBC 3 entry. Just these three are
// renumbered; other types, driver-defined ones included, keep their number.
SQLUSMALLINT type_for_v3(SQLUSMALLINT type) {
  switch (type) {
    case SQL_COLUMN_COUNT: return SQL_DESC_COUNT;
    case SQL_COLUMN_NAME: return SQL_DESC_NAME;
    case SQL_COLUMN_NULLABLE: return SQL_DESC_NULLABLE;
    default: return type;
  }
}

// Fields refused with HY091 before an ODBC 2 driver is called. For column 0 bookmark_column is
// consulted first, so SQL_DESC_UNNAMED, listed here, still answers 1 there.
bool v2_unavailable(SQLUSMALLINT field) {
  switch (field) {
    case 22: case 23: case 27: case 28: case 29: case 32: case SQL_DESC_UNNAMED: case SQL_DESC_OCTET_LENGTH:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" SQLRETURN _veltodm_NumResultCols(statement_rec* stmt, SQLSMALLINT* count) {
  // The admission is kept because _veltodm_stmt_settle needs it, together with the driver's return
  // code, once the call is over.
  const stmt_admit admitted = _veltodm_stmt_admit(stmt, dmf_SQLNumResultCols);
  if (admitted == admit_refused) return SQL_ERROR;
  driver_entry e = driver_entry_for(stmt->conn, dmf_SQLNumResultCols);
  if (!e) return stmt_no_entry(stmt);
  // The driver writes into a local, so a caller that passes a null count still gets the call made
  // and the statement settled.
  SQLSMALLINT n = 0;
  SQLRETURN rc = stmt_call<NumResultColsFn>(stmt, e, &n);
  // Whatever the driver left in n after an unsuccessful call is discarded, and the caller reads 0.
  if (!rc_succeeded(rc)) n = 0;
  _veltodm_stmt_settle(stmt, dmf_SQLNumResultCols, admitted, rc);
  if (count != nullptr) *count = n;
  return rc;
}

extern "C" SQLRETURN SQLRowCount_Internal(statement_rec* stmt, SQLLEN* row_count) {
  // The admission serves only to refuse the call; nothing is settled afterwards, and the driver
  // writes straight to the caller's row_count.
  if (_veltodm_stmt_admit(stmt, dmf_SQLRowCount) == admit_refused) return SQL_ERROR;
  return stmt_call<RowCountFn>(stmt, driver_entry_for(stmt->conn, dmf_SQLRowCount), row_count);
}

extern "C" SQLRETURN SQLDescribeCol_Internal(statement_rec* stmt, SQLUSMALLINT column, SQLPOINTER name,
                                             SQLSMALLINT buffer_length, SQLSMALLINT* name_length,
                                             SQLSMALLINT* data_type, SQLULEN* column_size,
                                             SQLSMALLINT* decimal_digits, SQLSMALLINT* nullable, char_kind kind) {
  // Both argument checks come before the admission, so a bad column or length reaches neither the
  // statement's state nor the driver.
  if (column == 0) return stmt_refuse(stmt, ss_S1002);
  if (buffer_length < 0) return stmt_refuse(stmt, ss_S1090);
  const stmt_admit admitted = _veltodm_stmt_admit(stmt, dmf_SQLDescribeCol);
  const bool convert = stmt_kinds_differ(stmt, kind);
  // Slot 0 may hold the converted text of another function's pending call,
  // which the driver may still be reading: then a private buffer serves.
  const bool own_buffer = stmt->async_fn != 0 && stmt->async_fn != dmf_SQLDescribeCol;
  // Without conversion this stays the caller's own length; otherwise the scratch call replaces it
  // with what the driver may fill.
  SQLSMALLINT room = buffer_length;
  void* scratch = nullptr;
  if (convert && !_veltodm_stmt_text_scratch(stmt, name, buffer_length, kind, false, own_buffer, &room, &scratch))
    return SQL_ERROR;
  driver_entry e = driver_entry_for(stmt->conn, dmf_SQLDescribeCol);
  const SQLRETURN rc = stmt_call<DescribeColFn>(stmt, e, column, convert ? scratch : name, room, name_length,
                                                data_type, column_size, decimal_digits, nullable);
  // The driver's code and the caller's are kept apart: converting the text may change the answer,
  // while the cleanup and settling below must judge what the driver itself said.
  SQLRETURN answer = rc;
  if (rc_succeeded(rc)) {
    // Read only after success, since a driver that failed or is still executing need not have
    // stored a type.
    if (data_type != nullptr) *data_type = _veltodm_map_sql_type(*data_type, stmt_app_version(stmt));
    if (convert) answer = _veltodm_stmt_text_out(stmt, scratch, name, buffer_length, kind, name_length, false, rc);
  }
  // With another function's call pending the statement's slots are left alone, even when nothing
  // was converted; scratch is then null and free does nothing. Otherwise the slots are released,
  // but not while the driver is still executing, as it may yet write there.
  if (own_buffer) free(scratch);
  else if (rc != SQL_STILL_EXECUTING) _veltodm_FreeStmtVars(stmt);
  _veltodm_stmt_settle(stmt, dmf_SQLDescribeCol, admitted, rc);
  return answer;
}

extern "C" SQLRETURN SQLColAttributes_Internal(statement_rec* stmt, SQLUSMALLINT column, SQLUSMALLINT type,
                                               SQLPOINTER text, SQLSMALLINT buffer_length, SQLSMALLINT* text_length,
                                               SQLLEN* value, char_kind kind) {
  // The column count describes the whole result, so it is the one attribute that may be asked with
  // column 0.
  if (column == 0 && type != SQL_COLUMN_COUNT) return stmt_refuse(stmt, ss_S1002);
  if (buffer_length < 0) return stmt_refuse(stmt, ss_S1090);
  const stmt_admit admitted = _veltodm_stmt_admit(stmt, dmf_SQLColAttributes);
  if (admitted == admit_refused) return SQL_ERROR;
  // A numeric attribute needs no conversion even when the kinds differ, as its answer comes
  // through value.
  const bool convert = stmt_kinds_differ(stmt, kind) && text_attribute_v2(type);
  // The scratch and copy-out helpers take the caller's room in characters, while the driver's
  // length starts from the byte count.
  const SQLSMALLINT capacity = caller_capacity(buffer_length, kind);
  SQLSMALLINT driver_length = buffer_length;
  void* scratch = nullptr;
  if (convert && !_veltodm_stmt_text_scratch(stmt, text, capacity, kind, true, false, &driver_length, &scratch))
    return SQL_ERROR;
  driver_entry e = driver_entry_2or3(stmt->conn, dmf_SQLColAttributes, dmf_SQLColAttribute);
  // The lookup may return either function, in its plain, W or A form. The index tells which one
  // was found, and thereby which numbering the type must be sent in.
  const bool v3 = e.index == dmf_SQLColAttribute || e.index == dmf_SQLColAttributeW || e.index == dmf_SQLColAttributeA;
  const SQLRETURN rc = stmt_call<ColAttrFn>(stmt, e, column, v3 ? type_for_v3(type) : type, convert ? scratch : text,
                                            driver_length, text_length, value);
  SQLRETURN answer = rc;
  if (rc_succeeded(rc) && convert)
    answer = _veltodm_stmt_text_out(stmt, scratch, text, capacity, kind, text_length, true, rc);
  // A call still executing keeps its buffer, because the driver may fill it before the application
  // calls again.
  if (rc != SQL_STILL_EXECUTING) _veltodm_FreeStmtVars(stmt);
  _veltodm_stmt_settle(stmt, dmf_SQLColAttributes, admitted, rc);
  return answer;
}

extern "C" SQLRETURN SQLColAttribute_Internal(statement_rec* stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                              SQLPOINTER text, SQLSMALLINT buffer_length, SQLSMALLINT* text_length,
                                              SQLLEN* value, char_kind kind) {
  connection_rec* conn = stmt->conn;
  const bool convert = stmt_kinds_differ(stmt, kind) && text_attribute_v3(field);
  // Only conversion needs a sound length here. Without it a negative length goes to the driver
  // unjudged, and empty_text copes with one by itself.
  if (convert && buffer_length < 0) return stmt_refuse(stmt, ss_S1090);
  const SQLSMALLINT capacity = caller_capacity(buffer_length, kind);
  SQLSMALLINT driver_length = buffer_length;
  void* scratch = nullptr;
  if (convert && !_veltodm_stmt_text_scratch(stmt, text, capacity, kind, true, true, &driver_length, &scratch))
    return SQL_ERROR;
  // Frees the private buffer on every return below, including the column 0 answers that never hand
  // it to the driver.
  const velto::owned<void> own_scratch(scratch);
  SQLPOINTER to_driver = convert ? scratch : text;
  driver_entry v2 = driver_entry_for(conn, dmf_SQLColAttributes);
  driver_entry v3 = driver_entry_for(conn, dmf_SQLColAttribute);
  // An ODBC 3 application goes straight to an ODBC 3 driver's SQLColAttribute. An ODBC 2
  // application does so only when the driver has no SQLColAttributes; if it has both, the call
  // takes the translated path below.
  const bool odbc3_path = stmt_driver_version(stmt) == odbc_v3 && v3 &&
                          (stmt_app_version(stmt) == odbc_v3 || (stmt_app_version(stmt) == odbc_v2 && !v2));
  SQLRETURN rc;
  // Holds the number the driver was really asked for, which the type check after the call depends
  // on.
  SQLUSMALLINT asked = field;
  if (odbc3_path) {
    rc = stmt_call<ColAttrFn>(stmt, v3, column, field, to_driver, driver_length, text_length, value);
  } else if (column == 0) {
    SQLLEN answer = 0;
    switch (bookmark_column(field, &answer)) {
      case col0_number:
        if (value != nullptr) *value = answer;
        return SQL_SUCCESS;
      case col0_text:
        // Takes the byte length and not capacity, since empty_text compares bytes.
        empty_text(text, buffer_length, text_length, kind);
        return SQL_SUCCESS;
      case col0_count: {
        // SQLNumResultCols writes an SQLSMALLINT, so it gets a local of that size and the result
        // is widened into the caller's SQLLEN.
        SQLSMALLINT n = 0;
        rc = stmt_call<NumResultColsFn>(stmt, driver_entry_for(conn, dmf_SQLNumResultCols), &n);
        if (rc_succeeded(rc) && value != nullptr) *value = n;
        return rc;
      }
      case col0_unknown:
        return stmt_refuse(stmt, ss_HYC00);
    }
    return SQL_ERROR;
  } else if (v2_unavailable(field)) {
    return stmt_refuse(stmt, ss_HY091);
  } else {
    // SQL_DESC_TYPE, for example, is asked as SQL_DESC_CONCISE_TYPE, and its answer is then
    // renumbered below like a concise type.
    asked = field_for_v2(field);
    rc = stmt_call<ColAttrFn>(stmt, v2, column, asked, to_driver, driver_length, text_length, value);
  }
  if (rc_succeeded(rc)) {
    // On the direct path asked is still the caller's field, so a plain SQL_DESC_TYPE answer passes
    // through without renumbering.
    if (asked == SQL_DESC_CONCISE_TYPE && value != nullptr)
      *value = _veltodm_map_sql_type(static_cast<SQLSMALLINT>(*value), stmt_app_version(stmt));
    if (convert) rc = _veltodm_stmt_text_out(stmt, scratch, text, capacity, kind, text_length, true, rc);
  }
  return rc;
}

VELTO_ENTRY(SQLNumResultCols, (SQLHSTMT hstmt, SQLSMALLINT* count), (hstmt, count),
            dm_released_frame<statement_rec>(hstmt, velto_trace,
                                             [&](statement_rec* s) { return _veltodm_NumResultCols(s, count); }))

VELTO_ENTRY(SQLRowCount, (SQLHSTMT hstmt, SQLLEN* count), (hstmt, count),
            dm_released_frame<statement_rec>(hstmt, velto_trace,
                                             [&](statement_rec* s) { return SQLRowCount_Internal(s, count); }))

VELTO_TEXT_ENTRIES(SQLDescribeCol,
                   (SQLHSTMT hstmt, SQLUSMALLINT column, velto_char* name, SQLSMALLINT buffer_length,
                    SQLSMALLINT* name_length, SQLSMALLINT* data_type, SQLULEN* column_size,
                    SQLSMALLINT* decimal_digits, SQLSMALLINT* nullable),
                   (hstmt, column, name, buffer_length, name_length, data_type, column_size, decimal_digits, nullable),
                   dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
                     // The name's pointer type is gone once it becomes an SQLPOINTER, so
                     // velto_kind must travel with it.
                     return SQLDescribeCol_Internal(s, column, name, buffer_length, name_length, data_type,
                                                    column_size, decimal_digits, nullable, velto_kind);
                   }))

VELTO_TEXT_ENTRIES(SQLColAttributes,
                   (SQLHSTMT hstmt, SQLUSMALLINT column, SQLUSMALLINT type, SQLPOINTER text,
                    SQLSMALLINT buffer_length, SQLSMALLINT* text_length, SQLLEN* value),
                   (hstmt, column, type, text, buffer_length, text_length, value),
                   dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
                     // The signature has an untyped text pointer, so velto_kind alone tells the
                     // worker how to read the buffer length.
                     return SQLColAttributes_Internal(s, column, type, text, buffer_length, text_length, value,
                                                      velto_kind);
                   }))

VELTO_TEXT_ENTRIES(SQLColAttribute,
                   (SQLHSTMT hstmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                    SQLSMALLINT buffer_length, SQLSMALLINT* text_length, SQLLEN* value),
                   (hstmt, column, field, text, buffer_length, text_length, value),
                   dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
                     return SQLColAttribute_Internal(s, column, field, text, buffer_length, text_length, value,
                                                     velto_kind);
                   }))
