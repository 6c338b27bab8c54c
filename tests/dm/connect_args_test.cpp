// SQLAllocConnect, SQLConnect and SQLDisconnect where no driver is reached:
// argument checks, configuration that names no loadable driver, and the
// loader's text on a failed load.
#include <gtest/gtest.h>

#include "conn_test_support.h"
#include "dm/driver_load.h"
#include "dm/global_lock.h"

using namespace conn_test;

namespace {

class ConnectArgs : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    sandbox_.write("odbcinst.ini", "[NoPath]\nDescription=no Driver key\n");
    sandbox_.write("odbc.ini",
                   "[nodriver]\nDescription=no Driver key\n\n"
                   "[byname]\nDriver=NoPath\n\n"
                   "[braced]\nDriver={NoPath}\n\n"
                   "[missing]\nDriver=" + sandbox_.path("absent.so") + "\n\n"
                   "[missing2]\nDriver=" + sandbox_.path("absent2.so") + "\n");
  }
};

struct ArgCase {
  const char* name;
  const char* dsn;
  SQLSMALLINT dsn_length, uid_length, pwd_length;
  const char* state;
};

void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class ConnectArgTable : public ConnectArgs, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(ConnectArgTable, RefusesBeforeLoadingAnything) {
  const ArgCase& c = GetParam();
  SQLRETURN rc = SQLConnect(hdbc_, c.dsn ? text(c.dsn) : nullptr, c.dsn_length, text("u"), c.uid_length, text("p"),
                            c.pwd_length);
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{c.state});
  EXPECT_EQ(conn()->driver_env, nullptr);
  EXPECT_EQ(conn()->state, conn_allocated);
}

const std::string name33(33, 'd');
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectArgTable,
    ::testing::Values(ArgCase{"negative_dsn_length", "x", -1, SQL_NTS, SQL_NTS, "S1090"},
                      ArgCase{"negative_uid_length", "x", SQL_NTS, -5, SQL_NTS, "S1090"},
                      ArgCase{"negative_pwd_length", "x", SQL_NTS, SQL_NTS, -2, "S1090"},
                      ArgCase{"name_of_33", name33.c_str(), 33, SQL_NTS, SQL_NTS, "S1090"},
                      // 32 passes the length check and fails only for want of a Driver key.
                      ArgCase{"name_of_32", name33.c_str(), 32, SQL_NTS, SQL_NTS, "IM002"},
                      // A terminated name is not measured against the limit.
                      ArgCase{"long_terminated_name", name33.c_str(), SQL_NTS, SQL_NTS, SQL_NTS, "IM002"},
                      ArgCase{"null_name", nullptr, SQL_NTS, SQL_NTS, SQL_NTS, "IM002"},
                      ArgCase{"zero_length_name", "nodriver", 0, SQL_NTS, SQL_NTS, "IM002"},
                      // An empty terminated name never reaches the configuration, which
                      // would answer the list of section names for it.
                      ArgCase{"empty_terminated_name", "", SQL_NTS, SQL_NTS, SQL_NTS, "IM002"},
                      ArgCase{"no_driver_key", "nodriver", SQL_NTS, SQL_NTS, SQL_NTS, "IM002"},
                      ArgCase{"unknown_dsn", "nosuchdsn", SQL_NTS, SQL_NTS, SQL_NTS, "IM002"}),
    [](const ::testing::TestParamInfo<ArgCase>& info) { return std::string(info.param.name); });

// A narrow name with a length need not be terminated: exactly that many bytes
// name the data source.
TEST_F(ConnectArgs, ANarrowNameWithALengthIsTakenToThatLength) {
  EXPECT_EQ(SQLConnect(hdbc_, text("missingXYZ"), 7, text("u"), SQL_NTS, text("p"), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), (std::vector<std::string>{"00000", "IM003"}));
}

TEST_F(ConnectArgs, AWideNameReadsTheSameSection) {
  EXPECT_EQ(SQLConnectW(hdbc_, wtext(L"missing"), SQL_NTS, wtext(L"u"), SQL_NTS, wtext(L"p"), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), (std::vector<std::string>{"00000", "IM003"}));
}

// The loader's text is queued as the record's own copy: the loader frees its
// text at its next failure, which must not take the first record's text with it.
TEST_F(ConnectArgs, TheLoadersTextOutlivesTheNextFailedLoad) {
  EXPECT_EQ(connect("missing"), SQL_ERROR);
  SQLHDBC second = nullptr;
  ASSERT_EQ(SQLAllocConnect(henv_, &second), SQL_SUCCESS);
  EXPECT_EQ(SQLConnect(second, text("missing2"), SQL_NTS, text(""), SQL_NTS, text(""), SQL_NTS), SQL_ERROR);

  std::vector<velto_test::diag_record> first = diags(SQL_HANDLE_DBC, hdbc_);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].state, "00000");
  EXPECT_EQ(first[1].state, "IM003");
  EXPECT_NE(first[0].message.find("absent.so"), std::string::npos) << first[0].message;
  EXPECT_NE(diags(SQL_HANDLE_DBC, second)[0].message.find("absent2.so"), std::string::npos);
  EXPECT_EQ(SQLFreeConnect(second), SQL_SUCCESS);
}

// A driver name whose section has no Driver key is opened as a path; braces
// are taken off for the section lookup only.
TEST_F(ConnectArgs, ADriverNameWithoutPathIsTriedAsAPath) {
  EXPECT_EQ(connect("byname"), SQL_ERROR);
  std::vector<velto_test::diag_record> got = diags(SQL_HANDLE_DBC, hdbc_);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].state, "IM003");
  EXPECT_NE(got[0].message.find("NoPath"), std::string::npos) << got[0].message;

  EXPECT_EQ(connect("braced"), SQL_ERROR);
  got = diags(SQL_HANDLE_DBC, hdbc_);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].message.find("{NoPath}"), std::string::npos) << got[0].message;
}

TEST_F(ConnectArgs, DisconnectWithoutAConnectionIs08003) {
  EXPECT_EQ(SQLDisconnect(hdbc_), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"08003"});
}

TEST_F(ConnectArgs, AnEmptyDriverValueIsIM002) {
  {
    global_lock_guard lock;
    EXPECT_EQ(_veltodm_driverload("x", "", conn(), 1, 0, char_kind_narrow), SQL_ERROR);
    EXPECT_EQ(_veltodm_driverload("x", "/lib/x.so", nullptr, 1, 0, char_kind_narrow), SQL_INVALID_HANDLE);
  }
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"IM002"});
}

TEST(AllocConnect, NullOutputIsS1009OnTheEnvironment) {
  SQLHENV henv = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv), SQL_SUCCESS);  // no version yet
  auto* env = static_cast<app_env_rec*>(henv);
  EXPECT_EQ(SQLAllocConnect(henv, nullptr), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_ENV, henv), std::vector<std::string>{"HY009"});
  EXPECT_EQ(env->connections, nullptr);

  SQLHDBC hdbc = nullptr;
  ASSERT_EQ(SQLAllocConnect(henv, &hdbc), SQL_SUCCESS);
  SQLINTEGER version = 0;
  EXPECT_EQ(SQLGetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(version, SQL_OV_ODBC2) << "an environment without a version becomes ODBC 2";
  auto* conn = static_cast<connection_rec*>(hdbc);
  EXPECT_EQ(env->connections, conn);
  EXPECT_EQ(conn->state, conn_allocated);
  EXPECT_EQ(conn->autocommit, 1u);
  EXPECT_EQ(conn->odbc_cursors, 2u);
  EXPECT_EQ(conn->txn_isolation, 1u);
  EXPECT_EQ(SQLAllocConnect(nullptr, &hdbc), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeConnect(conn), SQL_SUCCESS);
  EXPECT_EQ(env->connections, nullptr);
  EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
}

TEST_F(ConnectArgs, StoredDriverOptionsAreReplacedInPlaceAndOwnTheirText) {
  char first[] = "first";
  char second[] = "second";
  global_lock_guard lock;
  ASSERT_EQ(_veltodm_drvopt_store(conn(), 1500, 7, char_kind_narrow), 0);
  ASSERT_EQ(_veltodm_drvopt_store(conn(), 1051, reinterpret_cast<SQLULEN>(first), char_kind_narrow), 0);
  ASSERT_EQ(_veltodm_drvopt_store(conn(), 1051, reinterpret_cast<SQLULEN>(second), char_kind_narrow), 0);
  first[0] = second[0] = 'X';
  drvopt_rec* newest = conn()->drvopt_list;
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(newest->option, 1051);
  EXPECT_STREQ(reinterpret_cast<const char*>(newest->value), "second");
  ASSERT_NE(newest->next, nullptr);
  EXPECT_EQ(newest->next->option, 1500);
  EXPECT_EQ(newest->next->value, 7u);
  EXPECT_EQ(newest->next->next, nullptr);
}

}  // namespace
