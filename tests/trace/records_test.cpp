// The trace records: every record names its own function, the model record
// in full, when each record shows the values behind its pointers, and the
// lengths the text printers are given.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <sqlext.h>

#include "guard_page.h"
#include "tests/inst/locale_guard.h"
#include "trace/records.h"
#include "trace_capture.h"

namespace {

// The time line and the thread's identifier vary from run to run.
std::string without_head_values(const std::string& text) {
  // The newlines, brackets and digit counts must match exactly; a time line of another shape stays
  // as it is and then fails the comparison with the head.
  std::string t = std::regex_replace(text, std::regex("\n\\[\\d{6}\\.\\d{6}\\]\n"), "\n[time]\n");
  return std::regex_replace(t, std::regex("(Application     )[0-9A-F]{8} "), "$1<thread> ");
}

using velto_test::box;
using velto_test::line;
std::string entry_head(const std::string& function) {
  return "\n[time]\nApplication     <thread> ENTER " + function + "\n";
}
// EXIT is followed by two spaces to line up with ENTER, so the function names start in the same
// column. The caller passes the return code as number and name, such as 0 (SQL_SUCCESS).
std::string exit_head(const std::string& function, const std::string& rc) {
  return "\n[time]\nApplication     <thread> EXIT  " + function + " with return code " + rc + "\n";
}

// Deduces the argument types from the record function's own signature and passes a
// value-initialised argument for each, which is null for a pointer and 0 for a number. A record
// can gain or lose a parameter without a change here, as long as it starts with the two ints for
// entry or exit and the return code.
template <class... A>
void call_with_zeros(void (*record)(int, int, A...), int leave, int rc) {
  record(leave, rc, A{}...);
}

// Gives records with different arguments one common signature, so that a single loop can call
// them. The name is the text expected in the head.
struct Record {
  std::string function;
  std::function<void(int, int)> call;
};

// With the two macros defined as below, each entry of the included table becomes an initialiser,
// and a text entry becomes two: the plain name and the name with W. The macros are undefined first
// because a second, different definition would be an error, while undefining a name without a
// definition is allowed. The list is built at the first call and then shared.
const std::vector<Record>& all_records() {
  static const std::vector<Record> records = {
#undef VELTO_RECORD
#undef VELTO_TEXT_RECORD
#define VELTO_RECORD(name, types) {#name, [](int l, int r) { call_with_zeros(&trace_##name, l, r); }},
#define VELTO_TEXT_RECORD(name, types) \
  VELTO_RECORD(name, types) {#name "W", [](int l, int r) { call_with_zeros(&trace_##name##W, l, r); }},
#include "trace/records.def"
#undef VELTO_RECORD
#undef VELTO_TEXT_RECORD
  };
  return records;
}

// Every record, at entry and at a successful exit, with null handles and
// addresses and zero lengths: it names its own function and reads nothing.
TEST(TraceRecords, EveryRecordNamesItsOwnFunction) {
  // The narrow and wide forms count separately. Without the fixed count, a table that lost entries
  // or came out empty would still pass the loop below. Adding a record means changing this number.
  ASSERT_EQ(all_records().size(), 112u);
  velto_test::TraceCapture capture;
  for (const Record& r : all_records()) {
    std::string entry = without_head_values(capture([&] { r.call(0, 0); }));
    // Searching backwards from position 0 can match at the beginning alone, so this asks whether
    // the text starts with the head.
    EXPECT_EQ(entry.rfind(entry_head(r.function), 0), 0u) << entry;
    std::string exit = without_head_values(capture([&] { r.call(1, SQL_SUCCESS); }));
    EXPECT_EQ(exit.rfind(exit_head(r.function, "0 (SQL_SUCCESS)"), 0), 0u) << exit;
    // glibc prints a null %p as (nil), whereas the printers write 0x0. The pointers are all null
    // in this call, so a record that bypasses the printers is caught.
    EXPECT_EQ(exit.find("(nil)"), std::string::npos) << "a null address goes through %p: " << exit;
  }
}

int object;
void* const live = &object;

// At entry the input texts are shown; at exit the same arguments give addresses and lengths
// without boxes. The server is passed with SQL_NTS and the others with explicit lengths, so both
// ways of giving a length go through the record. The password box holds four stars for a
// six-character password, while the length line after it still prints 6.
TEST(TraceRecords, TheModelRecordSQLConnect) {
  velto_test::LocaleGuard utf8("C.UTF-8");
  velto_test::TraceCapture capture;
  SQLCHAR server[] = "demo", user[] = "dbuser", password[] = "s3cr3t";
  std::string entry = without_head_values(capture([&] { trace_SQLConnect(0, 0, live, server, SQL_NTS, user, 6, password, 6); }));
  EXPECT_EQ(entry, entry_head("SQLConnect") + line("SQLHDBC", "   <p>") + line("SQLCHAR", " * <p>") + box("demo") +
                       line("SQLSMALLINT", "   -3 (SQL_NTS)") + line("SQLCHAR", " * <p>") + box("dbuser") +
                       line("SQLSMALLINT", "   6") + line("SQLCHAR", " * <p>") + box("****") +
                       line("SQLSMALLINT", "   6"));
  std::string exit = without_head_values(capture([&] { trace_SQLConnect(1, 0, live, server, SQL_NTS, user, 6, password, 6); }));
  EXPECT_EQ(exit, exit_head("SQLConnect", "0 (SQL_SUCCESS)") + line("SQLHDBC", "   <p>") + line("SQLCHAR", " * <p>") +
                      line("SQLSMALLINT", "   -3 (SQL_NTS)") + line("SQLCHAR", " * <p>") + line("SQLSMALLINT", "   6") +
                      line("SQLCHAR", " * <p>") + line("SQLSMALLINT", "   6"));

  SQLWCHAR wserver[] = L"d\u00e9mo", wuser[] = L"dbuser", wpassword[] = L"p\u00e4ss";
  std::string wide =
      without_head_values(capture([&] { trace_SQLConnectW(0, 0, nullptr, wserver, SQL_NTS, wuser, 6, wpassword, 4); }));
  // The server box is written out by hand: four columns of text and 36 spaces fill the width of
  // 40, although the text takes five bytes.
  EXPECT_EQ(wide, entry_head("SQLConnectW") + line("SQLHDBC", "   0x0 (SQL_NULL_HANDLE)") + line("SQLWCHAR", " * <p>") +
                      "\t\t\t\t  | d\xc3\xa9mo" + std::string(36, ' ') + " |\n" + line("SQLSMALLINT", "   -3 (SQL_NTS)") +
                      line("SQLWCHAR", " * <p>") + box("dbuser") + line("SQLSMALLINT", "   6") +
                      line("SQLWCHAR", " * <p>") + box("****") + line("SQLSMALLINT", "   4"));
  // Looks for the password itself, in UTF-8 for the wide call, so the rule that it stays out of
  // the trace is checked apart from the layout of the lines.
  EXPECT_EQ(wide.find("p\xc3\xa4ss"), std::string::npos);
  EXPECT_EQ(entry.find("s3cr3t"), std::string::npos);
}

// What each record shows behind its pointers, by return code: the values the
// tables mark for every exit, and the few records whose narrow and wide forms
// differ.
TEST(TraceRecords, WhenValuesAreShown) {
  // Each variable holds its own number, so a match tells which pointer was followed. The lambdas
  // below capture nothing and can use these because they are static.
  static SQLSMALLINT length = 4242;
  static SQLINTEGER native = 4343, integer = 4444;
  static SQLULEN rows = 4545;
  static SQLUSMALLINT statuses[] = {4646, 4646};
  static SQLLEN indicator = 4747;
  static SQLCHAR text[8] = "abc";
  static SQLWCHAR wtext[8] = L"abc";
  struct Row {
    const char* what;
    std::function<void()> call;
    // The text to look for. The parentheses in (4242) are how a value behind a pointer is printed;
    // a bar followed by abc means that the text was shown in a box.
    const char* value;
    bool shown;
  };
  // In each call the first argument is 1 at exit and the second is the return code. On SQL_ERROR,
  // SQLErrorW, SQLGetDiagFieldW and SQLGetStmtAttrW show values that their narrow forms withhold.
  // SQLGetDiagRec is the other way round: on SQL_NO_DATA the narrow form shows the length and the
  // wide one does not. One record may also treat its pointers differently: SQLGetCursorName on an
  // invalid handle shows the length but not the name.
  const Row rows_[] = {
      {"SQLGetDiagRec, no data: the message length",
       [] { trace_SQLGetDiagRec(1, SQL_NO_DATA, 1, live, 1, text, &native, text, 8, &length); }, "(4242)", true},
      {"SQLGetDiagRecW, no data: not the message length",
       [] { trace_SQLGetDiagRecW(1, SQL_NO_DATA, 1, live, 1, wtext, &native, wtext, 8, &length); }, "(4242)", false},
      {"SQLGetDiagRecW, success: the message length",
       [] { trace_SQLGetDiagRecW(1, SQL_SUCCESS, 1, live, 1, wtext, &native, wtext, 8, &length); }, "(4242)", true},
      {"SQLErrorW, error: the native error",
       [] { trace_SQLErrorW(1, SQL_ERROR, live, live, live, wtext, &native, wtext, 8, &length); }, "(4343)", true},
      {"SQLError, error: not the native error",
       [] { trace_SQLError(1, SQL_ERROR, live, live, live, text, &native, text, 8, &length); }, "(4343)", false},
      {"SQLDataSourcesW, error: the name length",
       [] { trace_SQLDataSourcesW(1, SQL_ERROR, live, SQL_FETCH_NEXT, wtext, 8, &length, wtext, 8, nullptr); },
       "(4242)", true},
      {"SQLDataSources, error: not the name length",
       [] { trace_SQLDataSources(1, SQL_ERROR, live, SQL_FETCH_NEXT, text, 8, &length, text, 8, nullptr); }, "(4242)",
       false},
      {"SQLDriversW, error: not the description length",
       [] { trace_SQLDriversW(1, SQL_ERROR, live, SQL_FETCH_NEXT, wtext, 8, &length, wtext, 8, nullptr); }, "(4242)",
       false},
      {"SQLGetDiagFieldW, error: the length",
       [] { trace_SQLGetDiagFieldW(1, SQL_ERROR, 3, live, 0, SQL_DIAG_NUMBER, text, 8, &length); }, "(4242)", true},
      {"SQLGetDiagField, error: not the length",
       [] { trace_SQLGetDiagField(1, SQL_ERROR, 3, live, 0, SQL_DIAG_NUMBER, text, 8, &length); }, "(4242)", false},
      {"SQLGetStmtAttrW, error: the length",
       [] { trace_SQLGetStmtAttrW(1, SQL_ERROR, live, SQL_ATTR_ROW_ARRAY_SIZE, text, 8, &integer); }, "(4444)", true},
      {"SQLGetStmtAttr, error: not the length",
       [] { trace_SQLGetStmtAttr(1, SQL_ERROR, live, SQL_ATTR_ROW_ARRAY_SIZE, text, 8, &integer); }, "(4444)", false},
      {"SQLGetCursorName, error: the length",
       [] { trace_SQLGetCursorName(1, SQL_ERROR, live, text, 8, &length); }, "(4242)", true},
      {"SQLGetCursorName, invalid handle: the length",
       [] { trace_SQLGetCursorName(1, SQL_INVALID_HANDLE, live, text, 8, &length); }, "(4242)", true},
      {"SQLGetCursorName, invalid handle: not the name",
       [] { trace_SQLGetCursorName(1, SQL_INVALID_HANDLE, live, text, 8, &length); }, "| abc", false},
      {"SQLGetCursorName at entry: not the length", [] { trace_SQLGetCursorName(0, 0, live, text, 8, &length); },
       "(4242)", false},
      {"SQLExtendedFetch, success: the row count", [] { trace_SQLExtendedFetch(1, 0, live, 1, 0, &rows, statuses); },
       "(4545)", true},
      {"SQLExtendedFetch, success: never the row statuses",
       [] { trace_SQLExtendedFetch(1, 0, live, 1, 0, &rows, statuses); }, "4646", false},
      {"SQLGetData, no data: not the indicator",
       [] { trace_SQLGetData(1, SQL_NO_DATA, live, 1, SQL_C_CHAR, text, 8, &indicator); }, "(4747)", false},
      {"SQLGetData, no data: not the value", [] { trace_SQLGetData(1, SQL_NO_DATA, live, 1, SQL_C_CHAR, text, 8, &indicator); },
       "| abc", false},
      {"SQLGetData, success with info: the value",
       [] { trace_SQLGetData(1, SQL_SUCCESS_WITH_INFO, live, 1, SQL_C_CHAR, text, 8, &indicator); }, "| abc", true},
      {"SQLRowCount, error: not the count", [] { trace_SQLRowCount(1, SQL_ERROR, live, &indicator); }, "(4747)", false},
      {"SQLGetEnvAttr, success: the length", [] { trace_SQLGetEnvAttr(1, 0, live, 200, text, 4, &integer); }, "(4444)",
       true},
      {"SQLDriverConnect at entry: not the returned length",
       [] { trace_SQLDriverConnect(0, 0, live, nullptr, text, SQL_NTS, text, 8, &length, 0); }, "(4242)", false},
  };
  velto_test::TraceCapture capture;
  for (const Row& row : rows_) {
    std::string got = capture(row.call);
    EXPECT_EQ(got.find(row.value) != std::string::npos, row.shown) << row.what << "\n" << got;
  }
}

// Each catalog text is followed by its length, and the closing options print as number and name.
// The statistics call is an entry and shows its texts in boxes; the special columns call is an
// exit and shows addresses.
TEST(TraceRecords, CatalogAndTypeRecords) {
  velto_test::TraceCapture capture;
  SQLCHAR a[] = "a", b[] = "b", c[] = "c";
  std::string stats = without_head_values(
      capture([&] { trace_SQLStatistics(0, 0, live, a, 1, b, SQL_NTS, c, 1, SQL_INDEX_ALL, SQL_QUICK); }));
  EXPECT_EQ(stats, entry_head("SQLStatistics") + line("SQLHSTMT", "   <p>") + line("SQLCHAR", " * <p>") + box("a") +
                       line("SQLSMALLINT", "   1") + line("SQLCHAR", " * <p>") + box("b") +
                       line("SQLSMALLINT", "   -3 (SQL_NTS)") + line("SQLCHAR", " * <p>") + box("c") +
                       line("SQLSMALLINT", "   1") + line("SQLUSMALLINT", "   1 (SQL_INDEX_ALL)") +
                       line("SQLUSMALLINT", "   0 (SQL_QUICK)"));
  std::string special = without_head_values(capture(
      [&] { trace_SQLSpecialColumns(1, 0, live, SQL_BEST_ROWID, a, 1, b, 1, c, 1, SQL_SCOPE_SESSION, SQL_NULLABLE); }));
  EXPECT_EQ(special, exit_head("SQLSpecialColumns", "0 (SQL_SUCCESS)") + line("SQLHSTMT", "   <p>") +
                         line("SQLUSMALLINT", "   1 (SQL_BEST_ROWID)") + line("SQLCHAR", " * <p>") +
                         line("SQLSMALLINT", "   1") + line("SQLCHAR", " * <p>") + line("SQLSMALLINT", "   1") +
                         line("SQLCHAR", " * <p>") + line("SQLSMALLINT", "   1") +
                         line("SQLUSMALLINT", "   2 (SQL_SCOPE_SESSION)") + line("SQLUSMALLINT", "   1 (SQL_NULLABLE)"));
  std::string types = without_head_values(capture([&] { trace_SQLGetTypeInfoW(0, 0, live, SQL_ALL_TYPES); }));
  EXPECT_EQ(types, entry_head("SQLGetTypeInfoW") + line("SQLHSTMT", "   <p>") + line("SQLSMALLINT", "   0 (SQL_ALL_TYPES)"));
  std::string privileges = capture([&] { trace_SQLTablePrivilegesW(0, 0, live, nullptr, 0, nullptr, 0, nullptr, 0); });
  EXPECT_NE(privileges.find("ENTER SQLTablePrivilegesW\n"), std::string::npos) << privileges;
}

TEST(TraceRecords, DescriptorRecordAndBrowseConnect) {
  velto_test::LocaleGuard utf8("C.UTF-8");
  velto_test::TraceCapture capture;
  static SQLWCHAR name[16] = L"stamp";
  // The type and subtype belong together: the subtype prints as SQL_CODE_TIMESTAMP because the
  // type variable holds SQL_DATETIME. Under a type without codes it would be a bare number.
  static SQLSMALLINT name_length = 5, type = SQL_DATETIME, subtype = SQL_CODE_TIMESTAMP, precision = 3, scale = 0,
                     nullable = SQL_NO_NULLS;
  static SQLLEN length = 23;
  std::string rec = without_head_values(capture([] {
    trace_SQLGetDescRecW(1, SQL_SUCCESS, live, 2, name, 16, &name_length, &type, &subtype, &length, &precision, &scale,
                         &nullable);
  }));
  // The name is limited by its returned length and by the buffer less one, here 5 and 15, so all
  // of stamp is shown.
  EXPECT_EQ(rec, exit_head("SQLGetDescRecW", "0 (SQL_SUCCESS)") + line("SQLDESC", "   <p>") + line("SQLSMALLINT", "   2") +
                     line("SQLWCHAR", " * <p>") + box("stamp") + line("SQLSMALLINT", "   16") +
                     line("SQLSMALLINT", " * <p> (5)") + line("SQLSMALLINT", " * <p> (SQL_DATETIME)") +
                     line("SQLSMALLINT", " * <p> (SQL_CODE_TIMESTAMP)") + line("SQLLEN", " * <p> (23)") +
                     line("SQLSMALLINT", " * <p> (3)") + line("SQLSMALLINT", " * <p> (0)") +
                     line("SQLSMALLINT", " * <p> (SQL_NO_NULLS)"));

  SQLCHAR in[] = "DSN=x;UID=u;PWD=secret", out[32] = "UID:User=?;PWD:Password=?";
  SQLSMALLINT out_length = 25;
  std::string entry = without_head_values(capture([&] { trace_SQLBrowseConnect(0, 0, live, in, SQL_NTS, out, 32, &out_length); }));
  // Inside a connection string the PWD value is masked in place: six stars for the six letters of
  // secret, with the rest of the string kept. The output buffer already holds text, but at entry
  // it and its length appear as addresses.
  EXPECT_EQ(entry, entry_head("SQLBrowseConnect") + line("SQLHDBC", "   <p>") + line("SQLCHAR", " * <p>") +
                       box("DSN=x;UID=u;PWD=******") + line("SQLSMALLINT", "   -3 (SQL_NTS)") +
                       line("SQLCHAR", " * <p>") + line("SQLSMALLINT", "   32") + line("SQLSMALLINT", " * <p>"));
  std::string exit = without_head_values(capture([&] { trace_SQLBrowseConnect(1, SQL_NEED_DATA, live, in, SQL_NTS, out, 32, &out_length); }));
  // SQL_NEED_DATA does not count as success here, so the output text and its length stay hidden
  // although both are filled.
  EXPECT_EQ(exit, exit_head("SQLBrowseConnect", "99 (SQL_NEED_DATA)") + line("SQLHDBC", "   <p>") +
                      line("SQLCHAR", " * <p>") + line("SQLSMALLINT", "   -3 (SQL_NTS)") + line("SQLCHAR", " * <p>") +
                      line("SQLSMALLINT", "   32") + line("SQLSMALLINT", " * <p>"));
}

// The record takes the low 32 bits of three 64-bit arguments; the entry
// points pass them so.
TEST(TraceRecords, ThirtyTwoBitArguments) {
  velto_test::TraceCapture capture;
  // 0x100000005 without its upper half is 5. The cast makes the cut before the call, so the record
  // receives a 32-bit argument.
  std::string option = capture([] { trace_SQLSetStmtOption(0, 0, live, SQL_ROWSET_SIZE, static_cast<SQLUINTEGER>(0x100000005UL)); });
  EXPECT_NE(option.find(line("SQLUINTEGER", "   5")), std::string::npos) << option;
  // The keyset size of -1 must keep its sign; as an unsigned number it would print as 4294967295.
  std::string scroll = capture([] { trace_SQLSetScrollOptions(0, 0, live, SQL_CONCUR_LOCK, -1, 10); });
  EXPECT_NE(scroll.find(line("SQLINTEGER", "   -1")), std::string::npos) << scroll;
  std::string bind = capture([] {
    trace_SQLBindParameter(0, 0, live, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, static_cast<SQLUINTEGER>(0x100000010UL),
                           0, nullptr, 0, nullptr);
  });
  EXPECT_NE(bind.find(line("SQLUINTEGER", "   16")), std::string::npos) << bind;
}

// SQLNativeSql hands its 32-bit lengths to the 16-bit text printers.
TEST(TraceRecords, NativeSqlLengths) {
  velto_test::GuardPage guard(65536);
  velto_test::TraceCapture capture;
  std::string statement(70000, 'x');
  auto* text = reinterpret_cast<SQLCHAR*>(statement.data());
  // The low 16 bits of 70000 are 4464: 111 full lines and 24 characters.
  std::string got = without_head_values(capture([&] { trace_SQLNativeSql(0, 0, live, text, 70000, nullptr, 0, nullptr); }));
  std::string lines = line("SQLHDBC", "   <p>") + line("SQLCHAR", " * <p>");
  for (int i = 0; i < 111; ++i) lines += box(std::string(40, 'x'));
  // The length line comes from the 32-bit argument and prints 70000 in full, unlike the count of
  // characters in the boxes.
  lines += box(std::string(24, 'x')) + line("SQLINTEGER", "   70000");
  EXPECT_EQ(got.substr(0, entry_head("SQLNativeSql").size() + lines.size()), entry_head("SQLNativeSql") + lines);

  // 65533 reads as SQL_NTS in 16 bits: a text of that length without a
  // terminator shows no box rather than a search for one.
  auto* unterminated = reinterpret_cast<SQLCHAR*>(guard.last(65533, 'y'));
  got = without_head_values(capture([&] { trace_SQLNativeSql(0, 0, live, unterminated, 65533, nullptr, 0, nullptr); }));
  EXPECT_EQ(got, entry_head("SQLNativeSql") + line("SQLHDBC", "   <p>") + line("SQLCHAR", " * <p>") +
                     line("SQLINTEGER", "   65533") + line("SQLCHAR", " * 0x0") + line("SQLINTEGER", "   0") +
                     line("SQLINTEGER", " * 0x0"));

  // The returned length is read only at exit: at entry it may point anywhere.
  auto* unreadable = reinterpret_cast<SQLINTEGER*>(guard.last(0));
  SQLCHAR out[16] = "select 1";
  got = capture([&] { trace_SQLNativeSql(0, 0, live, out, SQL_NTS, out, 16, unreadable); });
  EXPECT_NE(got.find(line("SQLINTEGER", " * <p>")), std::string::npos) << got;
  // At exit a returned length beyond the buffer shows the buffer less one.
  SQLINTEGER returned = 100000;
  // The buffer of 6 leaves five characters. In 16 bits 100000 would turn into -31072, so the
  // returned length has to be held to the buffer before it is narrowed.
  got = capture([&] { trace_SQLNativeSql(1, 0, live, out, SQL_NTS, out, 6, &returned); });
  EXPECT_NE(got.find(box("selec")), std::string::npos) << got;
  EXPECT_NE(got.find(line("SQLINTEGER", " * <p> (100000)")), std::string::npos) << got;
}

// The function id decides what the last argument points to: 999 means a bitmap, 0 an array of 100
// flags, and SQL_API_SQLEXECUTE a single flag. Reading a single flag as a list would run past its
// end, so the id must be examined before the pointer is followed.
TEST(TraceRecords, FunctionLists) {
  // Index 1 has a name, 30 and 99 have none, and 99 is the last element, so the walk over the
  // array has to reach the end. Elements that are 0 print nothing.
  static SQLUSMALLINT all[100] = {};
  all[1] = 1;
  all[30] = 1;
  all[99] = 1;
  static SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
  // The upper bits of an id choose a 16-bit word and its low four bits a bit in that word. 15 is
  // the top bit of word 0, 16 the lowest bit of word 1, and 1021 is bit 13 of word 63, so the set
  // covers a word boundary and a high id.
  for (SQLUSMALLINT id : {15, 16, 1021}) bitmap[id >> 4] |= static_cast<SQLUSMALLINT>(1 << (id & 15));
  static SQLUSMALLINT one = 1;
  velto_test::TraceCapture capture;
  std::string id_line = line("SQLUSMALLINT", "   999 (SQL_API_ODBC3_ALL_FUNCTIONS)");
  // At entry the bitmap form stops after the id and does not print even the list's address,
  // whereas id 0 at entry, further down, does print it.
  EXPECT_EQ(without_head_values(capture([] { trace_SQLGetFunctions(0, 0, live, 999, bitmap); })),
            entry_head("SQLGetFunctions") + line("SQLHDBC", "   <p>") + id_line);
  // The list is printed at every exit.
  EXPECT_EQ(without_head_values(capture([] { trace_SQLGetFunctions(1, SQL_ERROR, live, 999, bitmap); })),
            exit_head("SQLGetFunctions", "-1 (SQL_ERROR)") + line("SQLHDBC", "   <p>") + id_line +
                line("SQLUSMALLINT", " * <p>") + box("SQL_API_SQLFREEENV") + box("SQL_API_SQLFREESTMT") +
                box("SQL_API_SQLFETCHSCROLL"));
  EXPECT_EQ(without_head_values(capture([] { trace_SQLGetFunctions(1, 0, live, 0, all); })),
            exit_head("SQLGetFunctions", "0 (SQL_SUCCESS)") + line("SQLHDBC", "   <p>") +
                line("SQLUSMALLINT", "   0 (SQL_API_ALL_FUNCTIONS)") + line("SQLUSMALLINT", " * <p>") +
                box("SQL_API_SQLALLOCCONNECT") + box("unknown function") + box("unknown function"));
  EXPECT_EQ(without_head_values(capture([] { trace_SQLGetFunctions(0, 0, live, 0, all); })),
            entry_head("SQLGetFunctions") + line("SQLHDBC", "   <p>") +
                line("SQLUSMALLINT", "   0 (SQL_API_ALL_FUNCTIONS)") + line("SQLUSMALLINT", " * <p>"));
  EXPECT_EQ(without_head_values(capture([] { trace_SQLGetFunctions(1, 0, live, SQL_API_SQLEXECUTE, &one); })),
            exit_head("SQLGetFunctions", "0 (SQL_SUCCESS)") + line("SQLHDBC", "   <p>") +
                line("SQLUSMALLINT", "   12 (SQL_API_SQLEXECUTE)") + line("SQLUSMALLINT", " * <p> (1)"));
  EXPECT_EQ(without_head_values(capture([] { trace_SQLGetFunctions(1, 0, live, 999, nullptr); })),
            exit_head("SQLGetFunctions", "0 (SQL_SUCCESS)") + line("SQLHDBC", "   <p>") + id_line +
                line("SQLUSMALLINT", " * 0x0"));
}

// The field id decides which outputs are shown. A numeric field prints the number, by name where
// it has one, and hides the length. A text field shows the box and the length and hides the
// number. An id without a row shows both numbers, with the text argument as a bare pointer.
TEST(TraceRecords, ColumnAttributes) {
  velto_test::LocaleGuard utf8("C.UTF-8");
  // For a boolean field 5 prints as SQL_TRUE, so a non-zero value other than 1 counts as true.
  // SQLColAttributes prints the same 5 as a number. 9 has no name among the updatable types.
  static SQLLEN nullable = SQL_NULLABLE, five = 5, searchable = SQL_PRED_BASIC, unnamed = SQL_UNNAMED,
                updatable = 9, size = 255;
  // The wide length counts bytes: 12 is three characters of four bytes each.
  static SQLSMALLINT length = 8, wide_length = 12;
  static SQLCHAR name[16] = "price";
  static SQLWCHAR wide_name[16] = L"pr\u00efce";
  const std::string statement_column = line("SQLHSTMT", "   <p>") + line("SQLUSMALLINT", "   1");
  struct Row {
    const char* what;
    std::function<void()> call;
    std::string after_head;
  };
  const Row rows[] = {
      {"nullable", [] { trace_SQLColAttribute(1, 0, live, 1, SQL_DESC_NULLABLE, name, 16, &length, &nullable); },
       statement_column + line("SQLUSMALLINT", "   1008 (SQL_DESC_NULLABLE)") + line("SQLPOINTER", "   <p>") +
           line("SQLSMALLINT", "   16") + line("SQLSMALLINT", " * <p>") + line("SQLLEN", " * <p> (SQL_NULLABLE)")},
      {"a boolean of 5", [] { trace_SQLColAttribute(1, 0, live, 1, SQL_DESC_UNSIGNED, name, 16, &length, &five); },
       statement_column + line("SQLUSMALLINT", "   8 (SQL_DESC_UNSIGNED)") + line("SQLPOINTER", "   <p>") +
           line("SQLSMALLINT", "   16") + line("SQLSMALLINT", " * <p>") + line("SQLLEN", " * <p> (SQL_TRUE)")},
      {"searchable", [] { trace_SQLColAttribute(1, 0, live, 1, SQL_DESC_SEARCHABLE, name, 16, &length, &searchable); },
       statement_column + line("SQLUSMALLINT", "   13 (SQL_DESC_SEARCHABLE)") + line("SQLPOINTER", "   <p>") +
           line("SQLSMALLINT", "   16") + line("SQLSMALLINT", " * <p>") + line("SQLLEN", " * <p> (SQL_PRED_BASIC)")},
      {"unnamed", [] { trace_SQLColAttribute(1, 0, live, 1, SQL_DESC_UNNAMED, name, 16, &length, &unnamed); },
       statement_column + line("SQLUSMALLINT", "   1012 (SQL_DESC_UNNAMED)") + line("SQLPOINTER", "   <p>") +
           line("SQLSMALLINT", "   16") + line("SQLSMALLINT", " * <p>") + line("SQLLEN", " * <p> (SQL_UNNAMED)")},
      {"updatable beyond the names",
       [] { trace_SQLColAttribute(1, 0, live, 1, SQL_DESC_UPDATABLE, name, 16, &length, &updatable); },
       statement_column + line("SQLUSMALLINT", "   10 (SQL_DESC_UPDATABLE)") + line("SQLPOINTER", "   <p>") +
           line("SQLSMALLINT", "   16") + line("SQLSMALLINT", " * <p>") +
           line("SQLLEN", " * <p> (unknown updatable type)")},
      {"a number", [] { trace_SQLColAttribute(1, 0, live, 1, SQL_DESC_LENGTH, name, 16, &length, &size); },
       statement_column + line("SQLUSMALLINT", "   1003 (SQL_DESC_LENGTH)") + line("SQLPOINTER", "   <p>") +
           line("SQLSMALLINT", "   16") + line("SQLSMALLINT", " * <p>") + line("SQLLEN", " * <p> (255)")},
      {"text", [] { trace_SQLColAttribute(1, 0, live, 1, SQL_DESC_NAME, name, 16, &length, &size); },
       statement_column + line("SQLUSMALLINT", "   1011 (SQL_DESC_NAME)") + line("SQLCHAR", " * <p>") + box("price") +
           line("SQLSMALLINT", "   16") + line("SQLSMALLINT", " * <p> (8)") + line("SQLLEN", " * <p>")},
      // The wide call counts bytes: 16 bytes hold three characters and the terminator.
      {"wide text", [] { trace_SQLColAttributeW(1, 0, live, 1, SQL_DESC_NAME, wide_name, 16, &wide_length, &size); },
       statement_column + line("SQLUSMALLINT", "   1011 (SQL_DESC_NAME)") + line("SQLWCHAR", " * <p>") +
           "\t\t\t\t  | pr\xc3\xaf" + std::string(37, ' ') + " |\n" + line("SQLSMALLINT", "   16") +
           line("SQLSMALLINT", " * <p> (12)") + line("SQLLEN", " * <p>")},
      {"a field without a row", [] { trace_SQLColAttribute(1, 0, live, 1, 1099, name, 16, &length, &size); },
       statement_column + line("SQLUSMALLINT", "   1099 (unknown option)") + line("SQLPOINTER", "   <p>") +
           line("SQLSMALLINT", "   16") + line("SQLSMALLINT", " * <p> (8)") + line("SQLLEN", " * <p> (255)")},
      {"at entry", [] { trace_SQLColAttribute(0, 0, live, 1, SQL_DESC_NULLABLE, name, 16, &length, &nullable); },
       statement_column + line("SQLUSMALLINT", "   1008 (SQL_DESC_NULLABLE)") + line("SQLPOINTER", "   <p>") +
           line("SQLSMALLINT", "   16") + line("SQLSMALLINT", " * <p>") + line("SQLLEN", " * <p>")},
      {"ODBC 2 attributes", [] { trace_SQLColAttributes(1, 0, live, 1, SQL_COLUMN_MONEY, name, 16, &length, &five); },
       statement_column + line("SQLUSMALLINT", "   9 (SQL_COLUMN_MONEY)") + line("SQLPOINTER", "   <p>") +
           line("SQLSMALLINT", "   16") + line("SQLSMALLINT", " * <p> (8)") + line("SQLLEN", " * <p> (5)")},
  };
  velto_test::TraceCapture capture;
  for (const Row& row : rows) {
    std::string got = capture(row.call);
    // Argument lines begin with tabs and the head has none, so the text from the first pair of
    // tabs is the record without its time and thread. If no tabs are found, substr throws and the
    // test fails.
    std::string body = got.substr(got.find("\t\t"));
    EXPECT_EQ(body, row.after_head) << row.what;
  }
}

}  // namespace
