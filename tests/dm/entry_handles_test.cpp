// The public entry points of every class refuse a null, stale or wrongly
// tagged handle with SQL_INVALID_HANDLE, queue nothing and write nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "sqlext.h"
#include "sqlucode.h"

namespace {

// Room for any handle record; only its head (and, for a statement or a
// descriptor, its owner, left null) is ever read.
struct alignas(64) bad_record {
  // 16384 zeroed bytes leave an entry point that reads past the head inside the object, where it
  // finds null pointers and zero counts.
  unsigned char bytes[1 << 14];
};

// One way for a handle to be bad: the label goes into the failure trace and the tag into the first
// four bytes of the record.
struct bad_case {
  const char* what;
  int32_t tag;  // -1: a null handle
};

// A freed record has tag 0; 99 is no handle type; a statement or descriptor
// without its connection is no live handle of any class.
const bad_case bad_handles[] = {
    {"null", -1}, {"stale", 0}, {"unknown tag", 99}, {"statement without owner", 3}, {"descriptor without owner", 4},
};

// Each lambda fixes the other arguments of its entry point, so calls with very different
// signatures can run through one loop. The lambdas capture the test's locals by reference and must
// not outlive them.
struct entry_case {
  const char* entry;
  std::function<SQLRETURN(SQLHANDLE)> call;
};

// Runs every entry against every bad handle. The same record serves all of them, including entry
// points meant for another handle class, since none of the tags makes it a live handle.
TEST(EntryHandles, EveryClassRefusesBadHandlesAndQueuesNothing) {
  // These locals serve as input text and as output buffers for the whole table. Real buffers leave
  // the handle as the reason for refusal in calls such as SQLGetInfo.
  SQLCHAR text[64] = "x";
  SQLWCHAR wide[64] = L"x";
  SQLSMALLINT length = 0;
  SQLINTEGER native = 0;
  SQLUSMALLINT supported = 0;
  SQLINTEGER value = 0;
  SQLHANDLE out = nullptr;
  const entry_case entries[] = {
      // released: connection, statement and descriptor functions
      {"SQLGetInfo", [&](SQLHANDLE h) { return SQLGetInfo(h, SQL_DBMS_NAME, text, 64, &length); }},
      {"SQLGetInfoW", [&](SQLHANDLE h) { return SQLGetInfoW(h, SQL_DBMS_NAME, wide, 64, &length); }},
      {"SQLGetFunctions", [&](SQLHANDLE h) { return SQLGetFunctions(h, SQL_API_SQLTABLES, &supported); }},
      {"SQLSetConnectOption", [&](SQLHANDLE h) { return SQLSetConnectOption(h, SQL_AUTOCOMMIT, 1); }},
      {"SQLGetConnectOption", [&](SQLHANDLE h) { return SQLGetConnectOption(h, SQL_AUTOCOMMIT, &value); }},
      {"SQLPrepare", [&](SQLHANDLE h) { return SQLPrepare(h, text, SQL_NTS); }},
      {"SQLExecDirectW", [&](SQLHANDLE h) { return SQLExecDirectW(h, wide, SQL_NTS); }},
      {"SQLExecute", [&](SQLHANDLE h) { return SQLExecute(h); }},
      {"SQLFetch", [&](SQLHANDLE h) { return SQLFetch(h); }},
      {"SQLNumResultCols", [&](SQLHANDLE h) { return SQLNumResultCols(h, &length); }},
      {"SQLTables", [&](SQLHANDLE h) { return SQLTables(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }},
      {"SQLFreeStmt", [&](SQLHANDLE h) { return SQLFreeStmt(h, SQL_DROP); }},
      {"SQLFreeHandle(STMT)", [&](SQLHANDLE h) { return SQLFreeHandle(SQL_HANDLE_STMT, h); }},
      {"SQLFreeHandle(DESC)", [&](SQLHANDLE h) { return SQLFreeHandle(SQL_HANDLE_DESC, h); }},
      // connect
      {"SQLConnect", [&](SQLHANDLE h) { return SQLConnect(h, text, SQL_NTS, nullptr, 0, nullptr, 0); }},
      {"SQLDriverConnect",
       [&](SQLHANDLE h) {
         // With no window and SQL_DRIVER_NOPROMPT the call has no dialog to show, so the test
         // cannot stall waiting for a user.
         return SQLDriverConnect(h, nullptr, text, SQL_NTS, nullptr, 0, &length, SQL_DRIVER_NOPROMPT);
       }},
      {"SQLDisconnect", [&](SQLHANDLE h) { return SQLDisconnect(h); }},
      // held
      {"SQLAllocStmt", [&](SQLHANDLE h) { return SQLAllocStmt(h, &out); }},
      {"SQLFreeConnect", [&](SQLHANDLE h) { return SQLFreeConnect(h); }},
      {"SQLFreeHandle(DBC)", [&](SQLHANDLE h) { return SQLFreeHandle(SQL_HANDLE_DBC, h); }},
      // environment-level
      {"SQLSetEnvAttr", [&](SQLHANDLE h) { return SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, SQLPOINTER(3), 0); }},
      {"SQLGetEnvAttr", [&](SQLHANDLE h) { return SQLGetEnvAttr(h, SQL_ATTR_ODBC_VERSION, &value, 0, nullptr); }},
      {"SQLDataSources",
       [&](SQLHANDLE h) { return SQLDataSources(h, SQL_FETCH_FIRST, text, 64, &length, text, 64, &length); }},
      {"SQLDrivers", [&](SQLHANDLE h) { return SQLDrivers(h, SQL_FETCH_FIRST, text, 64, &length, text, 64, &length); }},
      {"SQLAllocConnect", [&](SQLHANDLE h) { return SQLAllocConnect(h, &out); }},
      {"SQLFreeEnv", [&](SQLHANDLE h) { return SQLFreeEnv(h); }},
      {"SQLFreeHandle(ENV)", [&](SQLHANDLE h) { return SQLFreeHandle(SQL_HANDLE_ENV, h); }},
      {"SQLAllocHandle(DBC)", [&](SQLHANDLE h) { return SQLAllocHandle(SQL_HANDLE_DBC, h, &out); }},
      {"SQLAllocHandle(STMT)", [&](SQLHANDLE h) { return SQLAllocHandle(SQL_HANDLE_STMT, h, &out); }},
      {"SQLAllocHandleStd(DESC)", [&](SQLHANDLE h) { return SQLAllocHandleStd(SQL_HANDLE_DESC, h, &out); }},
      // diagnostics
      {"SQLError", [&](SQLHANDLE h) { return SQLError(h, h, h, text, &native, text, 64, &length); }},
      {"SQLGetDiagRec(ENV)",
       [&](SQLHANDLE h) { return SQLGetDiagRec(SQL_HANDLE_ENV, h, 1, text, &native, text, 64, &length); }},
      {"SQLGetDiagRecW(STMT)",
       [&](SQLHANDLE h) { return SQLGetDiagRecW(SQL_HANDLE_STMT, h, 1, wide, &native, wide, 64, &length); }},
  };
  // Static storage keeps the two 16 KB blocks off the stack.
  static bad_record record;
  static const bad_record untouched{};
  for (const entry_case& entry : entries) {
    for (const bad_case& bad : bad_handles) {
      // The expectations below are shared by all combinations, so the trace is what tells which
      // entry point and which handle failed.
      SCOPED_TRACE(std::string(entry.entry) + ", " + bad.what);
      // Starting again from zeros keeps a stray write by one call from being blamed on the next.
      std::memset(&record, 0, sizeof record);
      // The tag lies at the very start of the record. Tag 3, for example, gives a statement whose
      // owner pointer is still null.
      std::memcpy(record.bytes, &bad.tag, sizeof bad.tag);
      // A negative tag selects the null handle; the record is then filled but not passed.
      EXPECT_EQ(entry.call(bad.tag < 0 ? nullptr : &record), SQL_INVALID_HANDLE);
      // Nothing queued, no busy mark, no field written.
      std::memset(record.bytes, 0, sizeof bad.tag);
      // The tag was the test's own write and has just been zeroed, so a byte that still differs
      // came from the call. Without that step tag 99 would fail the comparison by itself.
      EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);
    }
  }
}

}  // namespace
