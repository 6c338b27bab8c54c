// What the SQLDriverConnect tests share: data sources over the test drivers,
// and SQLDriverConnect called in either kind with text given as 8-bit.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "conn_test_support.h"
#include "dm/driver_load.h"
#include "testdrv_client.h"

namespace drvconn_test {

// 32 characters: the longest data-source name SQLDriverConnect keeps.
inline const std::string long_dsn = "abcdefghijklmnopqrstuvwxyz012345";

inline std::string data_sources() {
  std::string ini;
  auto add = [&](const std::string& name, const std::string& body) { ini += "[" + name + "]\n" + body + "\n"; };
  add("drv3", std::string("Driver=") + TESTDRV3_PATH + "\n");
  add("drvw", std::string("Driver=") + TESTDRVW_PATH + "\n");
  add("nodc", std::string("Driver=") + DRVCONN_DRV_NODRIVERCONNECT_PATH + "\n");
  add("nodriver", "Description=no driver\n");
  add("default", std::string("Driver=") + TESTDRV3_PATH + "\n");
  add(long_dsn, std::string("Driver=") + TESTDRV3_PATH + "\n");
  add(long_dsn + "6789abcd", std::string("Driver=") + TESTDRVW_PATH + "\n");
  return ini;
}

inline std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }
inline std::string narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// The caller's side of one call: the output as 8-bit text and its length.
struct result {
  SQLRETURN rc;
  std::string out;
  SQLSMALLINT out_len;
};

class DriverConnectTest : public conn_test::ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    sandbox_.write("odbc.ini", data_sources());
    sandbox_.write("odbcinst.ini", std::string("[TestDriverW]\nDriver=") + TESTDRVW_PATH + "\n");
    // Opening a test driver forgets what an earlier test scripted.
    for (const char* path : {TESTDRV3_PATH, TESTDRVW_PATH}) velto_test::TestDriver{path};
  }

  // SQLDriverConnectA (wide false) or SQLDriverConnectW with the string, a
  // buffer of out_max characters (none when out_max is below 0; -99 passes a
  // null buffer with capacity 0) and a length pointer.
  result connect_string(const char* in, SQLUSMALLINT completion, bool wide = false, SQLSMALLINT out_max = 512,
                        SQLSMALLINT in_len = SQL_NTS) {
    result r{SQL_ERROR, "", -1};
    bool no_buffer = out_max == -99;
    SQLSMALLINT capacity = no_buffer ? 0 : out_max;
    size_t units = capacity > 0 ? size_t(capacity) + 8 : 8;
    if (wide) {
      std::wstring win = in != nullptr ? widen(in) : std::wstring();
      std::wstring out(units, L'#');
      r.rc = SQLDriverConnectW(hdbc_, nullptr, in != nullptr ? win.data() : nullptr, in_len,
                               no_buffer ? nullptr : out.data(), capacity, &r.out_len, completion);
      r.out = narrow(out.substr(0, out.find(L'\0')));
    } else {
      std::string out(units, '#');
      r.rc = SQLDriverConnectA(hdbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in)), in_len,
                               no_buffer ? nullptr : reinterpret_cast<SQLCHAR*>(out.data()), capacity,
                               &r.out_len, completion);
      r.out = out.substr(0, out.find('\0'));
    }
    return r;
  }

  void fresh_connection() {
    if (conn()->state != conn_allocated) SQLDisconnect(hdbc_);
    ASSERT_EQ(SQLFreeConnect(hdbc_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(henv_, &hdbc_), SQL_SUCCESS);
  }
};

}  // namespace drvconn_test
