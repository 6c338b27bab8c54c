// SQLConnect reads the configuration afresh at each connect: a file changed,
// made or removed between two connects is what the second one goes by.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "conn_test_support.h"
#include "dm/driver_load.h"

using namespace conn_test;

namespace {

class ConnectConfig : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    sandbox_.write("odbc.ini", "[ODBC Data Sources]\nnamed=Test\n\n[named]\nDriver=Test\n");
  }
  // Connects, tells what was loaded, disconnects.
  struct loaded {
    SQLRETURN rc;
    int unicode_driver = -1;
    int64_t cp_timeout = -1;
  };
  loaded connect_and_see() {
    loaded seen{connect("named")};
    if (SQL_SUCCEEDED(seen.rc)) {
      seen.unicode_driver = conn()->driver_env->unicode_driver;
      seen.cp_timeout = conn()->cp_timeout;
      EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
    }
    return seen;
  }
};

TEST_F(ConnectConfig, TheDriverFileChangedBetweenTwoConnectsIsRead) {
  sandbox_.write("odbcinst.ini", std::string("[Test]\nDriver=") + TESTDRV3_PATH + "\nCPTimeout=30\n");
  loaded first = connect_and_see();
  ASSERT_TRUE(SQL_SUCCEEDED(first.rc)) << first_diag(SQL_HANDLE_DBC, hdbc_);
  EXPECT_EQ(first.unicode_driver, 0);
  EXPECT_EQ(first.cp_timeout, 30);

  sandbox_.write("odbcinst.ini", std::string("[Test]\nDriver=") + TESTDRVW_PATH + "\nCPTimeout=45\n");
  loaded second = connect_and_see();
  ASSERT_TRUE(SQL_SUCCEEDED(second.rc)) << first_diag(SQL_HANDLE_DBC, hdbc_);
  EXPECT_EQ(second.unicode_driver, 1) << "the second connect loads the library the file names now";
  EXPECT_EQ(second.cp_timeout, 45);
}

TEST_F(ConnectConfig, ADataSourceChangedBetweenTwoConnectsIsRead) {
  sandbox_.write("odbcinst.ini", std::string("[Test]\nDriver=") + TESTDRV3_PATH + "\n\n[Wide]\nDriver=" +
                                     TESTDRVW_PATH + "\n");
  ASSERT_EQ(connect_and_see().unicode_driver, 0);
  sandbox_.write("odbc.ini", "[ODBC Data Sources]\nnamed=Wide\n\n[named]\nDriver=Wide\n");
  EXPECT_EQ(connect_and_see().unicode_driver, 1);
}

// The system's files are looked for at each connect: one made after a connect
// that found none answers the next, and one taken away answers no more.
TEST_F(ConnectConfig, ASystemFileMadeOrRemovedBetweenTwoConnectsCounts) {
  sandbox_.write("odbcinst.ini", "[Other]\nDriver=/nowhere/other.so\n");
  std::filesystem::remove(sandbox_.path("sys-odbcinst.ini"));
  EXPECT_EQ(connect_and_see().rc, SQL_ERROR) << "the name alone names no library";

  sandbox_.write("sys-odbcinst.ini", std::string("[Test]\nDriver=") + TESTDRV3_PATH + "\nCPTimeout=12\n");
  loaded found = connect_and_see();
  ASSERT_TRUE(SQL_SUCCEEDED(found.rc)) << first_diag(SQL_HANDLE_DBC, hdbc_);
  EXPECT_EQ(found.cp_timeout, 12);

  std::filesystem::remove(sandbox_.path("sys-odbcinst.ini"));
  EXPECT_EQ(connect_and_see().rc, SQL_ERROR);
}

}  // namespace
