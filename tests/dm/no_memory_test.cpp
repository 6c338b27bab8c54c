// Entry points whose workers run out of memory in a standard container: the
// call fails like any failed allocation and no exception reaches the caller.
// This program replaces operator new so that a test can make it fail.
#include <gtest/gtest.h>

#include "dm/connection.h"
#include "dm/env.h"
#include "fake_records.h"
#include "refused_new.h"
#include "sandbox.h"

namespace {

// Makes operator new fail for one call of the code under test.
template <class Call>
SQLRETURN without_new(Call call) {
  return velto_test::with_new_refused(velto_test::refusal::every_new, call);
}

// The first environment reads the tracing keys of the configuration; when
// that runs out of memory the environment is not made and not counted.
TEST(NoMemory, FirstEnvironmentIsNotMadeHalfway) {
  velto_test::ConfigSandbox sandbox;
  ASSERT_EQ(_velto_env_counter, 0);
  SQLHENV henv = reinterpret_cast<SQLHENV>(1);
  SQLRETURN rc = SQL_SUCCESS;
  EXPECT_NO_THROW(rc = without_new([&] { return SQLAllocEnv(&henv); }));
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(henv, nullptr);
  EXPECT_EQ(_velto_env_counter, 0);

  ASSERT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
  EXPECT_EQ(_velto_env_counter, 1);
  EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
}

// SQLConnect reads the data source's keys into strings before it loads a
// driver: a failure there is HY001 on the connection, which stays usable.
TEST(NoMemory, ConnectReportsItOnTheConnection) {
  velto_test::ConfigSandbox sandbox;
  SQLHENV henv = nullptr;
  SQLHDBC hdbc = nullptr;
  ASSERT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(henv, &hdbc), SQL_SUCCESS);
  auto* conn = static_cast<connection_rec*>(hdbc);
  SQLCHAR dsn[] = "nowhere";
  SQLRETURN rc = SQL_SUCCESS;
  EXPECT_NO_THROW(rc = without_new([&] { return SQLConnect(hdbc, dsn, SQL_NTS, nullptr, 0, nullptr, 0); }));
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(velto_test::queued_states(conn->head), std::vector<std::string>{"HY001"});
  EXPECT_EQ(conn->call_in_progress, 0);

  // Not left busy: the next call runs and fails for its own reason.
  EXPECT_EQ(SQLConnect(hdbc, dsn, SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(velto_test::queued_states(conn->head), std::vector<std::string>{"IM002"});
  EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
}

// A listing that cannot be read whole is an error, never a short listing that
// passes for the whole one; the next call starts it anew.
TEST(NoMemory, ListingIsNeverShort) {
  velto_test::ConfigSandbox sandbox;
  sandbox.write("odbc.ini", "[ODBC Data Sources]\none = d1\ntwo = d2\n");
  SQLHENV henv = nullptr;
  ASSERT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
  SQLCHAR name[64], description[64];
  SQLSMALLINT name_length = 0, description_length = 0;
  auto list = [&](SQLUSMALLINT direction) {
    return SQLDataSources(henv, direction, name, sizeof name, &name_length, description, sizeof description,
                          &description_length);
  };
  EXPECT_EQ(without_new([&] { return list(SQL_FETCH_FIRST); }), SQL_ERROR);
  EXPECT_EQ(velto_test::queued_states(static_cast<app_env_rec*>(henv)->head), std::vector<std::string>{"S1011"});
  EXPECT_EQ(list(SQL_FETCH_NEXT), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(name), "one");
  EXPECT_EQ(list(SQL_FETCH_NEXT), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(name), "two");
  EXPECT_EQ(list(SQL_FETCH_NEXT), SQL_NO_DATA);
  EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
}

}  // namespace
