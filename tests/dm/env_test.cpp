// Environment handles, their attributes and the process-wide pooling value.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dm/connection.h"
#include "dm/env.h"
#include "fake_records.h"
#include "sandbox.h"

using namespace velto_test;

namespace {

// Integer attributes travel in the pointer argument itself and are not addresses. Taking intptr_t
// lets a case pass more than 32 bits.
SQLPOINTER as_value(intptr_t n) { return reinterpret_cast<SQLPOINTER>(n); }

// The handle is the address of the environment record, so tests can look at fields that no public
// call returns. The handle must be a live environment, since nothing is checked here.
app_env_rec* record(SQLHENV henv) { return static_cast<app_env_rec*>(henv); }

// Gives each test its own environment, made by SQLAllocEnv and so of version 2. A test that frees
// henv_ itself must set it to null.
class EnvTest : public ::testing::Test {
 protected:
  // A failed assertion here makes the framework skip the test body, so tests may use henv_ without
  // checking it.
  void SetUp() override { ASSERT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS); }
  // The free is only an expectation, so the pooling value is put back even when it fails.
  void TearDown() override {
    if (henv_ != nullptr) {
      EXPECT_EQ(SQLFreeEnv(henv_), SQL_SUCCESS);
    }
    // The pooling value belongs to the process; leave it as found.
    SQLSetEnvAttr(nullptr, SQL_ATTR_CONNECTION_POOLING, as_value(SQL_CP_OFF), 0);
  }
  // Reads the queue straight from the record, because an ordinary call on the environment would
  // clear what is being checked.
  std::vector<std::string> states() const { return queued_states(record(henv_)->head); }

  // Constructed before SetUp and destroyed after TearDown, so the environment lives entirely
  // within the sandbox.
  ConfigSandbox sandbox_;
  SQLHENV henv_ = nullptr;
};

TEST_F(EnvTest, VersionComesFromTheAllocation) {
  SQLINTEGER version = -1;
  EXPECT_EQ(SQLGetEnvAttr(henv_, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(version, 2);
  // SQLAllocHandle makes version 0 environments, SQLAllocHandleStd version 3.
  for (int32_t made : {0, 3}) {
    SQLHENV other = nullptr;
    {
      // SQLAllocEnv_Internal is called with the global lock held. The inner block releases it
      // before the public calls that follow.
      global_lock_guard lock;
      ASSERT_EQ(SQLAllocEnv_Internal(&other, made), SQL_SUCCESS);
    }
    EXPECT_EQ(SQLGetEnvAttr(other, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(version, made);
    EXPECT_EQ(SQLFreeEnv(other), SQL_SUCCESS);
  }
}

TEST_F(EnvTest, LiveEnvironmentsAreCounted) {
  // Counts are compared with this starting value, since the fixture's environment is already
  // included.
  int64_t before = _velto_env_counter;
  SQLHENV second = nullptr;
  ASSERT_EQ(SQLAllocEnv(&second), SQL_SUCCESS);
  EXPECT_EQ(_velto_env_counter, before + 1);
  EXPECT_EQ(SQLFreeEnv(second), SQL_SUCCESS);
  EXPECT_EQ(_velto_env_counter, before);
  // A null output pointer is an error and must not leave a counted environment behind.
  EXPECT_EQ(SQLAllocEnv(nullptr), SQL_ERROR);
  EXPECT_EQ(_velto_env_counter, before);
}

TEST_F(EnvTest, SetAttributes) {
  struct set_case {
    SQLINTEGER attribute;
    intptr_t value;
    SQLRETURN rc;
    const char* sqlstate;  // null: nothing queued
  };
  // The cases run in order on one environment, so accepted values carry over. 0x100000002 has 2 in
  // its low half and is accepted as version 2. The wide-character size can be read but not set,
  // and gets the same HY092 as the unknown attribute 999.
  const set_case cases[] = {
      {SQL_ATTR_ODBC_VERSION, 3, SQL_SUCCESS, nullptr},
      {SQL_ATTR_ODBC_VERSION, 2, SQL_SUCCESS, nullptr},
      {SQL_ATTR_ODBC_VERSION, 380, SQL_ERROR, "HY024"},
      {SQL_ATTR_ODBC_VERSION, 0x100000002, SQL_SUCCESS, nullptr},  // only the low 32 bits count
      {SQL_ATTR_CONNECTION_POOLING, 2, SQL_SUCCESS, nullptr},
      {SQL_ATTR_CONNECTION_POOLING, 3, SQL_ERROR, "HY024"},
      {SQL_ATTR_CONNECTION_POOLING, -1, SQL_ERROR, "HY024"},
      {SQL_ATTR_CP_MATCH, 1, SQL_SUCCESS, nullptr},
      {SQL_ATTR_CP_MATCH, 2, SQL_ERROR, "HY024"},
      {SQL_ATTR_OUTPUT_NTS, 1, SQL_SUCCESS, nullptr},
      {SQL_ATTR_OUTPUT_NTS, 0, SQL_ERROR, "HYC00"},
      {SQL_ATTR_OUTPUT_NTS, 7, SQL_ERROR, "HY024"},
      {VELTO_ATTR_WCHAR_SIZE, 4, SQL_ERROR, "HY092"},
      {999, 0, SQL_ERROR, "HY092"},
  };
  for (const set_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.attribute) + " = " + std::to_string(c.value));
    EXPECT_EQ(SQLSetEnvAttr(henv_, c.attribute, as_value(c.value), 0), c.rc);
    std::vector<std::string> expected;
    if (c.sqlstate) expected.push_back(c.sqlstate);
    EXPECT_EQ(states(), expected);
    // The next call that checks the environment forgets them again.
    EXPECT_EQ(SQLGetEnvAttr(henv_, SQL_ATTR_ODBC_VERSION, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_TRUE(states().empty());
  }
  // The loop set 1 and was then refused 2, so reading 1 shows that a refused value leaves the
  // earlier one in place.
  SQLINTEGER match = -1;
  SQLGetEnvAttr(henv_, SQL_ATTR_CP_MATCH, &match, 0, nullptr);
  EXPECT_EQ(match, 1);
}

TEST_F(EnvTest, GetAttributes) {
  // The fixture's environment already exists and holds its own pooling value of 0. Reading 1
  // through it below shows that the query returns the process-wide value.
  ASSERT_EQ(SQLSetEnvAttr(nullptr, SQL_ATTR_CONNECTION_POOLING, as_value(SQL_CP_ONE_PER_DRIVER), 0), SQL_SUCCESS);
  struct get_case {
    SQLINTEGER attribute;
    SQLRETURN rc;
    SQLINTEGER value;  // what is written; -7 for nothing
  };
  // The unknown attribute has to stay last: a further case would clear the HY092 that is checked
  // after the loop.
  const get_case cases[] = {
      {SQL_ATTR_ODBC_VERSION, SQL_SUCCESS, 2},
      {SQL_ATTR_CONNECTION_POOLING, SQL_SUCCESS, 1},
      {SQL_ATTR_CP_MATCH, SQL_SUCCESS, 0},
      {SQL_ATTR_OUTPUT_NTS, SQL_SUCCESS, 1},
      {VELTO_ATTR_WCHAR_SIZE, SQL_SUCCESS, 4},
      {999, SQL_ERROR, -7},
  };
  for (const get_case& c : cases) {
    SCOPED_TRACE(c.attribute);
    SQLINTEGER value = -7;
    // No case touches the length, even though a pointer is given, so this marker must survive.
    SQLINTEGER length = -9;
    EXPECT_EQ(SQLGetEnvAttr(henv_, c.attribute, &value, 4, &length), c.rc);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(length, -9);
    // A null value pointer changes nothing in the return code; the call just has nowhere to write.
    EXPECT_EQ(SQLGetEnvAttr(henv_, c.attribute, nullptr, 4, nullptr), c.rc);
  }
  // Attribute 999 failed twice, but the second call cleared the first record before queuing its
  // own, so one remains.
  EXPECT_EQ(states(), std::vector<std::string>{"HY092"});
}

// The diagnostics functions read the queue and leave it; the next other call
// on the environment clears it.
TEST_F(EnvTest, OnlyTheDiagnosticsFunctionsLeaveTheQueue) {
  ASSERT_EQ(SQLGetEnvAttr(henv_, 999, nullptr, 0, nullptr), SQL_ERROR);
  SQLCHAR state[6] = "";
  // The second pass would find nothing if reading a record removed it. Record 2 gives SQL_NO_DATA
  // both times because only one is queued.
  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read);
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_ENV, henv_, 1, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "HY092");
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_ENV, henv_, 2, state, nullptr, nullptr, 0, nullptr), SQL_NO_DATA);
  }
  EXPECT_EQ(states(), std::vector<std::string>{"HY092"});
  EXPECT_EQ(SQLGetEnvAttr(henv_, SQL_ATTR_ODBC_VERSION, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_ENV, henv_, 1, state, nullptr, nullptr, 0, nullptr), SQL_NO_DATA);
}

// The pooling value needs no environment and reaches only environments made
// after it was set; it never queues on a handle that is not an environment.
TEST_F(EnvTest, PoolingIsProcessWide) {
  // A record tagged as a connection stands for a handle of the wrong class.
  fake_conn not_an_env{};
  not_an_env.head.handle_type = SQL_HANDLE_DBC;
  // The refused values come first and the accepted 1 last, so 1 is what the process holds after
  // either handle.
  for (SQLHANDLE handle : {SQLHANDLE{nullptr}, SQLHANDLE{&not_an_env}}) {
    EXPECT_EQ(SQLSetEnvAttr(handle, SQL_ATTR_CONNECTION_POOLING, as_value(3), 0), SQL_ERROR);
    EXPECT_EQ(SQLSetEnvAttr(handle, SQL_ATTR_CONNECTION_POOLING, as_value(-1), 0), SQL_ERROR);
    EXPECT_EQ(SQLSetEnvAttr(handle, SQL_ATTR_CONNECTION_POOLING, as_value(1), 0), SQL_SUCCESS);
  }
  // Two calls failed on this handle, yet nothing may be queued on a record that is not an
  // environment.
  EXPECT_EQ(not_an_env.head.diag_list, nullptr);
  SQLINTEGER pooling = -1;
  EXPECT_EQ(SQLGetEnvAttr(nullptr, SQL_ATTR_CONNECTION_POOLING, &pooling, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(pooling, 1);

  SQLHENV later = nullptr;
  ASSERT_EQ(SQLAllocEnv(&later), SQL_SUCCESS);
  // An environment copies the pooling value when it is allocated: the later one has 1, while the
  // fixture's keeps the 0 it started with.
  EXPECT_EQ(record(later)->connection_pooling, 1);
  EXPECT_EQ(record(henv_)->connection_pooling, 0);
  EXPECT_EQ(SQLFreeEnv(later), SQL_SUCCESS);
}

// The pooling path neither checks nor clears the environment.
TEST_F(EnvTest, PoolingLeavesEarlierDiagnostics) {
  SQLSetEnvAttr(henv_, 999, nullptr, 0);
  EXPECT_EQ(SQLSetEnvAttr(henv_, SQL_ATTR_CONNECTION_POOLING, as_value(9), 0), SQL_ERROR);
  // HY092 from the first call survives the second, and the newer HY024 stands in front of it.
  EXPECT_EQ(states(), (std::vector<std::string>{"HY024", "HY092"}));
}

TEST_F(EnvTest, InvalidHandlesAreRefused) {
  fake_conn not_an_env{};
  not_an_env.head.handle_type = SQL_HANDLE_DBC;
  // Unlike the pooling attribute, the version needs a real environment, so both handles are
  // refused before anything is read, written or freed.
  for (SQLHANDLE handle : {SQLHANDLE{nullptr}, SQLHANDLE{&not_an_env}}) {
    SQLINTEGER value = 0;
    EXPECT_EQ(SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, as_value(3), 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, &value, 0, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeEnv(handle), SQL_INVALID_HANDLE);
    EXPECT_EQ(_SQLFreeHandle_ENV(SQL_HANDLE_ENV, handle), SQL_INVALID_HANDLE);
  }
  EXPECT_EQ(not_an_env.head.diag_list, nullptr);
}

// An environment with a connection keeps every attribute and cannot be freed.
TEST_F(EnvTest, ConnectionsPinTheEnvironment) {
  // A connection on the stack, linked into the environment by hand, is enough to make it count as
  // in use. It must be unlinked before the environment is freed.
  connection_rec conn{};
  conn.head.handle_type = SQL_HANDLE_DBC;
  conn.env = record(henv_);
  record(henv_)->connections = &conn;
  int64_t live = _velto_env_counter;

  for (SQLINTEGER attribute : {SQL_ATTR_ODBC_VERSION, SQL_ATTR_CONNECTION_POOLING, SQL_ATTR_CP_MATCH}) {
    SCOPED_TRACE(attribute);
    EXPECT_EQ(SQLSetEnvAttr(henv_, attribute, as_value(1), 0), SQL_ERROR);
    // Only the front is compared, because the pooling path does not clear the queue and the HY010
    // of the previous attribute is still behind the new one.
    EXPECT_EQ(states().front(), "HY010");
  }
  SQLINTEGER version = 0;
  // Reading stays possible while a connection exists, and shows that the refused version did not
  // replace 2.
  EXPECT_EQ(SQLGetEnvAttr(henv_, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(version, 2);

  EXPECT_EQ(SQLFreeEnv(henv_), SQL_ERROR);
  // SQLFreeEnv reports the function sequence error in its ODBC 2 spelling, where setting an
  // attribute gave HY010.
  EXPECT_EQ(states(), std::vector<std::string>{"S1010"});
  EXPECT_EQ(_SQLFreeHandle_ENV(SQL_HANDLE_ENV, henv_), SQL_ERROR);
  // Both refused frees must leave the record tagged as an environment and still counted.
  EXPECT_EQ(record(henv_)->head.handle_type, SQL_HANDLE_ENV);
  EXPECT_EQ(_velto_env_counter, live);

  record(henv_)->connections = nullptr;
  EXPECT_EQ(_SQLFreeHandle_ENV(SQL_HANDLE_ENV, henv_), SQL_SUCCESS);
  EXPECT_EQ(_velto_env_counter, live - 1);
  // The environment is gone, so TearDown must not free it a second time.
  henv_ = nullptr;
}

// Drivers and the connect dialog look the manager's names up unmangled.
TEST(EnvExports, NamesAreVisibleToLoadedLibraries) {
  for (const char* name : {"Init_Velto", "Done_Velto", "veltodm_global_lock", "_velto_env_counter",
                           "_veltodm_attr_connection_pooling", "sqlerrmsg_tab", "_veltodm_pushsqlerr",
                           "_veltodm_freesqlerrlist", "SQLAllocEnv", "SQLFreeEnv", "SQLSetEnvAttr",
                           "SQLGetEnvAttr", "trace_SQLConnectW"}) {
    // dlsym takes the plain name and searches the global scope, so a hidden symbol or one with C++
    // mangling would come back null. The list holds data as well as functions.
    EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
  }
}

TEST(EnvHooks, InitTakesAndReleasesTheMutex) {
  Init_Velto();
  Done_Velto();
  EXPECT_FALSE(dm_global_lock_held());
  // A result of 0 means the mutex was free and now belongs to the test, which therefore has to
  // unlock it.
  EXPECT_EQ(pthread_mutex_trylock(&veltodm_global_lock), 0);
  pthread_mutex_unlock(&veltodm_global_lock);
}

}  // namespace
