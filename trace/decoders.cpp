// The decoders of options, attributes, fields, operations, types and
// directions: each shows a value at its width with its standard name, or with
// the decoder's one text for every other value.
#include "print_lines.h"
#include "printers.h"

namespace {

using velto::trace::named_value;

// Maps the codes passed to ODBC calls to the names of their constants for the trace. The codes sit
// in constant tables, and VELTO_DECODER generates a function with C linkage that looks its
// argument up in one table and writes one line with the number and the name or fallback text. A
// new decoder of this kind takes a table and one macro line. Nullability works differently: its
// table is reached through nullable_name, which the column attribute printer also calls, and
// through a printer that follows a pointer. Nothing is stored between calls, so the decoders may
// run in any order.
constexpr named_value stats_unique_names[] = {VELTO_NAMED(SQL_INDEX_UNIQUE), VELTO_NAMED(SQL_INDEX_ALL)};
// Kept apart from the uniqueness table because the codes overlap: 0 is SQL_QUICK here but
// SQL_INDEX_UNIQUE there, and 1 is SQL_ENSURE here but SQL_INDEX_ALL there.
constexpr named_value stats_accuracy_names[] = {VELTO_NAMED(SQL_QUICK), VELTO_NAMED(SQL_ENSURE)};
// The codes are 200 to 202 and, far from them, 10001 for SQL_ATTR_OUTPUT_NTS, so the lookup has to
// compare values and cannot use the code as an index.
constexpr named_value envattr_names[] = {VELTO_NAMED(SQL_ATTR_ODBC_VERSION), VELTO_NAMED(SQL_ATTR_CONNECTION_POOLING),
                                         VELTO_NAMED(SQL_ATTR_CP_MATCH), VELTO_NAMED(SQL_ATTR_OUTPUT_NTS)};

// Covers descriptor fields that SQLColAttribute has no use for, such as SQL_DESC_DATA_PTR, so it
// is longer than the field table of the column attribute printer. That table also holds the kind
// of each value and is separate: a new field that both calls accept needs a row in each.
constexpr named_value descfield_names[] = {
    VELTO_NAMED(SQL_DESC_CONCISE_TYPE),
    VELTO_NAMED(SQL_DESC_DISPLAY_SIZE),
    VELTO_NAMED(SQL_DESC_UNSIGNED),
    VELTO_NAMED(SQL_DESC_FIXED_PREC_SCALE),
    VELTO_NAMED(SQL_DESC_UPDATABLE),
    VELTO_NAMED(SQL_DESC_AUTO_UNIQUE_VALUE),
    VELTO_NAMED(SQL_DESC_CASE_SENSITIVE),
    VELTO_NAMED(SQL_DESC_SEARCHABLE),
    VELTO_NAMED(SQL_DESC_TYPE_NAME),
    VELTO_NAMED(SQL_DESC_TABLE_NAME),
    VELTO_NAMED(SQL_DESC_SCHEMA_NAME),
    VELTO_NAMED(SQL_DESC_CATALOG_NAME),
    VELTO_NAMED(SQL_DESC_LABEL),
    VELTO_NAMED(SQL_DESC_ARRAY_SIZE),
    VELTO_NAMED(SQL_DESC_ARRAY_STATUS_PTR),
    VELTO_NAMED(SQL_DESC_BASE_COLUMN_NAME),
    VELTO_NAMED(SQL_DESC_BASE_TABLE_NAME),
    VELTO_NAMED(SQL_DESC_BIND_OFFSET_PTR),
    VELTO_NAMED(SQL_DESC_BIND_TYPE),
    VELTO_NAMED(SQL_DESC_DATETIME_INTERVAL_PRECISION),
    VELTO_NAMED(SQL_DESC_LITERAL_PREFIX),
    VELTO_NAMED(SQL_DESC_LITERAL_SUFFIX),
    VELTO_NAMED(SQL_DESC_LOCAL_TYPE_NAME),
    VELTO_NAMED(SQL_DESC_MAXIMUM_SCALE),
    VELTO_NAMED(SQL_DESC_MINIMUM_SCALE),
    VELTO_NAMED(SQL_DESC_NUM_PREC_RADIX),
    VELTO_NAMED(SQL_DESC_PARAMETER_TYPE),
    VELTO_NAMED(SQL_DESC_ROWS_PROCESSED_PTR),
    VELTO_NAMED(SQL_DESC_ROWVER),
    VELTO_NAMED(SQL_DESC_COUNT),
    VELTO_NAMED(SQL_DESC_TYPE),
    VELTO_NAMED(SQL_DESC_LENGTH),
    VELTO_NAMED(SQL_DESC_OCTET_LENGTH_PTR),
    VELTO_NAMED(SQL_DESC_PRECISION),
    VELTO_NAMED(SQL_DESC_SCALE),
    VELTO_NAMED(SQL_DESC_DATETIME_INTERVAL_CODE),
    VELTO_NAMED(SQL_DESC_NULLABLE),
    VELTO_NAMED(SQL_DESC_INDICATOR_PTR),
    VELTO_NAMED(SQL_DESC_DATA_PTR),
    VELTO_NAMED(SQL_DESC_NAME),
    VELTO_NAMED(SQL_DESC_UNNAMED),
    VELTO_NAMED(SQL_DESC_OCTET_LENGTH),
    VELTO_NAMED(SQL_DESC_ALLOC_TYPE),
};

// The standard's connection attributes only: the manager's own attributes
// beyond them show the fallback text.
constexpr named_value connattr_names[] = {
    VELTO_NAMED(SQL_ATTR_ACCESS_MODE),        VELTO_NAMED(SQL_ATTR_AUTOCOMMIT),
    VELTO_NAMED(SQL_ATTR_LOGIN_TIMEOUT),      VELTO_NAMED(SQL_ATTR_TRACE),
    VELTO_NAMED(SQL_ATTR_TRACEFILE),          VELTO_NAMED(SQL_ATTR_TRANSLATE_LIB),
    VELTO_NAMED(SQL_ATTR_TRANSLATE_OPTION),   VELTO_NAMED(SQL_ATTR_TXN_ISOLATION),
    VELTO_NAMED(SQL_ATTR_CURRENT_CATALOG),    VELTO_NAMED(SQL_ATTR_ODBC_CURSORS),
    VELTO_NAMED(SQL_ATTR_QUIET_MODE),         VELTO_NAMED(SQL_ATTR_PACKET_SIZE),
    VELTO_NAMED(SQL_ATTR_CONNECTION_TIMEOUT), VELTO_NAMED(SQL_ATTR_DISCONNECT_BEHAVIOR),
    VELTO_NAMED(SQL_ATTR_ENLIST_IN_DTC),      VELTO_NAMED(SQL_ATTR_ENLIST_IN_XA),
    VELTO_NAMED(SQL_ATTR_CONNECTION_DEAD),    VELTO_NAMED(SQL_ATTR_AUTO_IPD),
    VELTO_NAMED(SQL_ATTR_METADATA_ID),
};

// SQL_COMMIT is 0 and SQL_ROLLBACK is 1; 2 or -1 shows "invalid completion type".
constexpr named_value tran_completion_names[] = {VELTO_NAMED(SQL_COMMIT), VELTO_NAMED(SQL_ROLLBACK)};

// The codes run from 0 to 7 without a gap. In the standard the three bookmark operations belong to
// SQLBulkOperations and the first four to SQLSetPos, while SQL_ADD is known to both; since the
// numbers do not clash, one table can name the operations of either call.
constexpr named_value setpos_oper_names[] = {
    VELTO_NAMED(SQL_POSITION),           VELTO_NAMED(SQL_REFRESH),
    VELTO_NAMED(SQL_UPDATE),             VELTO_NAMED(SQL_DELETE),
    VELTO_NAMED(SQL_ADD),                VELTO_NAMED(SQL_UPDATE_BY_BOOKMARK),
    VELTO_NAMED(SQL_DELETE_BY_BOOKMARK), VELTO_NAMED(SQL_FETCH_BY_BOOKMARK),
};

// Codes 0, 1 and 2 in this order; they overlap with the operation codes above, so the operation
// and the lock of one SQLSetPos call need separate decoders.
constexpr named_value setpos_lock_names[] = {VELTO_NAMED(SQL_LOCK_NO_CHANGE), VELTO_NAMED(SQL_LOCK_EXCLUSIVE),
                                             VELTO_NAMED(SQL_LOCK_UNLOCK)};

// The last three codes are negative in the standard: SQL_DIAG_ROW_NUMBER is -1248. The decoder
// must therefore take a signed SQLSMALLINT; as an unsigned 16-bit number the same code would be
// 64288 and match no row.
constexpr named_value diag_names[] = {
    VELTO_NAMED(SQL_DIAG_RETURNCODE),       VELTO_NAMED(SQL_DIAG_NUMBER),
    VELTO_NAMED(SQL_DIAG_ROW_COUNT),        VELTO_NAMED(SQL_DIAG_SQLSTATE),
    VELTO_NAMED(SQL_DIAG_NATIVE),           VELTO_NAMED(SQL_DIAG_MESSAGE_TEXT),
    VELTO_NAMED(SQL_DIAG_DYNAMIC_FUNCTION), VELTO_NAMED(SQL_DIAG_CLASS_ORIGIN),
    VELTO_NAMED(SQL_DIAG_SUBCLASS_ORIGIN),  VELTO_NAMED(SQL_DIAG_CONNECTION_NAME),
    VELTO_NAMED(SQL_DIAG_SERVER_NAME),      VELTO_NAMED(SQL_DIAG_DYNAMIC_FUNCTION_CODE),
    VELTO_NAMED(SQL_DIAG_CURSOR_ROW_COUNT), VELTO_NAMED(SQL_DIAG_ROW_NUMBER),
    VELTO_NAMED(SQL_DIAG_COLUMN_NUMBER),
};

// These codes start at 1, so a 0 shows "unknown column type".
constexpr named_value spcols_type_names[] = {VELTO_NAMED(SQL_BEST_ROWID), VELTO_NAMED(SQL_ROWVER)};
// From the shortest scope to the longest: 0 for the current row, 1 for the transaction, 2 for the
// session.
constexpr named_value spcols_scope_names[] = {VELTO_NAMED(SQL_SCOPE_CURROW), VELTO_NAMED(SQL_SCOPE_TRANSACTION),
                                              VELTO_NAMED(SQL_SCOPE_SESSION)};
// Two rows only, unlike nullable_names below: this is what the application asks for, and "unknown"
// is no valid request, so 2 shows "unknown option" here but SQL_NULLABLE_UNKNOWN there.
constexpr named_value spcols_null_names[] = {VELTO_NAMED(SQL_NO_NULLS), VELTO_NAMED(SQL_NULLABLE)};

// The codes run from 1 to 4. SQL_CONCUR_TIMESTAMP is the older name of code 3, which shows as
// SQL_CONCUR_ROWVER.
constexpr named_value scrollopt_names[] = {VELTO_NAMED(SQL_CONCUR_READ_ONLY), VELTO_NAMED(SQL_CONCUR_LOCK),
                                           VELTO_NAMED(SQL_CONCUR_ROWVER), VELTO_NAMED(SQL_CONCUR_VALUES)};

// 7 (the resume orientation) has no name here.
constexpr named_value fetchtype_names[] = {
    VELTO_NAMED(SQL_FETCH_NEXT),     VELTO_NAMED(SQL_FETCH_FIRST),    VELTO_NAMED(SQL_FETCH_LAST),
    VELTO_NAMED(SQL_FETCH_PRIOR),    VELTO_NAMED(SQL_FETCH_ABSOLUTE), VELTO_NAMED(SQL_FETCH_RELATIVE),
    VELTO_NAMED(SQL_FETCH_BOOKMARK),
};

// SQL_ALL_TYPES is a request to SQLGetTypeInfo and not the type of a column, so it is added here
// beside the shared list of data types. Type codes can be negative, SQL_BIGINT being -5, which is
// why the decoder takes a signed SQLSMALLINT.
constexpr named_value typeinfo_names[] = {VELTO_NAMED(SQL_ALL_TYPES), VELTO_SQL_DATA_TYPE_NAMES};

// The decoder takes an SQLINTEGER, so a wrong option such as 65536 is not cut to 0 on the way in
// and then shown as SQL_CLOSE.
constexpr named_value freestmt_names[] = {VELTO_NAMED(SQL_CLOSE), VELTO_NAMED(SQL_DROP), VELTO_NAMED(SQL_UNBIND),
                                          VELTO_NAMED(SQL_RESET_PARAMS)};

// The ODBC 2 statement options; 13 and 14 have no name here.
#define VELTO_STATEMENT_OPTION_NAMES                                                                  \
  VELTO_NAMED(SQL_QUERY_TIMEOUT), VELTO_NAMED(SQL_MAX_ROWS), VELTO_NAMED(SQL_NOSCAN),                 \
      VELTO_NAMED(SQL_MAX_LENGTH), VELTO_NAMED(SQL_ASYNC_ENABLE), VELTO_NAMED(SQL_BIND_TYPE),         \
      VELTO_NAMED(SQL_CURSOR_TYPE), VELTO_NAMED(SQL_CONCURRENCY), VELTO_NAMED(SQL_KEYSET_SIZE),       \
      VELTO_NAMED(SQL_ROWSET_SIZE), VELTO_NAMED(SQL_SIMULATE_CURSOR), VELTO_NAMED(SQL_RETRIEVE_DATA), \
      VELTO_NAMED(SQL_USE_BOOKMARKS)

// The rows come from a macro because connopt_names starts with the same ones; a row added to the
// macro appears in both tables.
constexpr named_value stmtopt_names[] = {VELTO_STATEMENT_OPTION_NAMES};

// A connection option may carry a statement option, set for every statement.
constexpr named_value connopt_names[] = {
    VELTO_STATEMENT_OPTION_NAMES,       VELTO_NAMED(SQL_ACCESS_MODE),   VELTO_NAMED(SQL_AUTOCOMMIT),
    VELTO_NAMED(SQL_LOGIN_TIMEOUT),     VELTO_NAMED(SQL_OPT_TRACE),     VELTO_NAMED(SQL_OPT_TRACEFILE),
    VELTO_NAMED(SQL_TRANSLATE_DLL),     VELTO_NAMED(SQL_TRANSLATE_OPTION), VELTO_NAMED(SQL_TXN_ISOLATION),
    VELTO_NAMED(SQL_CURRENT_QUALIFIER), VELTO_NAMED(SQL_ODBC_CURSORS),  VELTO_NAMED(SQL_QUIET_MODE),
    VELTO_NAMED(SQL_PACKET_SIZE),
};

// 9 and 13 have no attribute name of their own, and the metadata attribute
// shows the fallback text.
constexpr named_value stmtattr_names[] = {
    VELTO_NAMED(SQL_ATTR_QUERY_TIMEOUT),
    VELTO_NAMED(SQL_ATTR_MAX_ROWS),
    VELTO_NAMED(SQL_ATTR_NOSCAN),
    VELTO_NAMED(SQL_ATTR_MAX_LENGTH),
    VELTO_NAMED(SQL_ATTR_ASYNC_ENABLE),
    VELTO_NAMED(SQL_ATTR_ROW_BIND_TYPE),
    VELTO_NAMED(SQL_ATTR_CURSOR_TYPE),
    VELTO_NAMED(SQL_ATTR_CONCURRENCY),
    VELTO_NAMED(SQL_ATTR_KEYSET_SIZE),
    VELTO_NAMED(SQL_ATTR_SIMULATE_CURSOR),
    VELTO_NAMED(SQL_ATTR_RETRIEVE_DATA),
    VELTO_NAMED(SQL_ATTR_USE_BOOKMARKS),
    VELTO_NAMED(SQL_ATTR_ROW_NUMBER),
    VELTO_NAMED(SQL_ATTR_ENABLE_AUTO_IPD),
    VELTO_NAMED(SQL_ATTR_FETCH_BOOKMARK_PTR),
    VELTO_NAMED(SQL_ATTR_PARAM_BIND_OFFSET_PTR),
    VELTO_NAMED(SQL_ATTR_PARAM_BIND_TYPE),
    VELTO_NAMED(SQL_ATTR_PARAM_OPERATION_PTR),
    VELTO_NAMED(SQL_ATTR_PARAM_STATUS_PTR),
    VELTO_NAMED(SQL_ATTR_PARAMS_PROCESSED_PTR),
    VELTO_NAMED(SQL_ATTR_PARAMSET_SIZE),
    VELTO_NAMED(SQL_ATTR_ROW_BIND_OFFSET_PTR),
    VELTO_NAMED(SQL_ATTR_ROW_OPERATION_PTR),
    VELTO_NAMED(SQL_ATTR_ROW_STATUS_PTR),
    VELTO_NAMED(SQL_ATTR_ROWS_FETCHED_PTR),
    VELTO_NAMED(SQL_ATTR_ROW_ARRAY_SIZE),
    VELTO_NAMED(SQL_ATTR_APP_ROW_DESC),
    VELTO_NAMED(SQL_ATTR_APP_PARAM_DESC),
    VELTO_NAMED(SQL_ATTR_IMP_ROW_DESC),
    VELTO_NAMED(SQL_ATTR_IMP_PARAM_DESC),
    VELTO_NAMED(SQL_ATTR_CURSOR_SENSITIVITY),
    VELTO_NAMED(SQL_ATTR_CURSOR_SCROLLABLE),
};

// Directions for listing data sources and drivers. They share 1 and 2 with fetchtype_names but
// then differ: 31, SQL_FETCH_FIRST_USER, is known only here, and 3, SQL_FETCH_LAST, only there.
constexpr named_value direction_names[] = {VELTO_NAMED(SQL_FETCH_NEXT), VELTO_NAMED(SQL_FETCH_FIRST),
                                           VELTO_NAMED(SQL_FETCH_FIRST_USER), VELTO_NAMED(SQL_FETCH_FIRST_SYSTEM)};

// Describes a column or parameter, where 2 means that the driver cannot tell whether nulls are
// allowed.
constexpr named_value nullable_names[] = {VELTO_NAMED(SQL_NO_NULLS), VELTO_NAMED(SQL_NULLABLE),
                                          VELTO_NAMED(SQL_NULLABLE_UNKNOWN)};

}  // namespace

// Each decoder takes its value at the width of its parameter type, which
// decides how a negative or out-of-range argument shows.
#define VELTO_DECODER(name, width, label, names, fallback)                                  \
  extern "C" void name(width value) {                                                       \
    velto::trace::value_name_line(label, value, velto::trace::name_of(names, value, fallback)); \
  }

// The arguments are the function's name, its parameter type, the label printed, the table and the
// fallback. With this first line, a value of 1 shows SQL_INDEX_ALL and 5 shows "unknown option".
// No semicolon follows because the macro expands to a complete function definition.
VELTO_DECODER(_trace_stats_unique, SQLUSMALLINT, "SQLUSMALLINT", stats_unique_names, "unknown option")
VELTO_DECODER(_trace_stats_accuracy, SQLUSMALLINT, "SQLUSMALLINT", stats_accuracy_names, "unknown option")
VELTO_DECODER(_trace_envattr_type, SQLINTEGER, "SQLINTEGER", envattr_names, "unknown environment attribute")
VELTO_DECODER(_trace_descfield_type, SQLSMALLINT, "SQLUSMALLINT", descfield_names, "unknown field identifier")
VELTO_DECODER(_trace_connattr_type, SQLINTEGER, "SQLINTEGER", connattr_names, "unknown connection attribute")
VELTO_DECODER(_trace_tran_completion, SQLSMALLINT, "SQLSMALLINT", tran_completion_names, "invalid completion type")
VELTO_DECODER(_trace_setpos_oper, SQLUSMALLINT, "SQLUSMALLINT", setpos_oper_names, "unknown operation")
VELTO_DECODER(_trace_setpos_lock, SQLUSMALLINT, "SQLUSMALLINT", setpos_lock_names, "unknown lock type")
VELTO_DECODER(_trace_diag_type, SQLSMALLINT, "SQLUSMALLINT", diag_names, "unknown diag identifier")
VELTO_DECODER(_trace_spcols_type, SQLUSMALLINT, "SQLUSMALLINT", spcols_type_names, "unknown column type")
VELTO_DECODER(_trace_spcols_scope, SQLUSMALLINT, "SQLUSMALLINT", spcols_scope_names, "unknown scope")
VELTO_DECODER(_trace_spcols_null, SQLUSMALLINT, "SQLUSMALLINT", spcols_null_names, "unknown option")
VELTO_DECODER(_trace_scrollopt_type, SQLUSMALLINT, "SQLUSMALLINT", scrollopt_names, "unknown scroll option")
VELTO_DECODER(_trace_fetchtype, SQLUSMALLINT, "SQLUSMALLINT", fetchtype_names, "unknown fetch type")
VELTO_DECODER(_trace_typeinfo, SQLSMALLINT, "SQLSMALLINT", typeinfo_names, "unknown type")
VELTO_DECODER(_trace_freestmt_option, SQLINTEGER, "SQLUSMALLINT", freestmt_names, "invalid option")
VELTO_DECODER(_trace_stmtopt_type, SQLUSMALLINT, "SQLUSMALLINT", stmtopt_names, "unknown statement option")
VELTO_DECODER(_trace_connopt_type, SQLUSMALLINT, "SQLUSMALLINT", connopt_names, "unknown connection attribute")
VELTO_DECODER(_trace_stmtattr_type, SQLINTEGER, "SQLINTEGER", stmtattr_names, "unknown statement attribute")
VELTO_DECODER(_trace_direction, SQLUSMALLINT, "SQLUSMALLINT", direction_names, "unknown direction")

extern "C" void _trace_setpos_irow(SQLUSMALLINT value) { velto::trace::value_line("SQLSETPOSIROW", value); }

// Gives other files access to the table, which the unnamed namespace hides from them. The long
// parameter lets the column attribute printer pass an SQLLEN without first cutting it to 16 bits,
// where 65537 would turn into 1 and show as SQL_NULLABLE.
const char* velto::trace::nullable_name(long value) {
  return name_of(nullable_names, value, "unknown nullable type");
}

// Prints an output argument, so it needs the flag: before the call has succeeded, the variable
// behind the pointer may hold nothing meaningful.
extern "C" void _trace_desc_null(const SQLSMALLINT* nullable, int output) {
  // Either condition leaves the address alone on the line. The else branch reads *nullable, so the
  // null test has to guard it even when output is set.
  if (nullable == nullptr || !output) velto::trace::address_line("SQLSMALLINT", nullable);
  else velto::trace::address_name_line("SQLSMALLINT", nullable, velto::trace::nullable_name(*nullable));
}
