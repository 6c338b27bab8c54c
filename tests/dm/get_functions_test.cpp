// SQLGetFunctions: the manager's own answers, its answers for ODBC 2 drivers,
// the driver's answer, and the list derived from a driver's exports.
#include <dlfcn.h>

#include <cstring>

#include "dm/driver_call.h"
#include "dm/get_functions.h"
#include "info_session.h"

using namespace info_test;

namespace {

// The answer starts at 99, which is neither SQL_TRUE nor SQL_FALSE, so a call that returns the
// expected code without writing an answer still fails the caller's comparison.
SQLUSMALLINT single(SQLHDBC dbc, SQLUSMALLINT function, SQLRETURN expected = SQL_SUCCESS) {
  SQLUSMALLINT answer = 99;
  EXPECT_EQ(SQLGetFunctions(dbc, function, &answer), expected) << function;
  return answer;
}

// The bitmap keeps sixteen functions to a word: function n is bit n & 15 of word n >> 4.
// SQLFetchScroll, number 1021, is therefore bit 13 of word 63.
bool bit(const SQLUSMALLINT* bitmap, int n) { return SQL_FUNC_EXISTS(bitmap, n) == SQL_TRUE; }

TEST(FunctionNumbers, StandardNumbersForEveryForm) {
  // Index 0 stands for no function, which is why the loops over the table start at 1.
  EXPECT_EQ(FunctionNumbers[0], 0);
  EXPECT_EQ(FunctionNumbers[dmf_SQLColAttribute], 6);
  // Two indexes may share one number, as SQLColAttribute and SQLColAttributes share 6, so a number
  // alone does not lead back to a single index.
  EXPECT_EQ(FunctionNumbers[dmf_SQLColAttributes], 6);
  EXPECT_EQ(FunctionNumbers[dmf_SQLSetStmtOptionA], 51);
  EXPECT_EQ(FunctionNumbers[dmf_SQLFetchScroll], 1021);
  EXPECT_EQ(FunctionNumbers[dmf_SQLAllocEnv], SQL_API_SQLALLOCENV);
  EXPECT_EQ(FunctionNumbers[dmf_SQLSetStmtAttr], SQL_API_SQLSETSTMTATTR);
  // The loop stops at the first wide index, so it starts from plain functions. Those without a
  // wide form are skipped; for the others the wide and the narrow form must carry the plain
  // function's number, because an application asks by number and cannot name a character kind.
  for (int i = 1; i < dmf_SQLConnectW; ++i) {
    auto plain = static_cast<dm_func_index>(i);
    if (wide_form_of(plain) == dmf_UNKNOWN_FUNCTION) continue;
    EXPECT_EQ(FunctionNumbers[wide_form_of(plain)], FunctionNumbers[i]) << odbcapi_symtab[i];
    EXPECT_EQ(FunctionNumbers[narrow_form_of(plain)], FunctionNumbers[i]) << odbcapi_symtab[i];
  }
}

// The standard numbers written out, so that the table is checked against the
// standard itself and not against the header it is built from.
TEST(FunctionNumbers, EveryPlainFunctionByTheStandard) {
  struct row {
    dm_func_index index;
    int32_t number;
  };
  const row rows[] = {
      {dmf_SQLAllocEnv, 2}, {dmf_SQLAllocConnect, 1}, {dmf_SQLConnect, 7}, {dmf_SQLDriverConnect, 41},
      {dmf_SQLBrowseConnect, 55}, {dmf_SQLDataSources, 57}, {dmf_SQLDrivers, 71}, {dmf_SQLGetInfo, 45},
      {dmf_SQLGetFunctions, 44}, {dmf_SQLGetTypeInfo, 47}, {dmf_SQLSetConnectOption, 50}, {dmf_SQLGetConnectOption, 42},
      {dmf_SQLSetStmtOption, 51}, {dmf_SQLGetStmtOption, 46}, {dmf_SQLAllocStmt, 3}, {dmf_SQLPrepare, 19},
      {dmf_SQLBindParameter, 72}, {dmf_SQLParamOptions, 64}, {dmf_SQLGetCursorName, 17}, {dmf_SQLSetCursorName, 21},
      {dmf_SQLSetScrollOptions, 69}, {dmf_SQLSetParam, 22}, {dmf_SQLExecute, 12}, {dmf_SQLExecDirect, 11},
      {dmf_SQLNativeSql, 62}, {dmf_SQLDescribeParam, 58}, {dmf_SQLNumParams, 63}, {dmf_SQLParamData, 48},
      {dmf_SQLPutData, 49}, {dmf_SQLRowCount, 20}, {dmf_SQLNumResultCols, 18}, {dmf_SQLDescribeCol, 8},
      {dmf_SQLColAttributes, 6}, {dmf_SQLBindCol, 4}, {dmf_SQLFetch, 13}, {dmf_SQLExtendedFetch, 59},
      {dmf_SQLGetData, 43}, {dmf_SQLSetPos, 68}, {dmf_SQLMoreResults, 61}, {dmf_SQLError, 10},
      {dmf_SQLColumnPrivileges, 56}, {dmf_SQLColumns, 40}, {dmf_SQLForeignKeys, 60}, {dmf_SQLPrimaryKeys, 65},
      {dmf_SQLProcedureColumns, 66}, {dmf_SQLProcedures, 67}, {dmf_SQLSpecialColumns, 52}, {dmf_SQLStatistics, 53},
      {dmf_SQLTablePrivileges, 70}, {dmf_SQLTables, 54}, {dmf_SQLFreeStmt, 16}, {dmf_SQLCancel, 5},
      {dmf_SQLTransact, 23}, {dmf_SQLDisconnect, 9}, {dmf_SQLFreeConnect, 14}, {dmf_SQLFreeEnv, 15},
      {dmf_SQLAllocHandle, 1001}, {dmf_SQLBindParam, 1002}, {dmf_SQLBulkOperations, 24}, {dmf_SQLCloseCursor, 1003},
      {dmf_SQLColAttribute, 6}, {dmf_SQLCopyDesc, 1004}, {dmf_SQLEndTran, 1005}, {dmf_SQLFetchScroll, 1021},
      {dmf_SQLFreeHandle, 1006}, {dmf_SQLGetConnectAttr, 1007}, {dmf_SQLGetDescField, 1008}, {dmf_SQLGetDescRec, 1009},
      {dmf_SQLGetDiagField, 1010}, {dmf_SQLGetDiagRec, 1011}, {dmf_SQLGetEnvAttr, 1012}, {dmf_SQLGetStmtAttr, 1014},
      {dmf_SQLSetConnectAttr, 1016}, {dmf_SQLSetDescField, 1017}, {dmf_SQLSetDescRec, 1018}, {dmf_SQLSetEnvAttr, 1019},
      {dmf_SQLSetStmtAttr, 1020}, {dmf_SQLSetStmtOptionA, 51}, {dmf_SQLGetStmtOptionA, 46},
  };
  for (const row& r : rows) EXPECT_EQ(FunctionNumbers[r.index], r.number) << odbcapi_symtab[r.index];
  // Pins the size of the index range, so that adding or removing an index fails here and draws
  // attention to the rows above.
  EXPECT_EQ(dmf_end, 154);
}

TEST(GetFunctions, ManagerAnswersFirst) {
  // The third argument leaves the session unconnected, so the first question is asked before there
  // is a driver.
  Session s(TESTDRV3_PATH, 3, false);
  SQLUSMALLINT answer = 0;
  // Even a function the manager answers for itself is refused with S1010 until the connection is
  // open.
  EXPECT_EQ(SQLGetFunctions(s.dbc, SQL_API_SQLDATASOURCES, &answer), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "S1010");
  s.connect();
  // A null answer pointer is accepted with success, and the driver is not asked, as the check of
  // its log below also shows.
  EXPECT_EQ(SQLGetFunctions(s.dbc, SQL_API_SQLEXECUTE, nullptr), SQL_SUCCESS);
  for (SQLUSMALLINT own : {SQL_API_SQLDATASOURCES, SQL_API_SQLDRIVERS, SQL_API_SQLGETENVATTR, SQL_API_SQLSETENVATTR})
    EXPECT_EQ(single(s.dbc, own), SQL_TRUE);
  // This has to stand before the SQLBindParam question, which does go to the driver and would
  // leave a call in its log.
  EXPECT_FALSE(s.driver.called("SQLGetFunctions"));
  EXPECT_EQ(single(s.dbc, SQL_API_SQLBINDPARAM), SQL_TRUE);
  // An ODBC 3 driver is asked with the number unchanged, 1002; the ODBC 2 driver in the next test
  // gets 72 for the same question.
  EXPECT_EQ(s.driver.arg("SQLGetFunctions", "id"), "1002");
}

TEST(GetFunctions, Odbc2DriverAsAnOdbc3ApplicationSeesIt) {
  Session s(TESTDRV2_PATH, 3);
  // These three ODBC 3 functions are answered without asking the driver: the first two as
  // supported, SQLCloseCursor as not supported.
  EXPECT_EQ(single(s.dbc, SQL_API_SQLFETCHSCROLL), SQL_TRUE);
  EXPECT_EQ(single(s.dbc, SQL_API_SQLGETDIAGREC), SQL_TRUE);
  EXPECT_EQ(single(s.dbc, SQL_API_SQLCLOSECURSOR), SQL_FALSE);
  EXPECT_FALSE(s.driver.called("SQLGetFunctions"));
  EXPECT_EQ(single(s.dbc, SQL_API_SQLBINDPARAM), SQL_TRUE);
  // SQLBindParam, 1002, is put to an ODBC 2 driver as SQLBindParameter, 72, the number such a
  // driver knows.
  EXPECT_EQ(s.driver.arg("SQLGetFunctions", "id"), "72");
  EXPECT_EQ(single(s.dbc, SQL_API_SQLEXTENDEDFETCH), SQL_TRUE);

  // The whole list is the driver's own: its ODBC 2 functions, none of ODBC 3.
  SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
  // The whole-list request reaches the driver as 999, so the result differs from the single
  // answers: SQLFetchScroll was SQL_TRUE when asked alone, but its bit is clear here.
  ASSERT_EQ(SQLGetFunctions(s.dbc, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap), SQL_SUCCESS);
  EXPECT_EQ(s.driver.arg("SQLGetFunctions", "id"), "999");
  EXPECT_TRUE(bit(bitmap, SQL_API_SQLEXTENDEDFETCH));
  EXPECT_TRUE(bit(bitmap, SQL_API_SQLCONNECT));
  EXPECT_FALSE(bit(bitmap, SQL_API_SQLFETCHSCROLL));
  EXPECT_FALSE(bit(bitmap, SQL_API_SQLALLOCHANDLE));
}

TEST(GetFunctions, DerivedFromExports) {
  Session s(INFO_DRV_MINIMAL_PATH, 3);
  SQLUSMALLINT array[100];
  // Filling with 0xff makes an entry that is not written read as 65535, which equals neither
  // SQL_TRUE nor SQL_FALSE. In the bitmap below, the same fill proves that the bits of unsupported
  // functions are really cleared.
  std::memset(array, 0xff, sizeof array);
  ASSERT_EQ(SQLGetFunctions(s.dbc, SQL_API_ALL_FUNCTIONS, array), SQL_SUCCESS);
  SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
  std::memset(bitmap, 0xff, sizeof bitmap);
  ASSERT_EQ(SQLGetFunctions(s.dbc, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap), SQL_SUCCESS);
  struct row {
    SQLUSMALLINT function;
    bool supported;
  };
  // Each function is asked for in up to three ways, singly, in the bitmap and in the array, and
  // the answers must agree. The rows mix supported and unsupported functions, so a list that is
  // all ones or all zeros fails.
  for (const row& r :
       {row{SQL_API_SQLCONNECT, true}, row{SQL_API_SQLEXECDIRECT, true}, row{SQL_API_SQLEXECUTE, false},
        row{SQL_API_SQLDISCONNECT, true}, row{SQL_API_SQLALLOCHANDLE, true}, row{SQL_API_SQLFETCH, false}}) {
    SCOPED_TRACE(r.function);
    EXPECT_EQ(single(s.dbc, r.function), r.supported ? SQL_TRUE : SQL_FALSE);
    EXPECT_EQ(bit(bitmap, r.function), r.supported);
    // The older array has 100 entries indexed directly by function number, so SQLAllocHandle,
    // 1001, has no place in it and is checked in the other two forms.
    if (r.function < 100) {
      EXPECT_EQ(array[r.function], r.supported ? SQL_TRUE : SQL_FALSE);
    }
  }
  EXPECT_EQ(single(s.dbc, SQL_API_SQLSETPARAM), SQL_FALSE);  // answered as SQLBindParameter
  // 4000 is the first number past the bitmap: its word would be 4000 >> 4 = 250, while the 250
  // words end at index 249. It must be answered as unsupported and not looked up.
  EXPECT_EQ(single(s.dbc, 4000), SQL_FALSE);
}

TEST(GetFunctions, DerivedListMatchesTheLibrary) {
  Session s(INFO_DRV_NOFUNCTIONS_PATH, 3);
  SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
  ASSERT_EQ(SQLGetFunctions(s.dbc, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap), SQL_SUCCESS);
  SQLUSMALLINT expected[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
  // Builds the expected bitmap independently, by asking the loader for each known symbol in the
  // driver library. Plain, narrow and wide forms share a number, so one exported form is enough to
  // set the bit, and setting it twice does no harm.
  for (int i = 1; i < dmf_end; ++i) {
    if (dlsym(s.driver.handle(), odbcapi_symtab[i]) == nullptr) continue;
    const int n = FunctionNumbers[i];
    expected[n >> 4] |= SQLUSMALLINT(1u << (n & 15));
  }
  // Comparing all the words also catches bits set for numbers that no symbol accounts for.
  EXPECT_EQ(std::memcmp(bitmap, expected, sizeof bitmap), 0);
  // The driver does not export SQLGetFunctions, and the derived list says so, although the manager
  // itself answers the call.
  EXPECT_FALSE(bit(bitmap, SQL_API_SQLGETFUNCTIONS));
  // SQLSetParam is answered as SQLBindParameter, so the two must agree whatever this driver
  // exports.
  EXPECT_EQ(single(s.dbc, SQL_API_SQLSETPARAM), single(s.dbc, SQL_API_SQLBINDPARAMETER));
}

}  // namespace
