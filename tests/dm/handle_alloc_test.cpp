// SQLAllocHandle, SQLAllocHandleStd and SQLFreeHandle for the four handle
// types, with the explicit descriptors they alone make and release.
#include "info_session.h"
#include "stmt/descriptor.h"

using namespace info_test;

namespace {

// The version starts at -1, so a failed read is not mistaken for 0, which is the answer for an
// environment whose version has not been set.
SQLINTEGER odbc_version(SQLHENV env) {
  SQLINTEGER version = -1;
  EXPECT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr), SQL_SUCCESS);
  return version;
}

TEST(AllocHandle, EnvironmentVersionGatesConnections) {
  velto_test::ConfigSandbox sandbox;
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  // SQLAllocHandle leaves the version unset, and until the application chooses one the environment
  // refuses connections with HY010.
  EXPECT_EQ(odbc_version(env), 0);
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_ERROR);
  EXPECT_EQ(queued(SQL_HANDLE_ENV, env), std::vector<std::string>{"HY010"});
  // The version travels in the pointer argument itself, not in memory it points to.
  ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, SQLPOINTER(SQL_OV_ODBC3), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  // The HY010 of the refused attempt is gone once the later calls have succeeded.
  EXPECT_TRUE(queued(SQL_HANDLE_ENV, env).empty());
  // The connection is released before the environment it was made from.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);

  // SQLAllocHandleStd sets ODBC 3 by itself, so a connection can be made at once, without
  // SQLSetEnvAttr.
  ASSERT_EQ(SQLAllocHandleStd(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  EXPECT_EQ(odbc_version(env), SQL_OV_ODBC3);
  ASSERT_EQ(SQLAllocHandleStd(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

TEST(AllocHandle, RefusalsBeforeAnyDriverCall) {
  Session s(TESTDRV3_PATH, 3, false);
  SQLHANDLE out = nullptr;
  struct row {
    SQLSMALLINT type;
    SQLHANDLE input;
    SQLHANDLE* output;
    SQLRETURN rc;
    const char* state;  // on the input handle
  };
  // The input handle is judged first. A null handle, or one of the wrong kind for a known type,
  // gives SQL_INVALID_HANDLE. A valid connection that is not yet connected gives 08003 for
  // statements and descriptors. An unknown type, 7, gives HY092 on whichever valid handle came in,
  // but with null there is nowhere to put a record.
  const row rows[] = {
      {SQL_HANDLE_DBC, nullptr, &out, SQL_INVALID_HANDLE, "none"},
      {SQL_HANDLE_DBC, s.dbc, &out, SQL_INVALID_HANDLE, "none"},
      {SQL_HANDLE_STMT, s.env, &out, SQL_INVALID_HANDLE, "none"},
      {SQL_HANDLE_STMT, s.dbc, &out, SQL_ERROR, "08003"},
      {SQL_HANDLE_DESC, s.dbc, &out, SQL_ERROR, "08003"},
      {7, s.dbc, &out, SQL_ERROR, "HY092"},
      {7, s.env, &out, SQL_ERROR, "HY092"},
      {7, nullptr, &out, SQL_INVALID_HANDLE, "none"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "type " << r.type << " state " << r.state);
    EXPECT_EQ(SQLAllocHandle(r.type, r.input, r.output), r.rc);
    if (r.input != nullptr && r.rc == SQL_ERROR) {
      // Diagnostics are read by handle type, so the type has to be worked out from which of the
      // session's two handles was passed.
      EXPECT_EQ(first_queued(r.input == s.env ? SQL_HANDLE_ENV : SQL_HANDLE_DBC, r.input), r.state);
    }
  }
  EXPECT_EQ(SQLFreeHandle(7, s.dbc), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "HY092");
  EXPECT_EQ(SQLFreeHandle(7, nullptr), SQL_INVALID_HANDLE);
}

TEST(AllocHandle, DescriptorRefusalsOnConnectedDrivers) {
  Session odbc2(TESTDRV2_PATH, 3);
  SQLHANDLE out = nullptr;
  // An ODBC 2 driver has no explicit descriptors to offer, so the request ends in HYC00 even
  // though the connection is open.
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, odbc2.dbc, &out), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, odbc2.dbc), "HYC00");

  Session odbc3(TESTDRV3_PATH, 3);
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, odbc3.dbc, nullptr), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, odbc3.dbc), "HY009");
  odbc3.driver.command("rc SQLAllocHandle SQL_ERROR");
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, odbc3.dbc, &out), SQL_ERROR);
  // The driver's SQL_ERROR is passed on without a record from the manager, and the descriptor made
  // for the attempt is not left on the connection's list.
  EXPECT_TRUE(queued(SQL_HANDLE_DBC, odbc3.dbc).empty());
  EXPECT_EQ(odbc3.conn()->descriptors, nullptr);
}

TEST(AllocHandle, ExplicitDescriptorLivesOnItsConnection) {
  Session s(TESTDRV3_PATH, 3);
  SQLHSTMT h = s.statement();
  auto* stmt = static_cast<statement_rec*>(h);
  SQLHANDLE first = nullptr, second = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &first), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &second), SQL_SUCCESS);
  auto* desc = static_cast<descriptor_rec*>(second);
  // New descriptors go to the head of the connection's list, so the second one made comes first
  // and points on to the first.
  EXPECT_EQ(s.conn()->descriptors, desc);
  EXPECT_EQ(desc->next, first);
  // An explicit descriptor belongs to the connection and not to a statement, so it has no owning
  // statement.
  EXPECT_EQ(desc->owner_stmt, nullptr);
  EXPECT_EQ(desc->conn, s.conn());
  EXPECT_EQ(s.driver.command("last-handle desc"), velto_test::TestDriver::ptr(desc->driver_hdesc));

  // Attached to a statement, it is taken off it when released.
  stmt->explicit_desc[desc_ard] = desc;
  // The same descriptor fills both slots, so a release that stopped after clearing the first would
  // leave a dangling pointer in the other.
  stmt->explicit_desc[desc_apd] = desc;
  // Clears the log so that the call checked below can come from this release alone.
  s.driver.command("clear-log");
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, second), SQL_SUCCESS);
  EXPECT_EQ(s.driver.arg("SQLFreeHandle", "type"), "4");
  EXPECT_EQ(stmt->explicit_desc[desc_ard], nullptr);
  EXPECT_EQ(stmt->explicit_desc[desc_apd], nullptr);
  EXPECT_EQ(s.conn()->descriptors, first);

  // A driver that refuses its own free loses the descriptor all the same.
  s.driver.command("rc SQLFreeHandle SQL_ERROR");
  // The driver's error is returned to the caller, yet the record is gone, so the application must
  // not use or free the handle again.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, first), SQL_ERROR);
  EXPECT_EQ(s.conn()->descriptors, nullptr);
}

// The driver freed its descriptor with its connection: releasing ours after a
// disconnect must not hand it that handle again.
TEST(FreeHandle, DescriptorAfterDisconnectSparesTheDriver) {
  Session s(TESTDRV3_PATH, 3);
  SQLHANDLE desc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &desc), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(s.dbc), SQL_SUCCESS);
  // Whatever the disconnect itself made the driver log is cleared, so a logged SQLFreeHandle could
  // come from the release below and nothing else.
  s.driver.command("clear-log");
  // The descriptor outlives the disconnect on the manager's side, so it is still a valid handle
  // and its release succeeds.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
  EXPECT_FALSE(s.driver.called("SQLFreeHandle"));
  EXPECT_EQ(s.conn()->descriptors, nullptr);
}

TEST(FreeHandle, ImplicitDescriptorStays) {
  Session s(TESTDRV3_PATH, 3);
  auto* stmt = static_cast<statement_rec*>(s.statement());
  descriptor_rec* ard = stmt->implicit_desc[desc_ard];
  // An implicit descriptor lives and dies with its statement. The refusal is recorded on the
  // descriptor itself, which can be read because the handle stays valid, and both its type mark
  // and the statement's pointer to it are unchanged.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, ard), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_DESC, ard), "HY017");
  EXPECT_EQ(ard->head.handle_type, SQL_HANDLE_DESC);
  EXPECT_EQ(stmt->implicit_desc[desc_ard], ard);
}

TEST(FreeHandle, StatementDroppedWhateverTheDriverSays) {
  Session s(TESTDRV3_PATH, 3);
  SQLHSTMT h = s.statement();
  s.driver.command("rc SQLFreeHandle SQL_ERROR");
  // The caller sees the driver's error, but the manager's statement is already off the
  // connection's list, so a second attempt with this handle would be wrong.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, h), SQL_ERROR);
  EXPECT_EQ(s.conn()->statements, nullptr);
}

TEST(FreeHandle, BusyStatementIsKept) {
  Session s(TESTDRV3_PATH, 3);
  SQLHSTMT h = s.statement();
  auto* stmt = static_cast<statement_rec*>(h);
  stmt->call_in_progress = 1;  // as while another thread's call runs on it
  // The refusal comes before anything is taken apart: the statement is still on the list and can
  // hold the S1010 record.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, h), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_STMT, h), "S1010");
  EXPECT_EQ(s.conn()->statements, stmt);
  // Ending the pretended call makes the same statement releasable, so the earlier refusal left it
  // whole.
  stmt->call_in_progress = 0;
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, h), SQL_SUCCESS);
  EXPECT_EQ(s.conn()->statements, nullptr);
}

}  // namespace
