// Reading the driver's diagnostics through SQLError and SQLGetDiagRec, with
// the ODBC 2/3 choice of the driver's reader and the conversion across kinds.
#include <string>

#include "connected.h"

namespace {

using velto_test::Connected;

// Makes the driver hold three records for the statement.
void three_driver_records(Connected& c) {
  c.driver.command("diag SQLExecDirect 01000 1 one\ndiag SQLExecDirect 01000 2 two\n"
                   "diag SQLExecDirect 01000 3 three\nrc SQLExecDirect SQL_SUCCESS_WITH_INFO");
  ASSERT_EQ(SQLExecDirect(c.hstmt, (SQLCHAR*)"UPDATE t", SQL_NTS), SQL_SUCCESS_WITH_INFO);
  c.driver.command("clear-log");
}

std::string error_message(Connected& c) {
  SQLCHAR state[6], message[64];
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (SQLError(nullptr, nullptr, c.hstmt, state, &native, message, sizeof message, &len) != SQL_SUCCESS) return "";
  return reinterpret_cast<char*>(message);
}

TEST(DriverDiagnostics, Odbc2ApplicationOnADriverWithSQLErrorUsesIt) {
  Connected c(TESTDRV3_PATH, 2);
  three_driver_records(c);
  EXPECT_NE(error_message(c).find("one"), std::string::npos);
  EXPECT_TRUE(c.driver.called("SQLError"));
  EXPECT_FALSE(c.driver.called("SQLGetDiagRec"));
}

TEST(DriverDiagnostics, WithoutSQLErrorSuccessiveCallsWalkTheDriversRecords) {
  Connected c(TESTDRV3_ONLY_PATH, 2);
  three_driver_records(c);
  EXPECT_NE(error_message(c).find("one"), std::string::npos);
  EXPECT_NE(error_message(c).find("two"), std::string::npos);
  EXPECT_NE(error_message(c).find("three"), std::string::npos);
  EXPECT_EQ(c.driver.count("SQLGetDiagRec"), 3);
  EXPECT_EQ(c.driver.arg("SQLGetDiagRec", "rec"), "3");
}

TEST(DriverDiagnostics, NarrowCallerOnAUnicodeDriverGetsTextNarrowed) {
  Connected c(TESTDRVW_PATH, 3);
  c.driver.command("diag SQLExecDirect 42S02 208 table caf\xc3\xa9 not found\nrc SQLExecDirect SQL_ERROR");
  ASSERT_EQ(SQLExecDirect(c.hstmt, (SQLCHAR*)"SELECT * FROM caf\xc3\xa9", SQL_NTS), SQL_ERROR);
  SQLCHAR state[6], message[128];
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, c.hstmt, 1, state, &native, message, sizeof message, &len), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "42S02");
  EXPECT_NE(std::string(reinterpret_cast<char*>(message)).find("table caf\xc3\xa9 not found"), std::string::npos);
  EXPECT_EQ(native, 208);
  EXPECT_TRUE(c.driver.called("SQLGetDiagRecW"));
}

TEST(DriverDiagnostics, HandlesAreCheckedByTheReaders) {
  Connected c(TESTDRV3_PATH, 3);
  EXPECT_EQ(SQLError(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLError(c.env, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), SQL_NO_DATA);
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, c.dbc, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_ENV, c.env, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_NO_DATA);
  SQLCHAR message[8];
  EXPECT_EQ(SQLError(nullptr, nullptr, c.hstmt, nullptr, nullptr, message, -1, nullptr), SQL_ERROR);
}

}  // namespace
