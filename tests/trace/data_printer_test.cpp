// The data value printer: the value an SQLGetData call placed in the
// application's buffer, by C type, within what the indicator and the buffer
// allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "guard_page.h"
#include "tests/inst/locale_guard.h"
#include "trace/printers.h"
#include "trace_capture.h"

namespace {

// Checks what _trace_data writes for a fetched value: this pointer line first, then boxed lines
// holding the value when the flag is set and the type can be shown. A table pairs each C type with
// a sample held in a Buffer, an indicator and the expected box lines, and one loop prints every
// row through a shared TraceCapture. The remaining tests cover a cleared flag, a null pointer, and
// values of a megabyte that end exactly where a guard page begins.
const std::string pointer = "\t\tSQLPOINTER        <p>\n";

using velto_test::box;

// A value stored at an odd address, as an application's buffer of bytes may
// be; wide text, an array of wide characters, keeps their alignment.
struct Buffer {
  // The zero fill ends any text copied in without its own terminator. The 16-byte alignment makes
  // offset 1 a truly odd address. A sample has to fit behind the offset, which leaves 79 bytes for
  // text and, at four bytes a character, 19 wide characters plus the terminator.
  alignas(16) unsigned char bytes[80] = {};
  size_t offset = 1;
  // Copies the bytes with memcpy because the target is misaligned for most types, and storing
  // through a T pointer there would be undefined. T must therefore be trivially copyable.
  template <class T>
  static Buffer of(const T& value) {
    Buffer b;
    memcpy(b.bytes + b.offset, &value, sizeof value);
    return b;
  }
  // Copies s.size() bytes and no terminator, so a row that wants a NUL inside the data builds its
  // string with an explicit length, as the "abc\0" row does.
  static Buffer text(const std::string& s) {
    Buffer b;
    memcpy(b.bytes + b.offset, s.data(), s.size());
    return b;
  }
  // Moves the offset back to 0 so that the characters are aligned, and copies the terminator along
  // with the text.
  static Buffer wide(const std::wstring& s) {
    Buffer b;
    b.offset = 0;
    memcpy(b.bytes, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
    return b;
  }
  // Computed on each call rather than stored, since a Buffer is copied into its table row and a
  // saved pointer would still refer to the object it was copied from.
  const void* value() const { return bytes + offset; }
};

// The fields fill from the largest unit down: a and b are year and month for the three year-month
// types, otherwise a to d are day, hour, minute and second. So (SQL_IS_MINUTE_TO_SECOND, 0, 0, 3,
// 4) is 3 minutes 4 seconds.
SQL_INTERVAL_STRUCT interval(SQLINTERVAL type, SQLUINTEGER a, SQLUINTEGER b = 0, SQLUINTEGER c = 0, SQLUINTEGER d = 0,
                             bool negative = false) {
  SQL_INTERVAL_STRUCT iv{};
  iv.interval_type = type;
  iv.interval_sign = negative ? SQL_TRUE : SQL_FALSE;
  // year_month and day_second share a union, so only the member that belongs to the type may be
  // written.
  if (type == SQL_IS_YEAR || type == SQL_IS_MONTH || type == SQL_IS_YEAR_TO_MONTH) {
    iv.intval.year_month.year = a;
    iv.intval.year_month.month = b;
  } else {
    iv.intval.day_second.day = a;
    iv.intval.day_second.hour = b;
    iv.intval.day_second.minute = c;
    iv.intval.day_second.second = d;
    // No expected line contains this fraction, so a printer that began to show fractions of a
    // second would fail the rows with seconds.
    iv.intval.day_second.fraction = 999;
  }
  return iv;
}

TEST(TraceData, ValuesByCType) {
  velto_test::LocaleGuard utf8("C.UTF-8");
  ASSERT_TRUE(utf8.ok());
  // The zero bytes check the padding: 0x0012 has to print as 0012. The first two bytes of the last
  // array form the fourth group, DEAD, and the other six the fifth, 0001FEEDFACE.
  SQLGUID guid{0x1A2B3C4D, 0xBEEF, 0x0012, {0xDE, 0xAD, 0x00, 0x01, 0xFE, 0xED, 0xFA, 0xCE}};
  struct Row {
    const char* what;
    SQLSMALLINT c_type;
    Buffer buffer;
    // In bytes for every type, wide text included.
    SQLLEN buffer_length;
    SQLLEN indicator;  // SQL_NTS here: no indicator pointer
    // What follows the pointer line; empty when the pointer alone is expected.
    std::string lines;
  };
  // Eight characters that take ten bytes in UTF-8, so the row showing them whole passes box the
  // width 8. An indicator of 8 bytes covers two wide characters and leaves "Zo".
  Buffer wide = Buffer::wide(L"Zo\u00eb caf\u00e9");
  // Text ends at the terminator, the indicator or the buffer length, whichever comes first: an
  // indicator of 300 with a 5-byte buffer shows abcde. NULL or empty text gives no box at all, not
  // an empty one.
  const Row rows[] = {
      {"text up to its terminator", SQL_C_CHAR, Buffer::text(std::string("abc\0", 4)), 20, SQL_NTS, box("abc")},
      {"text cut by its indicator", SQL_C_CHAR, Buffer::text("abcdef"), 20, 3, box("abc")},
      {"text the indicator reports longer than the buffer", SQL_C_CHAR, Buffer::text("abcdefgh"), 5, 300,
       box("abcde")},
      {"text that is NULL", SQL_C_CHAR, Buffer::text("abc"), 20, SQL_NULL_DATA, ""},
      {"text of length 0", SQL_C_CHAR, Buffer::text("abc"), 20, 0, ""},
      {"wide text with non-ASCII characters", SQL_C_WCHAR, wide, 76, SQL_NTS, box("Zo\xc3\xab caf\xc3\xa9", 8)},
      {"wide text cut by its indicator in bytes", SQL_C_WCHAR, wide, 76, 8, box("Zo")},
      {"wide text that is NULL", SQL_C_WCHAR, wide, 76, SQL_NULL_DATA, ""},
      {"binary", SQL_C_BINARY, Buffer::text("\x01\x02" "AB"), 20, 4, box("01 02 41 42                   ..AB      ")},
      {"binary that is NULL", SQL_C_BINARY, Buffer::text("AB"), 20, SQL_NULL_DATA, ""},
      {"bit 1", SQL_C_BIT, Buffer::of<unsigned char>(1), 1, 1, box("1")},
      {"bit 0", SQL_C_BIT, Buffer::of<unsigned char>(0), 1, 1, box("0")},
      {"bit 200", SQL_C_BIT, Buffer::of<unsigned char>(200), 1, 1, box("0")},
      {"tinyint", SQL_C_TINYINT, Buffer::of<signed char>(-100), 1, 1, box("-100")},
      {"stinyint", SQL_C_STINYINT, Buffer::of<signed char>(-1), 1, 1, box("-1")},
      {"utinyint", SQL_C_UTINYINT, Buffer::of<unsigned char>(250), 1, 1, box("250")},
      {"short", SQL_C_SHORT, Buffer::of<SQLSMALLINT>(-32768), 2, 2, box("-32768")},
      {"sshort", SQL_C_SSHORT, Buffer::of<SQLSMALLINT>(-2), 2, 2, box("-2")},
      {"ushort", SQL_C_USHORT, Buffer::of<SQLUSMALLINT>(65535), 2, 2, box("65535")},
      {"long", SQL_C_LONG, Buffer::of<SQLINTEGER>(-5), 4, 4, box("-5")},
      {"slong", SQL_C_SLONG, Buffer::of<SQLINTEGER>(-2147483647 - 1), 4, 4, box("-2147483648")},
      {"ulong", SQL_C_ULONG, Buffer::of<SQLUINTEGER>(4294967295U), 4, 4, box("4294967295")},
      {"sbigint", SQL_C_SBIGINT, Buffer::of<SQLBIGINT>(-9223372036854775807LL - 1), 8, 8, box("-9223372036854775808")},
      {"ubigint", SQL_C_UBIGINT, Buffer::of<SQLUBIGINT>(18446744073709551615ULL), 8, 8, box("18446744073709551615")},
      {"float", SQL_C_FLOAT, Buffer::of<SQLREAL>(1.5f), 4, 4, box("1.500000")},
      {"double", SQL_C_DOUBLE, Buffer::of<SQLDOUBLE>(-2.25), 8, 8, box("-2.250000")},
      {"a fixed-size value is shown whatever the indicator", SQL_C_LONG, Buffer::of<SQLINTEGER>(7), 4, SQL_NULL_DATA,
       box("7")},
      {"date", SQL_C_TYPE_DATE, Buffer::of(DATE_STRUCT{2001, 2, 3}), 6, 6, box("2001-02-03")},
      {"ODBC 2 date", SQL_C_DATE, Buffer::of(DATE_STRUCT{99, 12, 31}), 6, 6, box("0099-12-31")},
      {"time", SQL_C_TYPE_TIME, Buffer::of(TIME_STRUCT{4, 5, 6}), 6, 6, box("04:05:06")},
      {"ODBC 2 time", SQL_C_TIME, Buffer::of(TIME_STRUCT{23, 59, 58}), 6, 6, box("23:59:58")},
      {"timestamp with fraction 7", SQL_C_TYPE_TIMESTAMP, Buffer::of(TIMESTAMP_STRUCT{2001, 2, 3, 4, 5, 6, 7}), 16, 16,
       box("2001-02-03 04:05:06.000007")},
      {"timestamp with nine digits", SQL_C_TIMESTAMP, Buffer::of(TIMESTAMP_STRUCT{2001, 2, 3, 4, 5, 6, 123456789}),
       16, 16, box("2001-02-03 04:05:06.123456789")},
      {"guid", SQL_C_GUID, Buffer::of(guid), 16, 16, box("1A2B3C4D-BEEF-0012-DEAD-0001FEEDFACE")},
      {"interval year", SQL_C_INTERVAL_YEAR, Buffer::of(interval(SQL_IS_YEAR, 3)), 28, 28, box("3 years")},
      {"interval month", SQL_C_INTERVAL_MONTH, Buffer::of(interval(SQL_IS_MONTH, 0, 11)), 28, 28, box("11 months")},
      {"interval day", SQL_C_INTERVAL_DAY, Buffer::of(interval(SQL_IS_DAY, 4)), 28, 28, box("4 days")},
      {"interval hour", SQL_C_INTERVAL_HOUR, Buffer::of(interval(SQL_IS_HOUR, 0, 5)), 28, 28, box("5 hours")},
      {"interval minute", SQL_C_INTERVAL_MINUTE, Buffer::of(interval(SQL_IS_MINUTE, 0, 0, 6)), 28, 28,
       box("6 minutes")},
      {"interval second", SQL_C_INTERVAL_SECOND, Buffer::of(interval(SQL_IS_SECOND, 0, 0, 0, 7)), 28, 28,
       box("7 seconds")},
      {"interval year to month", SQL_C_INTERVAL_YEAR_TO_MONTH, Buffer::of(interval(SQL_IS_YEAR_TO_MONTH, 1, 2)), 28, 28,
       box("1 years 2 months")},
      {"interval day to hour", SQL_C_INTERVAL_DAY_TO_HOUR, Buffer::of(interval(SQL_IS_DAY_TO_HOUR, 1, 2)), 28, 28,
       box("1 days 2 hours")},
      {"interval day to minute", SQL_C_INTERVAL_DAY_TO_MINUTE, Buffer::of(interval(SQL_IS_DAY_TO_MINUTE, 1, 2, 3)), 28,
       28, box("1 days 2 hours 3 minutes")},
      {"a negative interval day to second shows no sign", SQL_C_INTERVAL_DAY_TO_SECOND,
       Buffer::of(interval(SQL_IS_DAY_TO_SECOND, 1, 2, 3, 4, true)), 28, 28,
       box("1 days 2 hours 3 minutes 4 seconds")},
      {"interval hour to minute", SQL_C_INTERVAL_HOUR_TO_MINUTE,
       Buffer::of(interval(SQL_IS_HOUR_TO_MINUTE, 0, 2, 3)), 28, 28, box("2 hours 3 minutes")},
      {"interval hour to second", SQL_C_INTERVAL_HOUR_TO_SECOND,
       Buffer::of(interval(SQL_IS_HOUR_TO_SECOND, 0, 2, 3, 4)), 28, 28, box("2 hours 3 minutes 4 seconds")},
      {"interval minute to second", SQL_C_INTERVAL_MINUTE_TO_SECOND,
       Buffer::of(interval(SQL_IS_MINUTE_TO_SECOND, 0, 0, 3, 4)), 28, 28, box("3 minutes 4 seconds")},
      {"numeric shows the pointer only", SQL_C_NUMERIC, Buffer::of<SQLINTEGER>(1), 19, 19, ""},
      {"default shows the pointer only", SQL_C_DEFAULT, Buffer::of<SQLINTEGER>(1), 4, 4, ""},
      {"an unknown type shows the pointer only", 12345, Buffer::of<SQLINTEGER>(1), 4, 4, ""},
  };
  velto_test::TraceCapture capture;
  for (const Row& row : rows) {
    SQLLEN indicator = row.indicator;
    // SQL_NTS is -3 and SQL_NULL_DATA is -1, so the marker for a missing pointer cannot be
    // mistaken for a NULL value. A row cannot test an indicator that itself holds SQL_NTS.
    const SQLLEN* indicator_ptr = row.indicator == SQL_NTS ? nullptr : &indicator;
    EXPECT_EQ(capture([&] { _trace_data(row.c_type, row.buffer.value(), row.buffer_length, indicator_ptr, 1); }),
              pointer + row.lines)
        << row.what;
  }
}

// The indicator is valid in both calls, so only the cleared flag or the null buffer can be what
// holds the value back.
TEST(TraceData, OnlyThePointerWithoutTheFlagOrABuffer) {
  velto_test::TraceCapture capture;
  SQLINTEGER value = 5;
  SQLLEN indicator = 4;
  EXPECT_EQ(capture([&] { _trace_data(SQL_C_LONG, &value, 4, &indicator, 0); }), pointer);
  EXPECT_EQ(capture([&] { _trace_data(SQL_C_LONG, nullptr, 4, &indicator, 1); }), "\t\tSQLPOINTER        0x0\n");
}

// A value of 1 MB in a buffer of exactly that size, without a terminator:
// the box shows the first 40,000 bytes and its mark, and nothing is read past
// the buffer (the sanitizers and the unreadable page would tell).
TEST(TraceData, AMegabyteValueStaysInsideItsBuffer) {
  velto_test::LocaleGuard utf8("C.UTF-8");
  const size_t megabyte = 1 << 20;
  velto_test::GuardPage guard(megabyte);
  velto_test::TraceCapture capture;
  std::string expected = pointer;
  // 1,000 rows of 40 characters make up the 40,000 bytes, and the mark takes a row of its own
  // after them.
  for (int i = 0; i < 1000; ++i) expected += box(std::string(40, 'm'));
  expected += box("(truncated)");

  char* text = guard.last(megabyte, 'm');
  SQLLEN indicator = megabyte;
  EXPECT_EQ(capture([&] { _trace_data(SQL_C_CHAR, text, megabyte, &indicator, 1); }), expected);
  // SQL_NO_TOTAL is negative and gives no length, so only the pointer line is expected although
  // the buffer is full.
  indicator = SQL_NO_TOTAL;
  EXPECT_EQ(capture([&] { _trace_data(SQL_C_CHAR, text, megabyte, &indicator, 1); }), pointer);
  // Without an indicator the printer looks for a terminator, and as there is none, the buffer
  // length alone has to stop the search.
  EXPECT_EQ(capture([&] { _trace_data(SQL_C_CHAR, text, megabyte, nullptr, 1); }), expected);

  // 262,144 characters of four bytes fill the same megabyte, and the box is the same because each
  // 'm' is one byte once converted.
  SQLWCHAR* wide = guard.last<SQLWCHAR>(megabyte / sizeof(SQLWCHAR), L'm');
  // Claims four times what the buffer holds, so a printer that trusted the indicator would run
  // into the guard page.
  indicator = 4 * megabyte;
  EXPECT_EQ(capture([&] { _trace_data(SQL_C_WCHAR, wide, megabyte, &indicator, 1); }), expected);

  unsigned char* bytes = reinterpret_cast<unsigned char*>(guard.last(megabyte, 'b'));
  indicator = megabyte;
  std::string dump = capture([&] { _trace_data(SQL_C_BINARY, bytes, megabyte, &indicator, 1); });
  // The limit is on rows, not bytes: at ten bytes a row, 1,000 rows show 10,000 bytes of binary
  // against 40,000 of text. The first 1 counts the pointer line.
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 1 + 1000 + 1) << "1,000 lines of ten bytes and the mark";
}

}  // namespace
