// SQLConnect and SQLDisconnect through Debian's SQLite and PostgreSQL ODBC
// drivers, configured by a sandboxed odbc.ini and odbcinst.ini.
#include <gtest/gtest.h>

#include <sql.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "diag_records.h"
#include "dm/connection.h"
#include "dm/driver_call.h"
#include "dm/driver_load.h"
#include "dm/env.h"
#include "dm/library.h"
#include "real_drivers.h"
#include "sandbox.h"

namespace {

using velto_test::postgres_driver;
using velto_test::sqlite_driver;

// Connects with SQLConnect and then inspects the manager's own records: the connection state, the
// shared driver environment and the list of loaded libraries. RealDriver owns one environment and
// one connection handle, and its derived fixtures add the configuration for their driver. Tests
// call connect, look at the record behind hdbc_ through conn(), and leave the rest of the cleanup
// to TearDown. When a connect fails, driver_message asks the driver directly, past the manager.
SQLCHAR* text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

// True when the process has mapped an installer library other than the
// project's stand-in.
bool foreign_installer_mapped() {
  // Linux lists each mapped region on a line with its file's path. A path with libodbcinst counts
  // as foreign unless the line also has odbcinst_standin. If the list cannot be opened, the loop
  // reads nothing and the answer is false.
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("libodbcinst") != std::string::npos && line.find("odbcinst_standin") == std::string::npos)
      return true;
  return false;
}

class RealDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(henv_, &hdbc_), SQL_SUCCESS);
  }
  void TearDown() override {
    // A derived SetUp that skips before calling RealDriver::SetUp leaves hdbc_ null, and TearDown
    // still runs.
    if (hdbc_ == nullptr) return;
    // A connection must be disconnected before it is freed, and freed before its environment.
    if (conn()->state != conn_allocated) SQLDisconnect(hdbc_);
    EXPECT_EQ(SQLFreeConnect(hdbc_), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeEnv(henv_), SQL_SUCCESS);
  }
  // The manager's handle is a pointer to its record, which lets the tests read internal fields.
  connection_rec* conn() { return static_cast<connection_rec*>(hdbc_); }
  SQLRETURN connect(const char* dsn, const char* uid = "", const char* pwd = "") {
    return SQLConnect(hdbc_, text(dsn), SQL_NTS, text(uid), SQL_NTS, text(pwd), SQL_NTS);
  }
  // The driver's own first diagnostic of the connection, read through its bound entry.
  std::string driver_message() {
    using get_diag_rec_fn = SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*,
                                      SQLSMALLINT, SQLSMALLINT*);
    // Fetches the driver's own entry point. It must be called with driver_hdbc, the driver's
    // handle, because the driver knows nothing of the manager's hdbc_.
    driver_fn fn = _veltodm_getproc(conn(), dmf_SQLGetDiagRec);
    if (fn == nullptr) return "";
    // Five characters of SQLSTATE and a terminator.
    SQLCHAR state[6] = {};
    SQLCHAR message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    reinterpret_cast<get_diag_rec_fn*>(fn)(SQL_HANDLE_DBC, conn()->driver_hdbc, 1, state, &native, message,
                                           sizeof message, &length);
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
  }

  velto_test::ConfigSandbox sandbox_;
  SQLHENV henv_ = nullptr;
  SQLHDBC hdbc_ = nullptr;
};

class Sqlite : public RealDriver {
 protected:
  void SetUp() override {
    // Checked before any handle is allocated; TearDown relies on hdbc_ being null in that case.
    VELTO_SKIP_UNLESS_LOADABLE(sqlite_driver);
    RealDriver::SetUp();
    std::string db = sandbox_.path("test.db");
    sandbox_.write("odbcinst.ini", std::string("[SQLite3]\nDriver=") + sqlite_driver + "\n");
    // Two routes to one library: by_name goes through the odbcinst.ini section, while by_path
    // names the file itself and carries UnloadSafe in the data source.
    sandbox_.write("odbc.ini", "[ODBC Data Sources]\nby_name=SQLite3\n\n"
                               "[by_name]\nDriver=SQLite3\nDatabase=" + db + "\n\n"
                               "[by_path]\nDriver=" + std::string(sqlite_driver) + "\nDatabase=" + db +
                               "\nUnloadSafe=on\n");
  }
};

TEST_F(Sqlite, ConnectsThroughADriverName) {
  SQLRETURN rc = connect("by_name");
  ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << rc << " " << driver_message();
  EXPECT_EQ(conn()->state, conn_connected);
  driver_env_rec* drv = conn()->driver_env;
  ASSERT_NE(drv, nullptr);
  EXPECT_EQ(drv->unicode_driver, 0);
  // One connection uses this driver environment, hence a count of one.
  EXPECT_EQ(drv->refcount, 1);
  EXPECT_TRUE(drv->driver_odbc_version == 2 || drv->driver_odbc_version == 3);
  EXPECT_TRUE(std::filesystem::exists(sandbox_.path("test.db"))) << "the driver read Database from the sandbox";
  EXPECT_FALSE(foreign_installer_mapped());

  // Saved before disconnecting, to be compared with the handle in use after the second connect.
  SQLHDBC driver_hdbc = conn()->driver_hdbc;
  EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  EXPECT_EQ(conn()->state, conn_allocated);
  EXPECT_EQ(conn()->driver_env, drv) << "disconnecting unloads nothing";
  rc = connect("by_name");
  ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(conn()->driver_hdbc, driver_hdbc) << "a reconnect reuses the driver's connection handle";
}

TEST_F(Sqlite, ConnectsThroughALibraryPathAndUnloadsWhenAllowed) {
  SQLRETURN rc = connect("by_path");
  ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << rc << " " << driver_message();
  void* library = conn()->driver_env->library;
  // Finds the manager's list entry for this driver by its library handle. The pointer is kept
  // because the handle is about to be cleared, after which this search could no longer match.
  loaded_library_rec* entry = nullptr;
  for (loaded_library_rec* lib = pRoot; lib != nullptr; lib = lib->next)
    if (lib->handle == library) entry = lib;
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->safe_unload, 1);
  EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  // Disconnecting alone keeps the driver environment attached; freeing the connection is what
  // gives up the last use of the library.
  EXPECT_EQ(SQLFreeConnect(hdbc_), SQL_SUCCESS);
  // Read after the connection is gone, so the list must keep the record itself and clear only its
  // handle.
  EXPECT_EQ(entry->handle, nullptr) << "UnloadSafe closes the library with its last user";
  // Gives TearDown a valid connection to free, in place of the one freed above.
  ASSERT_EQ(SQLAllocConnect(henv_, &hdbc_), SQL_SUCCESS);
}

class Postgres : public RealDriver {
 protected:
  void SetUp() override {
    VELTO_SKIP_UNLESS_LOADABLE(postgres_driver);
    RealDriver::SetUp();
    sandbox_.write("odbc.ini", velto_test::postgres_data_source());
  }
};

TEST_F(Postgres, ConnectsWithTheRightPassword) {
  SQLRETURN rc = connect("pg", std::getenv("VELTO_PG_USER"), std::getenv("VELTO_PG_PASSWORD"));
  ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << rc << " " << driver_message();
  EXPECT_EQ(conn()->state, conn_connected);
  // The manager records the same code it returned, be it plain success or success with info.
  EXPECT_EQ(conn()->head.last_rc, rc);
  EXPECT_FALSE(foreign_installer_mapped());
  EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
}

TEST_F(Postgres, AWrongPasswordSurfacesTheDriversDiagnostic) {
  SQLRETURN rc = connect("pg", std::getenv("VELTO_PG_USER"), "not-the-password");
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(conn()->head.last_rc, SQL_ERROR);
  EXPECT_EQ(conn()->state, conn_allocated);
  // The manager adds no record of its own for a refusal by the driver, so the text has to be read
  // from the driver below.
  EXPECT_TRUE(velto_test::manager_states(SQL_HANDLE_DBC, hdbc_).empty()) << "the driver's diagnostics stay with the driver";
  std::string message = driver_message();
  EXPECT_NE(message.find("password"), std::string::npos) << message;
}

}  // namespace
