// The argument printers: one table per kind of printer, each row a call and
// the lines it writes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "guard_page.h"
#include "tests/inst/locale_guard.h"
#include "trace/printers.h"
#include "trace_capture.h"

namespace {

using velto_test::box;
using velto_test::line;

// One table row. The call is stored rather than run, so nothing is written until expect_rows
// invokes it under a capture. The lambdas in the tables capture nothing, which is why the
// variables they print have static storage or sit at namespace scope.
struct Row {
  const char* what;
  std::function<void()> print;
  // The whole expected output, compared for equality, so an extra line fails the row too. A
  // non-null address appears in it as a fixed placeholder.
  std::string lines;
};

// One capture serves all rows, so each result must be free of the output before it. EXPECT_EQ lets
// the rows after a failure still run.
void expect_rows(const std::vector<Row>& rows) {
  velto_test::TraceCapture capture;
  for (const Row& row : rows) EXPECT_EQ(capture(row.print), row.lines) << row.what;
}

int object;
// A non-null address to pass as a handle; the int behind it needs no value.
void* const live = &object;

// The handle type picks the label: 1 gives SQLHENV, while 0, 9 and -1 fall back to SQLHANDLE, so a
// number outside the labels must not be used to look one up. In the pointer form the last argument
// decides whether the stored handle is shown. A null stored there prints as (0x0), but a null
// address prints the name and is not followed, even with the flag at 1.
TEST(TracePrinters, Handles) {
  static SQLHANDLE stored = live;
  static SQLHANDLE stored_null = nullptr;
  expect_rows({
      {"a connection", [] { _trace_handle(SQL_HANDLE_DBC, live); }, line("SQLHDBC", "   <p>")},
      {"a null handle", [] { _trace_handle(SQL_HANDLE_STMT, nullptr); }, line("SQLHSTMT", "   0x0 (SQL_NULL_HANDLE)")},
      {"label of type 0", [] { _trace_handle(0, live); }, line("SQLHANDLE", "   <p>")},
      {"label of type 1", [] { _trace_handle(1, live); }, line("SQLHENV", "   <p>")},
      {"label of type 4", [] { _trace_handle(4, live); }, line("SQLDESC", "   <p>")},
      {"label of type 5", [] { _trace_handle(5, live); }, line("SQLSENV", "   <p>")},
      {"a type beyond the labels", [] { _trace_handle(9, live); }, line("SQLHANDLE", "   <p>")},
      {"a negative type", [] { _trace_handle(-1, live); }, line("SQLHANDLE", "   <p>")},
      {"new handle shown", [] { _trace_handle_p(SQL_HANDLE_ENV, &stored, 1); }, line("SQLHENV", " * <p> (<p>)")},
      {"new handle not shown", [] { _trace_handle_p(SQL_HANDLE_ENV, &stored, 0); }, line("SQLHENV", " * <p>")},
      {"no new handle", [] { _trace_handle_p(SQL_HANDLE_DBC, &stored_null, 1); }, line("SQLHDBC", " * <p> (0x0)")},
      {"no address", [] { _trace_handle_p(SQL_HANDLE_DBC, nullptr, 1); },
       line("SQLHDBC", " * 0x0 (SQL_NULL_HANDLE)")},
  });
}

TEST(TracePrinters, HandleTypes) {
  expect_rows({
      {"1", [] { _trace_handletype(1); }, line("SQLSMALLINT", "   1 (SQL_HANDLE_ENV)")},
      {"2", [] { _trace_handletype(2); }, line("SQLSMALLINT", "   2 (SQL_HANDLE_DBC)")},
      {"3", [] { _trace_handletype(3); }, line("SQLSMALLINT", "   3 (SQL_HANDLE_STMT)")},
      {"4", [] { _trace_handletype(4); }, line("SQLSMALLINT", "   4 (SQL_HANDLE_DESC)")},
      {"5", [] { _trace_handletype(5); }, line("SQLSMALLINT", "   5 (SQL_HANDLE_SENV)")},
      {"9", [] { _trace_handletype(9); }, line("SQLSMALLINT", "   9 (invalid handle type)")},
  });
}

// The values sit where a wrong width or sign would show. 4294967295 would come out as -1 if
// printed as signed, and -9000000000 does not fit in 32 bits. A null pointer has no name here,
// unlike a null handle.
TEST(TracePrinters, PlainValues) {
  expect_rows({
      {"smallint", [] { _trace_smallint(-5); }, line("SQLSMALLINT", "   -5")},
      {"usmallint", [] { _trace_usmallint(65535); }, line("SQLUSMALLINT", "   65535")},
      {"integer", [] { _trace_integer(-70000); }, line("SQLINTEGER", "   -70000")},
      {"uinteger", [] { _trace_uinteger(4294967295U); }, line("SQLUINTEGER", "   4294967295")},
      {"len", [] { _trace_len(-9000000000L); }, line("SQLLEN", "   -9000000000")},
      {"ulen", [] { _trace_ulen(18446744073709551615UL); }, line("SQLULEN", "   18446744073709551615")},
      {"pointer", [] { _trace_pointer(live); }, line("SQLPOINTER", "   <p>")},
      {"null pointer", [] { _trace_pointer(nullptr); }, line("SQLPOINTER", "   0x0")},
  });
}

// These printers mark the line with a star and take a flag: 1 reads the value and adds it in
// parentheses, 0 leaves the address alone. A null address prints 0x0 and is not read, even with
// the flag at 1.
TEST(TracePrinters, ValuesBehindPointers) {
  static SQLSMALLINT s = -7;
  static SQLUSMALLINT us = 65535;
  // The smallest 32-bit value, written as a subtraction because 2147483648 by itself does not fit
  // in an int.
  static SQLINTEGER i = -2147483647 - 1;
  static SQLUINTEGER ui = 4294967295U;
  static SQLLEN l = -1;
  static SQLULEN ul = 18446744073709551615UL;
  expect_rows({
      {"smallint shown", [] { _trace_smallint_p(&s, 1); }, line("SQLSMALLINT", " * <p> (-7)")},
      {"smallint not shown", [] { _trace_smallint_p(&s, 0); }, line("SQLSMALLINT", " * <p>")},
      {"smallint null", [] { _trace_smallint_p(nullptr, 1); }, line("SQLSMALLINT", " * 0x0")},
      {"usmallint", [] { _trace_usmallint_p(&us, 1); }, line("SQLUSMALLINT", " * <p> (65535)")},
      {"usmallint null", [] { _trace_usmallint_p(nullptr, 0); }, line("SQLUSMALLINT", " * 0x0")},
      {"integer", [] { _trace_integer_p(&i, 1); }, line("SQLINTEGER", " * <p> (-2147483648)")},
      {"uinteger", [] { _trace_uinteger_p(&ui, 1); }, line("SQLUINTEGER", " * <p> (4294967295)")},
      {"len", [] { _trace_len_p(&l, 1); }, line("SQLLEN", " * <p> (-1)")},
      {"len not shown", [] { _trace_len_p(&l, 0); }, line("SQLLEN", " * <p>")},
      {"ulen", [] { _trace_ulen_p(&ul, 1); }, line("SQLULEN", " * <p> (18446744073709551615)")},
      {"ulen null", [] { _trace_ulen_p(nullptr, 1); }, line("SQLULEN", " * 0x0")},
  });
}

// Both printers name SQL_NTS, but the string length leaves another negative such as -1 bare. The
// buffer length also names -4 to -8, and at -100 and -110 it shows a binary length, which is -100
// minus the value: -110 gives 10. -99 lies just above that range.
TEST(TracePrinters, Lengths) {
  expect_rows({
      {"SQL_NTS", [] { _trace_stringlen("SQLSMALLINT", SQL_NTS); }, line("SQLSMALLINT", "   -3 (SQL_NTS)")},
      {"a length", [] { _trace_stringlen("SQLINTEGER", 70000); }, line("SQLINTEGER", "   70000")},
      {"another negative", [] { _trace_stringlen("SQLSMALLINT", -1); }, line("SQLSMALLINT", "   -1")},
      {"buffer SQL_NTS", [] { _trace_bufferlen(-3); }, line("SQLINTEGER", " * -3 (SQL_NTS)")},
      {"buffer -4", [] { _trace_bufferlen(-4); }, line("SQLINTEGER", " * -4 (SQL_IS_POINTER)")},
      {"buffer -5", [] { _trace_bufferlen(-5); }, line("SQLINTEGER", " * -5 (SQL_IS_UINTEGER)")},
      {"buffer -6", [] { _trace_bufferlen(-6); }, line("SQLINTEGER", " * -6 (SQL_IS_INTEGER)")},
      {"buffer -7", [] { _trace_bufferlen(-7); }, line("SQLINTEGER", " * -7 (SQL_IS_USMALLINT)")},
      {"buffer -8", [] { _trace_bufferlen(-8); }, line("SQLINTEGER", " * -8 (SQL_IS_SMALLINT)")},
      {"buffer -99 has no name", [] { _trace_bufferlen(-99); }, line("SQLINTEGER", " * -99")},
      {"buffer -100", [] { _trace_bufferlen(-100); }, line("SQLINTEGER", " * -100 (SQL_LEN_BINARY_ATTR(0))")},
      {"buffer -110", [] { _trace_bufferlen(-110); }, line("SQLINTEGER", " * -110 (SQL_LEN_BINARY_ATTR(10))")},
      {"buffer 5", [] { _trace_bufferlen(5); }, line("SQLINTEGER", " * 5")},
  });
}

// A subtype code has a meaning only together with its type, so that printer takes two addresses
// and prints 0x0 when either is null. Under SQL_DATETIME code 2 has a name; under SQL_CHAR code 1
// stays a number.
TEST(TracePrinters, TypesBehindPointers) {
  static SQLSMALLINT varchar = SQL_VARCHAR, unknown = 77;
  static SQLSMALLINT datetime = SQL_DATETIME, interval = SQL_INTERVAL, character = SQL_CHAR;
  // 13 is the last interval code with a name, so 14 checks the first value past the end of the
  // names.
  static SQLSMALLINT time_code = 2, minute_to_second = 13, fourteen = 14, one = 1;
  expect_rows({
      {"type shown", [] { _trace_sql_type_p(&varchar, 1); }, line("SQLSMALLINT", " * <p> (SQL_VARCHAR)")},
      {"unknown type", [] { _trace_sql_type_p(&unknown, 1); }, line("SQLSMALLINT", " * <p> (unknown SQL type)")},
      {"type not shown", [] { _trace_sql_type_p(&varchar, 0); }, line("SQLSMALLINT", " * <p>")},
      {"type null", [] { _trace_sql_type_p(nullptr, 1); }, line("SQLSMALLINT", " * 0x0")},
      {"datetime code", [] { _trace_sql_subtype(&datetime, &time_code, 1); },
       line("SQLSMALLINT", " * <p> (SQL_CODE_TIME)")},
      {"interval code", [] { _trace_sql_subtype(&interval, &minute_to_second, 1); },
       line("SQLSMALLINT", " * <p> (SQL_CODE_MINUTE_TO_SECOND)")},
      {"interval code beyond the names", [] { _trace_sql_subtype(&interval, &fourteen, 1); },
       line("SQLSMALLINT", " * <p> (14)")},
      {"code of another type", [] { _trace_sql_subtype(&character, &one, 1); }, line("SQLSMALLINT", " * <p> (1)")},
      {"code not shown", [] { _trace_sql_subtype(&datetime, &one, 0); }, line("SQLSMALLINT", " * <p>")},
      {"no type address", [] { _trace_sql_subtype(nullptr, &one, 1); }, line("SQLSMALLINT", " * 0x0")},
      {"no code address", [] { _trace_sql_subtype(&datetime, nullptr, 1); }, line("SQLSMALLINT", " * 0x0")},
  });
}

// Without a returned length, the second argument is the input length: SQL_NTS reads to the
// terminator and -1 shows no box. With one, it is the size of an output buffer, and at most that
// size less one is shown: size 10 and returned 100 give nine characters, size 5 and returned
// SQL_NTS give four, size 11 and returned 2 give two. A size of 0 or below shows no box.
TEST(TracePrinters, Texts) {
  // The wide rows expect UTF-8 bytes. Without this locale they would fail for a reason outside the
  // printers, so the test stops here.
  velto_test::LocaleGuard utf8("C.UTF-8");
  ASSERT_TRUE(utf8.ok());
  static SQLSMALLINT returned_100 = 100, returned_20 = 20, returned_nts = SQL_NTS, returned_2 = 2;
  static const SQLCHAR hello[] = "hello";
  static const SQLCHAR empty[] = "";
  static const SQLCHAR digits[] = "0123456789";
  // Four characters but five bytes in UTF-8, which is why the expected box is given the width 4 as
  // a second argument.
  static const SQLWCHAR cafe[] = L"caf\u00e9";
  static const SQLWCHAR wide_empty[] = L"";
  const std::string address = line("SQLCHAR", " * <p>"), wide_address = line("SQLWCHAR", " * <p>");
  expect_rows({
      {"null text", [] { _trace_string(nullptr, SQL_NTS, nullptr, 1); }, line("SQLCHAR", " * 0x0")},
      {"SQL_NTS", [] { _trace_string(hello, SQL_NTS, nullptr, 1); }, address + box("hello")},
      {"not shown", [] { _trace_string(hello, SQL_NTS, nullptr, 0); }, address},
      {"an explicit length", [] { _trace_string(hello, 4, nullptr, 1); }, address + box("hell")},
      {"empty", [] { _trace_string(empty, SQL_NTS, nullptr, 1); }, address + box("(empty string)")},
      {"length 0", [] { _trace_string(hello, 0, nullptr, 1); }, address + box("(empty string)")},
      {"a negative length", [] { _trace_string(hello, -1, nullptr, 1); }, address},
      {"a returned length inside the buffer", [] { _trace_string(digits, 11, &returned_2, 1); }, address + box("01")},
      {"a returned length of 100 into 10 bytes", [] { _trace_string(digits, 10, &returned_100, 1); },
       address + box("012345678")},
      {"a returned SQL_NTS within the buffer", [] { _trace_string(digits, 5, &returned_nts, 1); },
       address + box("0123")},
      {"an output buffer of 0 bytes", [] { _trace_string(digits, 0, &returned_20, 1); }, address},
      {"an output buffer of negative length", [] { _trace_string(digits, -3, &returned_20, 1); }, address},
      {"null wide text", [] { _trace_string_w(nullptr, SQL_NTS, nullptr, 1); }, line("SQLWCHAR", " * 0x0")},
      {"wide text in UTF-8", [] { _trace_string_w(cafe, SQL_NTS, nullptr, 1); },
       wide_address + box("caf\xc3\xa9", 4)},
      {"wide text cut by its length", [] { _trace_string_w(cafe, 2, nullptr, 1); }, wide_address + box("ca")},
      {"wide text not shown", [] { _trace_string_w(cafe, SQL_NTS, nullptr, 0); }, wide_address},
      {"wide empty", [] { _trace_string_w(wide_empty, SQL_NTS, nullptr, 1); },
       wide_address + box("(empty string)")},
      {"wide returned 100 into 3 characters", [] { _trace_string_w(cafe, 3, &returned_100, 1); },
       wide_address + box("ca")},
      {"wide negative length", [] { _trace_string_w(cafe, -1, nullptr, 1); }, wide_address},
  });
}

// Buffers that end at an unreadable page: the printers read nothing past
// what the lengths allow.
TEST(TracePrinters, OutputTextsStayInsideTheCallersBuffer) {
  velto_test::LocaleGuard utf8("C.UTF-8");
  // Memory handed out here ends where an unreadable page begins, so reading one element too many
  // ends in a fault instead of passing unnoticed.
  velto_test::GuardPage guard;
  velto_test::TraceCapture capture;
  SQLSMALLINT returned = 20;
  // A buffer of 10 bytes without a terminator, and the length it asked for.
  auto* ten = reinterpret_cast<SQLCHAR*>(guard.last(10, 'q'));
  // The returned length of 20 exceeds the buffer, so the limit is 10 - 1: nine characters are
  // shown although the buffer holds ten.
  EXPECT_EQ(capture([&] { _trace_string(ten, 10, &returned, 1); }), line("SQLCHAR", " * <p>") + box("qqqqqqqqq"));
  // A buffer of length 0 at the very end of readable memory: not even its
  // first byte is read.
  auto* none = reinterpret_cast<SQLCHAR*>(guard.last(0));
  EXPECT_EQ(capture([&] { _trace_string(none, 0, &returned, 1); }), line("SQLCHAR", " * <p>"));
  // An input text given with its exact length.
  EXPECT_EQ(capture([&] { _trace_string(ten, 10, nullptr, 1); }), line("SQLCHAR", " * <p>") + box("qqqqqqqqqq"));
  // For wide text the length counts characters, not bytes: four characters less one leaves three.
  SQLWCHAR* wide = guard.last<SQLWCHAR>(4, L'w');
  EXPECT_EQ(capture([&] { _trace_string_w(wide, 4, &returned, 1); }), line("SQLWCHAR", " * <p>") + box("www"));
}

}  // namespace
