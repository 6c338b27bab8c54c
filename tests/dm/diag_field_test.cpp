// SQLGetDiagField over the test drivers: every field of a manager record and
// of a driver record for each handle type and caller kind, the header fields,
// the emulation through an ODBC 2 driver's SQLError, and the buffer lengths
// it must not run past.
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "dm/diag.h"
#include "info_session.h"

using namespace info_test;

namespace {

// One text field as the caller reads it.
struct text_read {
  SQLRETURN rc;
  std::string text;
  SQLSMALLINT length;
};

text_read read_text(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLSMALLINT id, bool wide,
                    SQLSMALLINT buffer_length = 128) {
  text_read r{};
  r.length = -99;
  if (wide) {
    std::vector<SQLWCHAR> buf(size_t(std::max<SQLSMALLINT>(buffer_length, 1)) + 1, L'#');
    r.rc = SQLGetDiagFieldW(type, h, rec, id, buf.data(), buffer_length, &r.length);
    if (SQL_SUCCEEDED(r.rc) && buffer_length > 0) {
      std::wstring w(reinterpret_cast<wchar_t*>(buf.data()));
      r.text.assign(w.begin(), w.end());
    }
  } else {
    std::vector<char> buf(size_t(std::max<SQLSMALLINT>(buffer_length, 1)) + 1, '#');
    r.rc = SQLGetDiagField(type, h, rec, id, buf.data(), buffer_length, &r.length);
    if (SQL_SUCCEEDED(r.rc) && buffer_length > 0) r.text = buf.data();
  }
  return r;
}

// A number field read through a buffer filled with a sentinel: its value and
// how many bytes were written.
template <class N>
struct number_read {
  SQLRETURN rc;
  N value;
  size_t written;
};

template <class N>
number_read<N> read_number(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLSMALLINT id, bool wide = false) {
  unsigned char buf[16];
  std::memset(buf, 0xEE, sizeof buf);
  number_read<N> r{};
  r.rc = wide ? SQLGetDiagFieldW(type, h, rec, id, buf, SQL_IS_INTEGER, nullptr)
              : SQLGetDiagField(type, h, rec, id, buf, SQL_IS_INTEGER, nullptr);
  std::memcpy(&r.value, buf, sizeof(N));
  r.written = sizeof buf;
  while (r.written > 0 && buf[r.written - 1] == 0xEE) --r.written;
  return r;
}

// A handle holding one record of the manager's and, behind it, one of the
// driver's (none for an environment).
struct Diagnosed {
  SQLSMALLINT type;
  SQLHANDLE handle;
  std::string manager_state;
  std::string manager_message;
  std::string manager_origin;
};

// The driver's record every handle below carries.
constexpr char driver_state[] = "42S02";
constexpr SQLINTEGER driver_native = 208;
constexpr char driver_message[] = "no such table";
const std::string driver_script = std::string(driver_state) + " " + std::to_string(driver_native) + " " + driver_message;

Diagnosed environment(Session& s) {
  EXPECT_EQ(SQLTransact(s.env, SQL_NULL_HDBC, 2), SQL_ERROR);
  return {SQL_HANDLE_ENV, s.env, "S1012", "Invalid transaction operation code specified", "ISO 9075"};
}

Diagnosed connection(Session& s) {
  s.driver.command("rc SQLGetInfo SQL_ERROR\ndiag SQLGetInfo " + driver_script);
  SQLCHAR buf[32];
  EXPECT_EQ(SQLGetInfo(s.dbc, SQL_DBMS_NAME, buf, sizeof buf, nullptr), SQL_ERROR);
  // Refused before the driver, so the driver keeps its record.
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, 2), SQL_ERROR);
  return {SQL_HANDLE_DBC, s.dbc, "S1012", "Invalid transaction operation code specified", "ISO 9075"};
}

Diagnosed statement(Session& s) {
  SQLHSTMT stmt = s.statement();
  s.driver.command("rc SQLExecDirect SQL_ERROR\ndiag SQLExecDirect " + driver_script);
  EXPECT_EQ(SQLExecDirect(stmt, text("SELECT * FROM gone"), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);  // never prepared
  return {SQL_HANDLE_STMT, stmt, "S1010", "Function sequence error", "ISO 9075"};
}

Diagnosed descriptor(Session& s) {
  SQLHDESC desc = nullptr;
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &desc), SQL_SUCCESS);
  // The driver's record comes from a call straight to the driver; the
  // manager's is queued as a descriptor function would queue it.
  s.driver.command("rc SQLSetDescField SQL_ERROR\ndiag SQLSetDescField " + driver_script);
  const bool unicode = s.conn()->driver_env->unicode_driver != 0;
  using set_desc_field_fn = SQLRETURN(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER);
  auto* set = s.driver.entry<set_desc_field_fn>(unicode ? "SQLSetDescFieldW" : "SQLSetDescField");
  EXPECT_EQ(set(static_cast<descriptor_rec*>(desc)->driver_hdesc, 1, SQL_DESC_TYPE, nullptr, 0), SQL_ERROR);
  dm_push_diag(&static_cast<descriptor_rec*>(desc)->head, ss_HY091);
  return {SQL_HANDLE_DESC, desc, "HY091", "Invalid descriptor field identifier", "ODBC 3.0"};
}

TEST(DiagField, EveryFieldOfEveryHandleType) {
  for (const char* driver : {TESTDRV3_PATH, TESTDRVW_PATH}) {
    for (Diagnosed (*make)(Session&) : {environment, connection, statement, descriptor}) {
      for (bool wide : {false, true}) {
        Session s(driver, 3);
        const Diagnosed d = make(s);
        SCOPED_TRACE(testing::Message() << driver << ", handle type " << d.type << ", "
                                        << (wide ? "wide" : "8-bit") << " caller");
        const bool env = d.type == SQL_HANDLE_ENV;
        const bool stmt = d.type == SQL_HANDLE_STMT;

        // Header: both records counted.
        number_read<SQLINTEGER> number = read_number<SQLINTEGER>(d.type, d.handle, 0, SQL_DIAG_NUMBER, wide);
        EXPECT_EQ(number.rc, SQL_SUCCESS);
        EXPECT_EQ(number.value, env ? 1 : 2);
        EXPECT_EQ(number.written, sizeof(SQLINTEGER));

        // Record 2, the driver's record 1, asked of the driver.
        if (env) {
          EXPECT_EQ(read_text(d.type, d.handle, 2, SQL_DIAG_SQLSTATE, wide).rc, SQL_NO_DATA);
        } else {
          text_read t = read_text(d.type, d.handle, 2, SQL_DIAG_SQLSTATE, wide);
          EXPECT_EQ(t.rc, SQL_SUCCESS);
          EXPECT_EQ(t.text, driver_state);
          EXPECT_EQ(t.length, 5);
          EXPECT_EQ(read_number<SQLINTEGER>(d.type, d.handle, 2, SQL_DIAG_NATIVE, wide).value, driver_native);
          t = read_text(d.type, d.handle, 2, SQL_DIAG_MESSAGE_TEXT, wide);
          EXPECT_EQ(t.text, driver_message);
          EXPECT_EQ(t.length, SQLSMALLINT(std::strlen(driver_message)));
          EXPECT_EQ(read_text(d.type, d.handle, 2, SQL_DIAG_CLASS_ORIGIN, wide).text, "ISO 9075");
          EXPECT_EQ(read_text(d.type, d.handle, 2, SQL_DIAG_SERVER_NAME, wide).text, "testdrv");
          number_read<SQLLEN> row = read_number<SQLLEN>(d.type, d.handle, 2, SQL_DIAG_ROW_NUMBER, wide);
          EXPECT_EQ(row.value, SQL_ROW_NUMBER_UNKNOWN);
          EXPECT_EQ(read_text(d.type, d.handle, 3, SQL_DIAG_SQLSTATE, wide).rc, SQL_NO_DATA);
        }

        // Record 1, the manager's.
        text_read t = read_text(d.type, d.handle, 1, SQL_DIAG_SQLSTATE, wide);
        EXPECT_EQ(t.rc, SQL_SUCCESS);
        EXPECT_EQ(t.text, d.manager_state);
        EXPECT_EQ(t.length, 5);
        number_read<SQLINTEGER> native = read_number<SQLINTEGER>(d.type, d.handle, 1, SQL_DIAG_NATIVE, wide);
        EXPECT_EQ(native.value, 0);
        EXPECT_EQ(native.written, sizeof(SQLINTEGER));
        // The bare message: no prefix, unlike SQLGetDiagRec.
        t = read_text(d.type, d.handle, 1, SQL_DIAG_MESSAGE_TEXT, wide);
        EXPECT_EQ(t.text, d.manager_message);
        EXPECT_EQ(t.length, SQLSMALLINT(d.manager_message.size()));
        EXPECT_EQ(read_text(d.type, d.handle, 1, SQL_DIAG_CLASS_ORIGIN, wide).text, d.manager_origin);
        EXPECT_EQ(read_text(d.type, d.handle, 1, SQL_DIAG_SUBCLASS_ORIGIN, wide).text, d.manager_origin);
        // Only statements have rows and columns; the manager's records are about none.
        s.driver.command("clear-log");
        number_read<SQLLEN> row = read_number<SQLLEN>(d.type, d.handle, 1, SQL_DIAG_ROW_NUMBER, wide);
        number_read<SQLINTEGER> column = read_number<SQLINTEGER>(d.type, d.handle, 1, SQL_DIAG_COLUMN_NUMBER, wide);
        if (stmt) {
          EXPECT_EQ(row.rc, SQL_SUCCESS);
          EXPECT_EQ(row.value, SQL_ROW_NUMBER_UNKNOWN);
          EXPECT_EQ(row.written, sizeof(SQLLEN));
          EXPECT_EQ(column.value, SQL_COLUMN_NUMBER_UNKNOWN);
          EXPECT_EQ(column.written, sizeof(SQLINTEGER));
        } else {
          EXPECT_EQ(row.rc, SQL_ERROR);
          EXPECT_EQ(column.rc, SQL_ERROR);
        }
        EXPECT_TRUE(s.driver.log().empty());
        EXPECT_EQ(read_text(d.type, d.handle, 1, 99, wide).rc, SQL_ERROR);
        EXPECT_EQ(read_text(d.type, d.handle, 0, 99, wide).rc, SQL_ERROR);
        // Last: the data-source name is asked of the driver, which clears the
        // driver's own records of the connection.
        t = read_text(d.type, d.handle, 1, SQL_DIAG_CONNECTION_NAME, wide);
        EXPECT_EQ(t.rc, SQL_SUCCESS);
        EXPECT_EQ(t.text, env ? "" : "ds");
        EXPECT_EQ(t.length, env ? 0 : 2);
        EXPECT_EQ(read_text(d.type, d.handle, 1, SQL_DIAG_SERVER_NAME, wide).text, env ? "" : "ds");
        // Nothing read queued anything.
        EXPECT_EQ(queued(d.type, d.handle).size(), 1u);
      }
    }
  }
}

TEST(DiagField, HandlesAndRecordNumbersRefused) {
  Session s(TESTDRV3_PATH, 3);
  SQLHSTMT stmt = s.statement();
  SQLINTEGER n = 0;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, stmt, 0, SQL_DIAG_NUMBER, &n, 0, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, s.dbc, 0, SQL_DIAG_NUMBER, &n, 0, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLGetDiagField(5, s.dbc, 0, SQL_DIAG_NUMBER, &n, 0, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_ENV, nullptr, 0, SQL_DIAG_NUMBER, &n, 0, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, -1, SQL_DIAG_SQLSTATE, &n, 4, nullptr), SQL_ERROR);
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_SQLSTATE, &n, 4, nullptr), SQL_NO_DATA);
}

TEST(DiagField, BufferLengthsOfTextFields) {
  Session s(TESTDRV3_PATH, 3);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, 2), SQL_ERROR);
  const std::string message = "Invalid transaction operation code specified";
  const auto full = SQLSMALLINT(message.size());
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "8-bit");
    // A text of exactly the buffer's length loses its last character to the
    // terminator, and is still a success with the whole length told.
    text_read t = read_text(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_MESSAGE_TEXT, wide, full);
    EXPECT_EQ(t.rc, SQL_SUCCESS);
    EXPECT_EQ(t.text, message.substr(0, message.size() - 1));
    EXPECT_EQ(t.length, full);
    // No room: nothing written, the length told.
    t = read_text(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_MESSAGE_TEXT, wide, 0);
    EXPECT_EQ(t.rc, SQL_SUCCESS);
    EXPECT_EQ(t.length, full);
    // A negative length is refused for text before anything is written.
    t = read_text(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_SQLSTATE, wide, -1);
    EXPECT_EQ(t.rc, SQL_ERROR);
    EXPECT_EQ(t.length, -99);
    // ...but not for numbers, whose length callers fill with SQL_IS_INTEGER.
    EXPECT_EQ(read_number<SQLINTEGER>(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_NATIVE, wide).rc, SQL_SUCCESS);
  }
  char untouched[4] = {'#', '#', '#', '#'};
  SQLSMALLINT len = 0;
  ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_SQLSTATE, untouched, 3, &len), SQL_SUCCESS);
  EXPECT_STREQ(untouched, "S1");
  EXPECT_EQ(untouched[3], '#');
  EXPECT_EQ(len, 5);
}

TEST(DiagField, DriverTextOfTheOtherKind) {
  // 8-bit driver, wide caller: characters of several bytes fit by character.
  {
    Session s(TESTDRV3_PATH, 3);
    SQLHSTMT stmt = s.statement();
    s.driver.command("rc SQLExecDirect SQL_ERROR\ndiag SQLExecDirect HY000 1 ééééé");
    ASSERT_EQ(SQLExecDirect(stmt, text("SELECT"), SQL_NTS), SQL_ERROR);
    SQLWCHAR buf[6];
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_MESSAGE_TEXT, buf, 6, &len), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(buf)), L"ééééé");
    EXPECT_EQ(len, 5);
    // Cut by the caller's buffer: the rest is said to be missing.
    ASSERT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_MESSAGE_TEXT, buf, 3, &len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(buf)), L"éé");
    // The length alone: the driver is handed no buffer.
    len = 0;
    ASSERT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_MESSAGE_TEXT, nullptr, 0, &len), SQL_SUCCESS);
    EXPECT_GE(len, 5);
  }
  // Unicode driver, both callers. Its SQLGetDiagFieldW counts bytes.
  {
    Session s(TESTDRVW_PATH, 3);
    SQLHSTMT stmt = s.statement();
    s.driver.command("rc SQLExecDirect SQL_ERROR\ndiag SQLExecDirect HY000 1 naïve message");
    ASSERT_EQ(SQLExecDirectW(stmt, wtext(L"SELECT"), SQL_NTS), SQL_ERROR);
    SQLWCHAR wide[14];
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_MESSAGE_TEXT, wide, 14, &len), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(wide)), L"naïve message");
    EXPECT_EQ(len, 13);
    ASSERT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_MESSAGE_TEXT, wide, 6, &len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(wide)), L"naïve");
    EXPECT_EQ(len, 13);
    char narrow[32];
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_MESSAGE_TEXT, narrow, sizeof narrow, &len),
              SQL_SUCCESS);
    EXPECT_STREQ(narrow, "naïve message");
    EXPECT_EQ(len, 14);  // bytes of 8-bit text
    EXPECT_EQ(s.driver.arg("SQLGetDiagFieldW", "buflen"), std::to_string(sizeof narrow * sizeof(SQLWCHAR)));
  }
}

TEST(DiagField, ReturnCodeIsTheLastDriverResult) {
  Session s(TESTDRV3_PATH, 3);
  SQLHSTMT stmt = s.statement();
  s.driver.command("rc SQLExecDirect SQL_ERROR\ndiag SQLExecDirect 42000 1 syntax");
  ASSERT_EQ(SQLExecDirect(stmt, text("SELEC"), SQL_NTS), SQL_ERROR);
  number_read<SQLRETURN> rc = read_number<SQLRETURN>(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_RETURNCODE);
  EXPECT_EQ(rc.value, SQL_ERROR);
  EXPECT_EQ(rc.written, sizeof(SQLRETURN));
  // SQLError leaves it...
  SQLCHAR state[6];
  SQLINTEGER native = 0;
  ASSERT_EQ(SQLError(nullptr, nullptr, stmt, state, &native, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(read_number<SQLRETURN>(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_RETURNCODE).value, SQL_ERROR);
  // ...a read that reached the driver replaces it with its own result.
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 2, SQL_DIAG_SQLSTATE, state, sizeof state, nullptr), SQL_NO_DATA);
  EXPECT_EQ(read_number<SQLRETURN>(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_RETURNCODE).value, SQL_NO_DATA);
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_RETURNCODE, nullptr, 0, nullptr), SQL_SUCCESS);
}

TEST(DiagField, NumberAddsTheManagersRecordsToTheDriversCount) {
  Session s(TESTDRV3_PATH, 3);
  SQLHSTMT stmt = s.statement();
  s.driver.command("rc SQLExecDirect SQL_ERROR\ndiag SQLExecDirect 42000 1 a\ndiag SQLExecDirect 42000 2 b\n"
                   "diag SQLExecDirect 42000 3 c");
  ASSERT_EQ(SQLExecDirect(stmt, text("SELEC"), SQL_NTS), SQL_ERROR);
  ASSERT_EQ(SQLExecute(stmt), SQL_ERROR);  // S1010, the driver not called
  dm_push_diag(&static_cast<statement_rec*>(stmt)->head, ss_HY001);
  EXPECT_EQ(read_number<SQLINTEGER>(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER).value, 5);
  // The same sequence as SQLGetDiagRec: the manager's oldest first.
  const char* expected[] = {"S1010", "HY001", "42000", "42000", "42000"};
  for (SQLSMALLINT rec = 1; rec <= 5; ++rec) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = -1;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, rec, state, &native, nullptr, 0, nullptr)));
    EXPECT_STREQ(reinterpret_cast<char*>(state), expected[rec - 1]);
    EXPECT_EQ(read_text(SQL_HANDLE_STMT, stmt, rec, SQL_DIAG_SQLSTATE, rec % 2 == 0).text, expected[rec - 1]);
    EXPECT_EQ(read_number<SQLINTEGER>(SQL_HANDLE_STMT, stmt, rec, SQL_DIAG_NATIVE).value, rec <= 2 ? 0 : rec - 2);
  }

  // Without a driver record, only the manager's count.
  Session never(TESTDRV3_PATH, 3, false);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, never.dbc, 2), SQL_ERROR);
  EXPECT_EQ(read_number<SQLINTEGER>(SQL_HANDLE_DBC, never.dbc, 0, SQL_DIAG_NUMBER).value, 1);
  // The environment counts its own.
  ASSERT_EQ(SQLTransact(never.env, nullptr, 2), SQL_ERROR);
  EXPECT_EQ(read_number<SQLINTEGER>(SQL_HANDLE_ENV, never.env, 0, SQL_DIAG_NUMBER).value, 1);
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_ENV, never.env, 0, SQL_DIAG_NUMBER, nullptr, 0, nullptr), SQL_SUCCESS);
}

TEST(DiagField, DataSourceNameOfAManagerRecord) {
  Session s(TESTDRV3_PATH, 3);
  s.driver.command("info 2 a_rather_long_name");
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, 2), SQL_ERROR);
  // A wide caller counts characters here, where SQLGetInfoW counts bytes.
  text_read t = read_text(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_CONNECTION_NAME, true, 19);
  EXPECT_EQ(t.text, "a_rather_long_name");
  EXPECT_EQ(t.length, 18);
  // Cut: what SQLGetInfo would queue is not left among the records read.
  t = read_text(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_CONNECTION_NAME, false, 5);
  EXPECT_EQ(t.text, "a_ra");
  EXPECT_EQ(queued(SQL_HANDLE_DBC, s.dbc), std::vector<std::string>{"S1012"});

  // Not connected: the empty text, nothing queued.
  Session never(TESTDRV3_PATH, 3, false);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, never.dbc, 2), SQL_ERROR);
  t = read_text(SQL_HANDLE_DBC, never.dbc, 1, SQL_DIAG_SERVER_NAME, true);
  EXPECT_EQ(t.rc, SQL_SUCCESS);
  EXPECT_EQ(t.text, "");
  EXPECT_EQ(queued(SQL_HANDLE_DBC, never.dbc), std::vector<std::string>{"S1012"});
}

TEST(DiagField, HeaderOfAnExecutedStatement) {
  Session s(TESTDRV3_PATH, 3);
  SQLHSTMT stmt = s.statement();
  SQLLEN count = 0;
  ASSERT_EQ(SQLPrepare(stmt, text("update t set x = 1"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_ROW_COUNT, &count, 0, nullptr), SQL_ERROR);
  s.driver.command("rowcount 7");
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
  number_read<SQLLEN> rows = read_number<SQLLEN>(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_ROW_COUNT);
  EXPECT_EQ(rows.rc, SQL_SUCCESS);
  EXPECT_EQ(rows.value, 7);
  EXPECT_EQ(rows.written, sizeof(SQLLEN));
  // Text of the driver's kind, widened for a wide caller.
  text_read fn = read_text(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION, true);
  EXPECT_EQ(fn.rc, SQL_SUCCESS);
  EXPECT_EQ(fn.text, "UPDATE");
  EXPECT_EQ(fn.length, 6);
  EXPECT_EQ(read_text(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION, false).text, "UPDATE");
  // A connection has none.
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, 0, SQL_DIAG_ROW_COUNT, &count, 0, nullptr), SQL_ERROR);
}

TEST(DiagField, OdbcTwoDriverReadThroughItsSqlError) {
  Session s(TESTDRV2_PATH, 3);
  SQLHSTMT stmt = s.statement();
  // ODBC 2: SQLRowCount answers for the header.
  s.driver.command("rowcount 3");
  ASSERT_EQ(SQLExecDirect(stmt, text("UPDATE t SET x = 1"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(read_number<SQLLEN>(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_ROW_COUNT).value, 3);
  EXPECT_TRUE(s.driver.called("SQLRowCount"));
  SQLCHAR fn[16];
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION, fn, sizeof fn, nullptr), SQL_ERROR);

  s.driver.command("rc SQLExecDirect SQL_ERROR\ndiag SQLExecDirect 42S02 11 first\ndiag SQLExecDirect IM008 12 second"
                   "\ndiag SQLExecDirect 42S22 13 third\ndiag SQLExecDirect 42S22 14 fourth");
  ASSERT_EQ(SQLExecDirect(stmt, text("SELECT"), SQL_NTS), SQL_ERROR);
  // A failed call leaves one record that SQLError can find.
  EXPECT_EQ(read_number<SQLINTEGER>(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER).value, 1);
  // Each field read takes the driver's next record: no record is kept.
  EXPECT_EQ(read_text(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_SQLSTATE, true).text, "42S02");
  // An answer with a warning still gives the class.
  s.driver.command("rc SQLError SQL_SUCCESS_WITH_INFO");
  text_read origin = read_text(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_CLASS_ORIGIN, false);
  EXPECT_EQ(origin.rc, SQL_SUCCESS);
  EXPECT_EQ(origin.text, "ODBC 3.0");
  EXPECT_EQ(read_number<SQLINTEGER>(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_NATIVE).value, 13);
  text_read message = read_text(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_MESSAGE_TEXT, true);
  EXPECT_EQ(message.text, "fourth");
  EXPECT_EQ(message.length, 6);
  EXPECT_EQ(read_text(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_SQLSTATE, false).rc, SQL_NO_DATA);
  EXPECT_EQ(read_text(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_CLASS_ORIGIN, false).rc, SQL_NO_DATA);
  EXPECT_EQ(read_text(SQL_HANDLE_STMT, stmt, 2, SQL_DIAG_SQLSTATE, false).rc, SQL_NO_DATA);
  EXPECT_EQ(read_text(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_CONNECTION_NAME, false).text, "");
  EXPECT_EQ(read_number<SQLLEN>(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_ROW_NUMBER).value, SQL_ROW_NUMBER_UNKNOWN);
  EXPECT_EQ(read_number<SQLINTEGER>(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_ROW_NUMBER).rc, SQL_ERROR);
  // An 8-bit caller's SQLSTATE is cut to its buffer like any text.
  s.driver.command("rc SQLExecDirect SQL_ERROR\ndiag SQLExecDirect 42S02 11 again");
  ASSERT_EQ(SQLExecDirect(stmt, text("SELECT"), SQL_NTS), SQL_ERROR);
  char small[4] = {'#', '#', '#', '#'};
  ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_SQLSTATE, small, 3, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(small, "42");
  EXPECT_EQ(small[3], '#');

  // The manager's own records count too, beside the driver's one.
  s.driver.command("rc SQLExecDirect SQL_ERROR\ndiag SQLExecDirect 42S02 11 once more");
  ASSERT_EQ(SQLExecDirect(stmt, text("SELECT"), SQL_NTS), SQL_ERROR);
  dm_push_diag(&static_cast<statement_rec*>(stmt)->head, ss_01004);  // as a conversion of that call would
  EXPECT_EQ(read_number<SQLINTEGER>(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER).value, 2);
  EXPECT_EQ(read_text(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_SQLSTATE, false).text, "01004");
  EXPECT_EQ(read_text(SQL_HANDLE_STMT, stmt, 2, SQL_DIAG_SQLSTATE, false).text, "42S02");

  // Descriptors cannot be read through SQLError.
  descriptor_rec* implicit = static_cast<statement_rec*>(stmt)->implicit_desc[desc_ard];
  SQLCHAR state[6];
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DESC, implicit, 1, SQL_DIAG_SQLSTATE, state, sizeof state, nullptr),
            SQL_INVALID_HANDLE);
}

}  // namespace
