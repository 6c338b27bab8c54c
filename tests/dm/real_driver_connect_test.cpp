// SQLDriverConnect through Debian's SQLite and PostgreSQL ODBC drivers: by
// driver path, driver name and data source, the completed string, and a file
// data source saved and connected again without its password.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>

#include "conn_test_support.h"
#include "real_drivers.h"

namespace {

using velto_test::postgres_driver;
using velto_test::sqlite_driver;

// Drives two real drivers with connection strings and checks the return code, the manager's
// connection state and the completed string that comes back. The Sqlite and Postgres fixtures
// write the sandbox's configuration in SetUp, and most checks then go through driver_connect on
// the single hdbc_ of the base fixture. Since a test reuses that handle, reconnect must free it
// from the previous connection before the next attempt. A failed connect is explained by
// driver_message, because the driver's diagnostics are not copied into the manager's own records.
bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

class RealDriverConnect : public conn_test::ConnectionTest {
 protected:
  // Leaves hdbc_ allocated but disconnected; the caller makes the new connection. A handle still
  // in conn_allocated is left alone, so loops can call this on their first round too.
  void reconnect() {
    if (conn()->state != conn_allocated) {
      ASSERT_TRUE(succeeded(SQLDisconnect(hdbc_)));
    }
  }

  // SQLDriverConnectA; out gets the completed string.
  SQLRETURN driver_connect(const std::string& in, SQLUSMALLINT completion, std::string* out = nullptr) {
    // Zeroed, so a driver that writes nothing yields an empty string rather than stray bytes.
    SQLCHAR buffer[1024] = {};
    SQLSMALLINT length = -1;
    SQLRETURN rc = SQLDriverConnectA(hdbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in.c_str())),
                                     SQL_NTS, buffer, sizeof buffer, &length, completion);
    std::string text(reinterpret_cast<char*>(buffer));
    if (succeeded(rc)) {
      // The 8-bit length counts characters without the terminator. Starting at -1, it also exposes
      // a successful call that never set it.
      EXPECT_EQ(length, SQLSMALLINT(text.size()));
    }
    if (out != nullptr) *out = text;
    return rc;
  }

  // The driver's own first diagnostic of the connection.
  std::string driver_message() { return velto_test::first_diagnostic(SQL_HANDLE_DBC, hdbc_); }

};

class Sqlite : public RealDriverConnect {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    // GoogleTest runs TearDown even after a skip in SetUp, so the base fixture is set up before
    // this check.
    VELTO_SKIP_UNLESS_LOADABLE(sqlite_driver);
    db_ = sandbox_.path("test.db");
    sandbox_.write("odbcinst.ini", std::string("[SQLite3]\nDriver=") + sqlite_driver + "\n");
    // Resolved in two steps: by_name gives the driver name SQLite3, and that section of
    // odbcinst.ini gives the library path.
    sandbox_.write("odbc.ini", "[ODBC Data Sources]\nby_name=SQLite3\n\n[by_name]\nDriver=SQLite3\nDatabase=" + db_ +
                                   "\n");
  }
  std::string db_;
};

TEST_F(Sqlite, ConnectsByDriverPathAndName) {
  for (std::string driver : {std::string(sqlite_driver), std::string("SQLite3")}) {
    SCOPED_TRACE(driver);
    reconnect();
    std::string out;
    SQLRETURN rc = driver_connect("DRIVER=" + driver + ";Database=" + db_, SQL_DRIVER_NOPROMPT, &out);
    ASSERT_TRUE(succeeded(rc)) << rc << " " << driver_message();
    EXPECT_EQ(conn()->state, conn_connected);
    EXPECT_NE(out.find(db_), std::string::npos) << out;
  }
  // SQLite creates a missing database file, so its presence shows that the Database key reached
  // the driver.
  EXPECT_TRUE(std::filesystem::exists(db_));
}

TEST_F(Sqlite, ConnectsByDataSourceWithCompleteAndNoPrompt) {
  // The data source holds all the driver needs, so SQL_DRIVER_COMPLETE has nothing to ask for and
  // works with a null window handle.
  for (SQLUSMALLINT completion : {SQL_DRIVER_COMPLETE, SQL_DRIVER_NOPROMPT}) {
    SCOPED_TRACE(completion);
    reconnect();
    std::string out;
    SQLRETURN rc = driver_connect("DSN=by_name", completion, &out);
    ASSERT_TRUE(succeeded(rc)) << rc << " " << driver_message();
    EXPECT_NE(out.find("DSN=by_name"), std::string::npos) << out;
    EXPECT_NE(out.find(db_), std::string::npos) << "the driver completed the string from the data source: " << out;
  }
}

TEST_F(Sqlite, AWideCallerGetsTheNarrowDriversStringInBytes) {
  // Widens byte by byte, which keeps the text intact for ASCII paths only.
  std::wstring in = L"DRIVER=" + std::wstring(sqlite_driver, sqlite_driver + strlen(sqlite_driver)) +
                    L";Database=" + std::wstring(db_.begin(), db_.end());
  SQLWCHAR out[1024] = {};
  SQLSMALLINT length = -1;
  SQLRETURN rc = SQLDriverConnectW(hdbc_, nullptr, in.data(), SQL_NTS, out, 1024, &length, SQL_DRIVER_NOPROMPT);
  ASSERT_TRUE(succeeded(rc)) << rc << " " << driver_message();
  // The room is passed as 1024 characters, but the length comes back in bytes: ten characters give
  // 40 where SQLWCHAR takes 4 bytes.
  EXPECT_EQ(length, SQLSMALLINT(wcslen(out) * sizeof(SQLWCHAR)));
  EXPECT_NE(std::wstring(out).find(L";Database="), std::wstring::npos);
}

TEST_F(Sqlite, SavesAFileDataSourceAndConnectsThroughIt) {
  std::string out;
  // SAVEFILE carries neither directory nor extension; the manager turns lite into
  // filedsn/lite.dsn.
  std::string saving = std::string("DRIVER=") + sqlite_driver + ";Database=" + db_ + ";SAVEFILE=lite";
  ASSERT_TRUE(succeeded(driver_connect(saving, SQL_DRIVER_NOPROMPT, &out)))
      << driver_message();
  EXPECT_NE(out.find(";SAVEFILE=lite"), std::string::npos) << out;
  ASSERT_TRUE(std::filesystem::exists(sandbox_.path("filedsn/lite.dsn")));
  // The driver's completed string names no driver, so neither does the file:
  // the string brings it, the file the database.
  reconnect();
  std::string from_file = std::string("FILEDSN=lite;DRIVER=") + sqlite_driver;
  ASSERT_TRUE(succeeded(driver_connect(from_file, SQL_DRIVER_NOPROMPT, &out)))
      << driver_message();
  // The connecting string did not name the database, so finding it here proves that it was read
  // from the file.
  EXPECT_NE(out.find(db_), std::string::npos) << out;
  EXPECT_NE(out.find(";FILEDSN=lite"), std::string::npos) << out;
}

class Postgres : public RealDriverConnect {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    VELTO_SKIP_UNLESS_LOADABLE(postgres_driver);
    user_ = velto_test::env_value("VELTO_PG_USER");
    password_ = velto_test::env_value("VELTO_PG_PASSWORD");
    sandbox_.write("odbc.ini", velto_test::postgres_data_source());
  }
  std::string user_, password_;
};

TEST_F(Postgres, ConnectsByDataSourceAndRefusesAWrongPassword) {
  SQLRETURN rc = driver_connect("DSN=pg;UID=" + user_ + ";PWD=" + password_, SQL_DRIVER_NOPROMPT);
  ASSERT_TRUE(succeeded(rc)) << rc << " " << driver_message();
  EXPECT_EQ(conn()->state, conn_connected);
  // The first connection must be closed before hdbc_ can be used for the attempt with the wrong
  // password.
  reconnect();
  rc = driver_connect("DSN=pg;UID=" + user_ + ";PWD=not-the-password", SQL_DRIVER_NOPROMPT);
  EXPECT_EQ(rc, SQL_ERROR);
  // A refused connect must put the handle back to conn_allocated, ready for another attempt.
  EXPECT_EQ(conn()->state, conn_allocated);
  EXPECT_TRUE(conn_test::states(SQL_HANDLE_DBC, hdbc_).empty()) << "the driver's diagnostics stay with the driver";
  EXPECT_FALSE(driver_message().empty());
}

TEST_F(Postgres, ASavedFileDataSourceNeverHoldsThePassword) {
  // UID= follows the generated keys directly, so postgres_keys has to end with the separator it is
  // given.
  std::string saving = std::string("DRIVER=") + postgres_driver + ";" + velto_test::postgres_keys(';') + "UID=" +
                       user_ + ";PWD=" + password_ + ";SAVEFILE=pgsaved";
  ASSERT_TRUE(succeeded(driver_connect(saving, SQL_DRIVER_NOPROMPT))) << driver_message();
  std::string saved = sandbox_.read("filedsn/pgsaved.dsn");
  // An empty file would pass the password search below without proving anything.
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.find(password_), std::string::npos) << saved;

  reconnect();
  // Supplies just the missing password; the user and the server keys have to come from the saved
  // file.
  SQLRETURN rc = driver_connect("FILEDSN=pgsaved;PWD=" + password_, SQL_DRIVER_NOPROMPT);
  ASSERT_TRUE(succeeded(rc)) << rc << " " << driver_message() << "\n" << saved;
  // Connecting through the file must not write the password back into it.
  EXPECT_EQ(sandbox_.read("filedsn/pgsaved.dsn").find(password_), std::string::npos);
}

}  // namespace
