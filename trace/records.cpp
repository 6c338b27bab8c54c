// Every trace record: its head, then the lines this table lists for its
// function, in the order of the API's arguments. A text function has one list
// for its narrow and its wide record; where the two differ in when a value is
// shown, by_kind(narrow, wide) says so.
#include "records.h"

#include "dm/functions.h"
#include "record_lines.h"

namespace velto::trace::record_layouts {

using namespace velto::trace::lines;

// Environments, connections, transactions, diagnostics and information.
inline constexpr auto SQLAllocEnv = record(print(_trace_handle_p, h_env, a1, ok_exit));
// The flag on a2 is set only in the exit record of a successful call, because before that the
// application's variable need not hold a handle yet.
inline constexpr auto SQLAllocConnect = record(print(_trace_handle, h_env, a1), print(_trace_handle_p, h_dbc, a2, ok_exit));
// a1 is the type of the handle to be made, while a2 is its parent: for SQL_HANDLE_STMT the parent
// is a connection. Labelling a2 with a1 would name the wrong kind, so h_any (0) is passed.
inline constexpr auto SQLAllocHandle = record(print(_trace_handletype, a1), print(_trace_handle, h_any, a2),
                                              print(_trace_handle_p, h_any, a3, ok_exit));
inline constexpr auto SQLFreeEnv = record(print(_trace_handle, h_env, a1));
inline constexpr auto SQLFreeConnect = record(print(_trace_handle, h_dbc, a1));
// Here a1 does describe the handle in a2, so it serves twice: printed on its own line, then passed
// as the handle's type.
inline constexpr auto SQLFreeHandle = record(print(_trace_handletype, a1), print(_trace_handle, a1, a2));
// Some attributes carry an integer in the pointer argument itself, so a3 goes out as a bare
// pointer, without a flag that would ask for the value behind it.
inline constexpr auto SQLSetEnvAttr = record(print(_trace_handle, h_env, a1), print(_trace_envattr_type, a2),
                                             print(_trace_pointer, a3), print(_trace_bufferlen, a4));
inline constexpr auto SQLGetEnvAttr =
    record(print(_trace_handle, h_env, a1), print(_trace_envattr_type, a2), print(_trace_pointer, a3),
           print(_trace_bufferlen, a4), print(_trace_integer_p, a5, ok_exit));
// The password is never read: four asterisks stand in for it.
inline constexpr auto SQLConnect =
    record(print(_trace_handle, h_dbc, a1), input_text(a2, a3), input_text(a4, a5), print(password, a6, entry),
           print(_trace_stringlen, small_label, a7));
// The input string has no returned length and shows at entry. The output string takes a7 as its
// returned length and shows only after success, when the buffer has been filled.
inline constexpr auto SQLDriverConnect =
    record(print(_trace_handle, h_dbc, a1), print(_trace_pointer, a2), print(connstr, a3, a4, no_length, entry),
           print(_trace_stringlen, small_label, a4), print(connstr, a5, a6, a7, ok_exit),
           print(_trace_stringlen, small_label, a6), print(_trace_smallint_p, a7, ok_exit),
           print(_trace_drvcn_completion, a8));
// SQL_NEED_DATA does not count as success in shows(), so the exit record of a browsing step that
// asks for more attributes passes flag 0 for the output string and its length.
inline constexpr auto SQLBrowseConnect =
    record(print(_trace_handle, h_dbc, a1), print(connstr, a2, a3, no_length, entry),
           print(_trace_stringlen, small_label, a3), print(connstr, a4, a5, a6, ok_exit), print(_trace_smallint, a5),
           print(_trace_smallint_p, a6, ok_exit));
inline constexpr auto SQLDisconnect = record(print(_trace_handle, h_dbc, a1));
// The two listings differ only in when the first returned length shows.
constexpr auto listing(auto first_length_shown) {
  // The parameter is auto so that it accepts a plain when as well as a when_by_kind; resolve() has
  // an overload for each.
  return record(print(_trace_handle, h_env, a1), print(_trace_direction, a2), print(text, a3, a4, a5, ok_exit),
                print(_trace_stringlen, small_label, a4), print(_trace_smallint_p, a5, first_length_shown),
                print(text, a6, a7, a8, ok_exit), print(_trace_stringlen, small_label, a7),
                print(_trace_smallint_p, a8, ok_exit));
}
// At the end of the list the call returns SQL_NO_DATA: the narrow record then passes flag 0 for a5
// (ok_exit), the wide one flag 1 (any_exit). The name itself stays hidden in both.
inline constexpr auto SQLDataSources = listing(by_kind(ok_exit, any_exit));
inline constexpr auto SQLDrivers = listing(ok_exit);
inline constexpr auto SQLSetConnectOption =
    record(print(_trace_handle, h_dbc, a1), print(_trace_connopt_type, a2), print(_trace_ulen, a3));
inline constexpr auto SQLGetConnectOption =
    record(print(_trace_handle, h_dbc, a1), print(_trace_connopt_type, a2), print(_trace_pointer, a3));
inline constexpr auto SQLSetConnectAttr = record(print(_trace_handle, h_dbc, a1), print(_trace_connattr_type, a2),
                                                 print(_trace_pointer, a3), print(_trace_bufferlen, a4));
inline constexpr auto SQLGetConnectAttr =
    record(print(_trace_handle, h_dbc, a1), print(_trace_connattr_type, a2), print(_trace_pointer, a3),
           print(_trace_bufferlen, a4), print(_trace_integer_p, a5, ok_exit));
inline constexpr auto SQLTransact =
    record(print(_trace_handle, h_env, a1), print(_trace_handle, h_dbc, a2), print(_trace_tran_completion, a3));
// The handle may be an environment or a connection, so its type comes from a1, where SQLTransact
// has a separate argument for each and uses constants.
inline constexpr auto SQLEndTran =
    record(print(_trace_handletype, a1), print(_trace_handle, a1, a2), print(_trace_tran_completion, a3));
// The API gives no length for the SQLSTATE buffer a4. The constants nts and no_length make the
// printer treat it as a terminated text, and ok_exit keeps it from being read before the call has
// filled it.
inline constexpr auto SQLError =
    record(print(_trace_handle, h_env, a1), print(_trace_handle, h_dbc, a2), print(_trace_handle, h_stmt, a3),
           print(text, a4, nts, no_length, ok_exit), print(_trace_integer_p, a5, by_kind(ok_exit, any_exit)),
           print(text, a6, a7, a8, ok_exit), print(_trace_stringlen, small_label, a7),
           print(_trace_smallint_p, a8, ok_exit));
// The kinds are the other way round from SQLGetDiagField: for a8 it is the narrow record that
// shows the length at any exit. With SQL_NO_DATA the narrow flag is 1 and the wide flag 0.
inline constexpr auto SQLGetDiagRec =
    record(print(_trace_handletype, a1), print(_trace_handle, a1, a2), print(_trace_smallint, a3),
           print(text, a4, nts, no_length, ok_exit), print(_trace_integer_p, a5, ok_exit),
           print(text, a6, a7, a8, ok_exit), print(_trace_stringlen, small_label, a7),
           print(_trace_smallint_p, a8, by_kind(any_exit, ok_exit)));
inline constexpr auto SQLGetDiagField =
    record(print(_trace_handletype, a1), print(_trace_handle, a1, a2), print(_trace_smallint, a3),
           print(_trace_diag_type, a4), print(_trace_pointer, a5), print(_trace_bufferlen, a6),
           print(_trace_smallint_p, a7, by_kind(ok_exit, any_exit)));
// The information type in a2 decides whether the value is a text or a number, so one printer gets
// the type, buffer and lengths together. kind tells it whether a text is narrow ('A') or wide
// ('W').
inline constexpr auto SQLGetInfo =
    record(print(_trace_handle, h_dbc, a1), print(_trace_getinfo, a2, a3, a4, a5, ok_exit, kind),
           print(_trace_smallint, a4), print(_trace_smallint_p, a5, ok_exit));
// The result printer gets the record's leave value itself, not a flag from shows(), so it receives
// 1 at exit even when the call failed.
inline constexpr auto SQLGetFunctions = record(print(_trace_handle, h_dbc, a1), print(_trace_func_name, a2, argument_form),
                                               print(_trace_func_result, a2, a3, leave));
// The text printers take 16-bit lengths.
inline constexpr auto SQLNativeSql =
    record(print(_trace_handle, h_dbc, a1), print(text, a2, low_16_bits(a3), no_length, entry),
           print(_trace_stringlen, integer_label, a3),
           print(text, a4, low_16_bits(a5), returned_16_bits(a6), ok_exit),
           print(_trace_stringlen, integer_label, a5), print(_trace_integer_p, a6, ok_exit));

// Statements, catalogs and descriptors.
inline constexpr auto statement = print(_trace_handle, h_stmt, a1);
inline constexpr auto SQLAllocStmt = record(print(_trace_handle, h_dbc, a1), print(_trace_handle_p, h_stmt, a2, ok_exit));
// statement is a finished line, copied by value into each layout that names it. It reads a1, so it
// fits only functions whose first argument is the statement handle.
inline constexpr auto SQLFreeStmt = record(statement, print(_trace_freestmt_option, a2));
inline constexpr auto SQLCancel = record(statement);
inline constexpr auto SQLCloseCursor = record(statement);
inline constexpr auto SQLExecute = record(statement);
inline constexpr auto SQLFetch = record(statement);
inline constexpr auto SQLMoreResults = record(statement);
// Each input_text gives two lines, so the nine arguments make 1 + 4 * 2 = 9 lines. The texts have
// their flag set at entry only; the length lines are printed in both records.
inline constexpr auto SQLTables = record(statement, input_text(a2, a3), input_text(a4, a5), input_text(a6, a7),
                                         input_text(a8, a9));
// A layout holds argument positions, not names, so functions with the same shape of arguments can
// share one. A change to SQLTables therefore changes the records of every function that copies it.
inline constexpr auto SQLColumns = SQLTables;
inline constexpr auto SQLColumnPrivileges = SQLTables;
inline constexpr auto SQLProcedureColumns = SQLTables;
inline constexpr auto SQLForeignKeys =
    record(statement, input_text(a2, a3), input_text(a4, a5), input_text(a6, a7), input_text(a8, a9),
           input_text(a10, a11), input_text(a12, a13));
inline constexpr auto SQLPrimaryKeys = record(statement, input_text(a2, a3), input_text(a4, a5), input_text(a6, a7));
inline constexpr auto SQLProcedures = SQLPrimaryKeys;
inline constexpr auto SQLTablePrivileges = SQLPrimaryKeys;
inline constexpr auto SQLStatistics =
    record(statement, input_text(a2, a3), input_text(a4, a5), input_text(a6, a7), print(_trace_stats_unique, a8),
           print(_trace_stats_accuracy, a9));
// The column type comes before the names, which shifts the text pairs: they start at a3, not at a2
// as in the other catalog functions.
inline constexpr auto SQLSpecialColumns =
    record(statement, print(_trace_spcols_type, a2), input_text(a3, a4), input_text(a5, a6), input_text(a7, a8),
           print(_trace_spcols_scope, a9), print(_trace_spcols_null, a10));
inline constexpr auto SQLGetTypeInfo = record(statement, print(_trace_typeinfo, a2));
inline constexpr auto SQLSetStmtOption =
    record(statement, print(_trace_stmtopt_type, a2), print(_trace_uinteger, a3));
inline constexpr auto SQLGetStmtOption =
    record(statement, print(_trace_stmtopt_type, a2), print(_trace_pointer, a3));
inline constexpr auto SQLSetStmtAttr = record(statement, print(_trace_stmtattr_type, a2), print(_trace_pointer, a3),
                                              print(_trace_bufferlen, a4));
// After a failed call only the wide record passes flag 1 for the returned length in a5.
inline constexpr auto SQLGetStmtAttr =
    record(statement, print(_trace_stmtattr_type, a2), print(_trace_pointer, a3), print(_trace_bufferlen, a4),
           print(_trace_integer_p, a5, by_kind(ok_exit, any_exit)));
inline constexpr auto SQLSetScrollOptions = record(statement, print(_trace_scrollopt_type, a2),
                                                   print(_trace_integer, a3), print(_trace_usmallint, a4));
inline constexpr auto SQLSetCursorName = record(statement, input_text(a2, a3));
// The name and its length follow different rules: after SQL_ERROR the text gets flag 0, while the
// length behind a4 still gets flag 1.
inline constexpr auto SQLGetCursorName =
    record(statement, print(text, a2, a3, a4, ok_exit), print(_trace_stringlen, small_label, a3),
           print(_trace_smallint_p, a4, any_exit));
// The length is 32 bits wide here, and only the text printer gets it cut down. A length of 40000
// has negative low 16 bits and shows no text; 70000 becomes 4464 and shows at most that much. The
// length line below still gets the full value.
inline constexpr auto SQLPrepare = record(statement, print(text, a2, low_16_bits(a3), no_length, entry),
                                          print(_trace_stringlen, integer_label, a3));
inline constexpr auto SQLExecDirect = SQLPrepare;
// The buffer in a8 is only bound by this call and is read or filled at execution, so its address
// is printed and not its content.
inline constexpr auto SQLBindParameter =
    record(statement, print(_trace_smallint, a2), print(_trace_inouttype, a3), print(_trace_c_type, a4),
           print(_trace_sql_type, a5), print(_trace_uinteger, a6), print(_trace_smallint, a7),
           print(_trace_pointer, a8), print(_trace_len, a9), print(_trace_len_p, a10, ok_exit));
inline constexpr auto SQLParamOptions = record(statement, print(_trace_ulen, a2), print(_trace_ulen_p, a3, ok_exit));
inline constexpr auto SQLDescribeParam =
    record(statement, print(_trace_usmallint, a2), print(_trace_sql_type_p, a3, ok_exit),
           print(_trace_ulen_p, a4, ok_exit), print(_trace_smallint_p, a5, ok_exit),
           print(_trace_smallint_p, a6, ok_exit));
inline constexpr auto SQLNumParams = record(statement, print(_trace_smallint_p, a2, ok_exit));
inline constexpr auto SQLParamData = record(statement, print(_trace_pointer, a2));
// No argument of this call tells the C type of the data, so the record gives only its address and
// length.
inline constexpr auto SQLPutData = record(statement, print(_trace_pointer, a2), print(_trace_len, a3));
inline constexpr auto SQLRowCount = record(statement, print(_trace_len_p, a2, ok_exit));
inline constexpr auto SQLNumResultCols = record(statement, print(_trace_smallint_p, a2, ok_exit));
// a5 is used twice: as the returned length that goes with the name in a3, and as a value on its
// own line.
inline constexpr auto SQLDescribeCol =
    record(statement, print(_trace_usmallint, a2), print(text, a3, a4, a5, ok_exit),
           print(_trace_stringlen, small_label, a4), print(_trace_smallint_p, a5, ok_exit),
           print(_trace_sql_type_p, a6, ok_exit), print(_trace_ulen_p, a7, ok_exit),
           print(_trace_smallint_p, a8, ok_exit), print(_trace_desc_null, a9, ok_exit));
inline constexpr auto SQLColAttributes =
    record(statement, print(_trace_usmallint, a2), print(_trace_colattr2_type, a3), print(_trace_pointer, a4),
           print(_trace_smallint, a5), print(_trace_smallint_p, a6, ok_exit), print(_trace_len_p, a7, ok_exit));
// The field in a3 decides whether the answer is a text at a4 or a number at a7, so a single
// printer takes them all. It expects the wide flag as 0 or 1, not as the character that SQLGetInfo
// passes.
inline constexpr auto SQLColAttribute =
    record(statement, print(_trace_usmallint, a2), print(_trace_colattr3_type, a3),
           print(_trace_colattr3_data, a3, a4, a5, a6, a7, wide_flag, ok_exit));
inline constexpr auto SQLBindCol =
    record(statement, print(_trace_usmallint, a2), print(_trace_c_type, a3), print(_trace_pointer, a4),
           print(_trace_len, a5), print(_trace_len_p, a6, ok_exit));
// a5 points to an array with one status per row, not to a single value; never keeps its flag 0 in
// both records.
inline constexpr auto SQLExtendedFetch =
    record(statement, print(_trace_fetchtype, a2), print(_trace_len, a3), print(_trace_ulen_p, a4, ok_exit),
           print(_trace_usmallint_p, a5, never));
inline constexpr auto SQLFetchScroll = record(statement, print(_trace_fetchtype, a2), print(_trace_len, a3));
// The data can be read only by its C type, so the printer takes a3 with the buffer, and a5 and a6
// for its size and returned length. Before a successful exit the buffer holds no result, hence
// ok_exit.
inline constexpr auto SQLGetData =
    record(statement, print(_trace_usmallint, a2), print(_trace_c_type, a3),
           print(_trace_data, a3, a4, a5, a6, ok_exit), print(_trace_len, a5), print(_trace_len_p, a6, ok_exit));
inline constexpr auto SQLSetPos = record(statement, print(_trace_setpos_irow, a2), print(_trace_setpos_oper, a3),
                                         print(_trace_setpos_lock, a4));
inline constexpr auto SQLBulkOperations = record(statement, print(_trace_setpos_oper, a2));
// The counterpart of statement for functions whose first argument is a descriptor handle.
inline constexpr auto descriptor = print(_trace_handle, h_desc, a1);
inline constexpr auto SQLCopyDesc = record(descriptor, print(_trace_handle, h_desc, a2));
inline constexpr auto SQLGetDescField =
    record(descriptor, print(_trace_smallint, a2), print(_trace_descfield_type, a3), print(_trace_pointer, a4),
           print(_trace_bufferlen, a5), print(_trace_integer_p, a6, ok_exit));
inline constexpr auto SQLSetDescField = record(descriptor, print(_trace_smallint, a2),
                                               print(_trace_descfield_type, a3), print(_trace_pointer, a4),
                                               print(_trace_bufferlen, a5));
// A subtype code has a meaning only together with its type, so the subtype printer takes a6 as
// well as a7. Both are output addresses, which is why the line waits for success.
inline constexpr auto SQLGetDescRec =
    record(descriptor, print(_trace_smallint, a2), print(text, a3, a4, a5, ok_exit),
           print(_trace_stringlen, small_label, a4), print(_trace_smallint_p, a5, ok_exit),
           print(_trace_sql_type_p, a6, ok_exit), print(_trace_sql_subtype, a6, a7, ok_exit),
           print(_trace_len_p, a8, ok_exit), print(_trace_smallint_p, a9, ok_exit),
           print(_trace_smallint_p, a10, ok_exit), print(_trace_desc_null, a11, ok_exit));
inline constexpr auto SQLSetDescRec =
    record(descriptor, print(_trace_smallint, a2), print(_trace_smallint, a3), print(_trace_smallint, a4),
           print(_trace_len, a5), print(_trace_smallint, a6), print(_trace_smallint, a7), print(_trace_pointer, a8),
           print(_trace_len_p, a9, ok_exit), print(_trace_len_p, a10, ok_exit));

}  // namespace velto::trace::record_layouts

// The record functions themselves, over the declarations of records.def:
// trace_<name>(leave, retcode, p1, p2, ...) writes the layout of its function.
#define VELTO_CAT(a, b) VELTO_CAT_(a, b)
// The second step is needed because ## pastes its operands unexpanded. Going through VELTO_CAT
// first turns VELTO_COUNT into its number; pasted directly, the result would be
// VELTO_PARAMS_VELTO_COUNT.
#define VELTO_CAT_(a, b) a##b
// The arguments push the descending numbers to the right, and the 14th item is the count. With
// three arguments, 13 stands at position 4 and so 3 at position 14. This holds for 1 to 13
// arguments; an empty list also counts as 1.
#define VELTO_COUNT(...) VELTO_COUNT_(__VA_ARGS__, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1)
#define VELTO_COUNT_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, n, ...) n

// types is a list in its own parentheses, so writing it after a macro name makes a call. (SQLHDBC,
// SQLSMALLINT) counts as 2, selects VELTO_PARAMS_2 and yields "SQLHDBC p1, SQLSMALLINT p2".
#define VELTO_PARAMS(types) VELTO_CAT(VELTO_PARAMS_, VELTO_COUNT types) types
// The name is simply put after the type, so a type must allow that form: an array or a plain
// function pointer type would not. A comma inside a type would be counted as another argument.
#define VELTO_PARAMS_1(t1) t1 p1
// From here on each macro leaves all but the last type to the next shorter one and adds its own
// parameter, so pN always has the Nth type.
#define VELTO_PARAMS_2(t1, t2) VELTO_PARAMS_1(t1), t2 p2
#define VELTO_PARAMS_3(t1, t2, t3) VELTO_PARAMS_2(t1, t2), t3 p3
#define VELTO_PARAMS_4(t1, t2, t3, t4) VELTO_PARAMS_3(t1, t2, t3), t4 p4
#define VELTO_PARAMS_5(t1, t2, t3, t4, t5) VELTO_PARAMS_4(t1, t2, t3, t4), t5 p5
#define VELTO_PARAMS_6(t1, t2, t3, t4, t5, t6) VELTO_PARAMS_5(t1, t2, t3, t4, t5), t6 p6
#define VELTO_PARAMS_7(t1, t2, t3, t4, t5, t6, t7) VELTO_PARAMS_6(t1, t2, t3, t4, t5, t6), t7 p7
#define VELTO_PARAMS_8(t1, t2, t3, t4, t5, t6, t7, t8) VELTO_PARAMS_7(t1, t2, t3, t4, t5, t6, t7), t8 p8
#define VELTO_PARAMS_9(t1, t2, t3, t4, t5, t6, t7, t8, t9) VELTO_PARAMS_8(t1, t2, t3, t4, t5, t6, t7, t8), t9 p9
#define VELTO_PARAMS_10(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10) \
  VELTO_PARAMS_9(t1, t2, t3, t4, t5, t6, t7, t8, t9), t10 p10
#define VELTO_PARAMS_11(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11) \
  VELTO_PARAMS_10(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10), t11 p11
#define VELTO_PARAMS_12(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12) \
  VELTO_PARAMS_11(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11), t12 p12
// A function with more arguments needs a further step here, in VELTO_ARGS and in both counting
// macros, and a further constant after a13 in record_lines.h.
#define VELTO_PARAMS_13(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13) \
  VELTO_PARAMS_12(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12), t13 p13

// Only the count of the types matters here, so the macros it selects take no parameters. They list
// p1 to pN in order, which is what makes aN in a layout mean pN.
#define VELTO_ARGS(types) VELTO_CAT(VELTO_ARGS_, VELTO_COUNT types)
#define VELTO_ARGS_1 p1
#define VELTO_ARGS_2 VELTO_ARGS_1, p2
#define VELTO_ARGS_3 VELTO_ARGS_2, p3
#define VELTO_ARGS_4 VELTO_ARGS_3, p4
#define VELTO_ARGS_5 VELTO_ARGS_4, p5
#define VELTO_ARGS_6 VELTO_ARGS_5, p6
#define VELTO_ARGS_7 VELTO_ARGS_6, p7
#define VELTO_ARGS_8 VELTO_ARGS_7, p8
#define VELTO_ARGS_9 VELTO_ARGS_8, p9
#define VELTO_ARGS_10 VELTO_ARGS_9, p10
#define VELTO_ARGS_11 VELTO_ARGS_10, p11
#define VELTO_ARGS_12 VELTO_ARGS_11, p12
#define VELTO_ARGS_13 VELTO_ARGS_12, p13

// record_name and layout are separate so that a wide record can use the layout of its narrow one
// while keeping its own function number, dmf_<name>W. The braces build the record_call. A layout
// that names a position beyond the function's arguments does not compile, since std::get rejects
// the index.
#define VELTO_RECORD_BODY(record_name, layout, wide, types)                                          \
  extern "C" void trace_##record_name(int trace_leave, int retcode, VELTO_PARAMS(types)) {           \
    velto::trace::lines::write_record(dmf_##record_name, velto::trace::record_layouts::layout,       \
                                      {trace_leave, retcode, wide}, VELTO_ARGS(types));              \
  }

#undef VELTO_RECORD
#undef VELTO_TEXT_RECORD
// A record without a text kind always passes wide as false, so by_kind in its layout would take
// the narrow choice.
#define VELTO_RECORD(name, types) VELTO_RECORD_BODY(name, name, false, types)
// SQLTables, for example, gives trace_SQLTables with wide false and trace_SQLTablesW with wide
// true, both over the layout SQLTables. The namespaces must be those of the declarations in
// records.h, and the same type names are looked up separately in each.
#define VELTO_TEXT_RECORD(name, types)                  \
  namespace velto_narrow_text {                         \
  VELTO_RECORD_BODY(name, name, false, types)           \
  }                                                     \
  namespace velto_wide_text {                           \
  VELTO_RECORD_BODY(name##W, name, true, types)         \
  }
#include "records.def"
