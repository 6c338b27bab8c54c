// Allocating, closing and dropping statements on the test drivers.
#include "connected.h"

namespace {

using velto_test::Connected;

// What the manager has to supply depends on the driver. An ODBC 3 driver brings its own handles
// for the implicit descriptors and needs no status array at first; for an ODBC 2 driver the
// manager allocates and owns a status array, and its descriptors have no driver handle behind
// them.
TEST(StatementLifecycle, OdbcVersionsDecideArraysAndDescriptors) {
  {
    Connected c(TESTDRV3_PATH, 3);
    EXPECT_EQ(c.stmt()->row_status_ptr, nullptr);
    for (descriptor_rec* d : c.stmt()->implicit_desc) {
      ASSERT_NE(d, nullptr);
      EXPECT_NE(d->driver_hdesc, nullptr);
      EXPECT_EQ(d->owner_stmt, c.stmt());
    }
  }
  {
    Connected c(TESTDRV2_PATH, 3);
    EXPECT_NE(c.stmt()->row_status_ptr, nullptr);
    EXPECT_EQ(c.stmt()->row_status_owned, 1);
    for (descriptor_rec* d : c.stmt()->implicit_desc) EXPECT_EQ(d->driver_hdesc, nullptr);
  }
}

TEST(StatementLifecycle, NewStatementsHeadTheList) {
  Connected c(TESTDRV3_PATH, 3);
  SQLHSTMT second = nullptr;
  ASSERT_EQ(SQLAllocStmt(c.dbc, &second), SQL_SUCCESS);
  // The fixture's own statement is already in the list, so finding the second one at the head
  // shows that new statements are put in front.
  EXPECT_EQ(static_cast<connection_rec*>(c.dbc)->statements, second);
  EXPECT_EQ(static_cast<connection_rec*>(c.dbc)->state, conn_stmt_allocated);
}

TEST(StatementLifecycle, NoStatementOnAConnectionNeverConnected) {
  Connected c(TESTDRV3_PATH, 3);
  SQLHDBC idle = nullptr;
  ASSERT_EQ(SQLAllocConnect(c.env, &idle), SQL_SUCCESS);
  // Starts as its own address, a value that is not null, so the null found after the failed call
  // must have been written by the manager.
  SQLHSTMT out = &out;
  EXPECT_EQ(SQLAllocStmt(idle, &out), SQL_ERROR);
  EXPECT_EQ(out, nullptr);
  SQLCHAR state[6];
  SQLGetDiagRec(SQL_HANDLE_DBC, idle, 1, state, nullptr, nullptr, 0, nullptr);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "08003");
  SQLFreeConnect(idle);
}

TEST(StatementLifecycle, FreeStmtOptions) {
  Connected c(TESTDRV3_PATH, 3);
  // SQL_CLOSE to SQL_RESET_PARAMS are 0 to 3, so 4 is the first number past the valid options.
  EXPECT_EQ(SQLFreeStmt(c.hstmt, 4), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1092");

  // Closing goes back to st_prepared when the statement was prepared and to st_allocated
  // otherwise; a prepared statement with nothing executed stays where it is.
  struct close_case {
    int32_t from;
    int32_t prepared;
    int32_t to;
  } cases[] = {{st_fetched, 1, st_prepared}, {st_fetched, 0, st_allocated}, {st_prepared, 1, st_prepared}};
  for (const close_case& k : cases) {
    // The fields are set by hand, which puts the statement in each state without running anything
    // on the driver.
    c.stmt()->state = k.from;
    c.stmt()->prepared = k.prepared;
    c.stmt()->cursor_state = cur_fetched;
    EXPECT_EQ(SQLFreeStmt(c.hstmt, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(c.stmt()->state, k.to);
    EXPECT_EQ(c.stmt()->cursor_state, cur_none);
  }
  c.stmt()->state = st_need_data;
  EXPECT_EQ(SQLFreeStmt(c.hstmt, SQL_CLOSE), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1010");
  c.stmt()->state = st_allocated;
}

// Unlike SQL_CLOSE, SQL_DROP in st_need_data reports an error and still removes the statement. The
// checks therefore go through the connection's list and the driver's log, not through c.stmt().
TEST(StatementLifecycle, RefusedDropStillDropsAndFreesTheDriversStatement) {
  Connected c(TESTDRV3_PATH, 3);
  c.stmt()->state = st_need_data;
  EXPECT_EQ(SQLFreeStmt(c.hstmt, SQL_DROP), SQL_ERROR);
  EXPECT_EQ(static_cast<connection_rec*>(c.dbc)->statements, nullptr);
  EXPECT_TRUE(c.driver.called("SQLFreeHandle"));
}

TEST(StatementLifecycle, DropWaitsWhileAnImplicitDescriptorIsInACall) {
  Connected c(TESTDRV3_PATH, 3);
  c.stmt()->implicit_desc[desc_ird]->call_in_progress = 1;
  EXPECT_EQ(SQLFreeStmt(c.hstmt, SQL_DROP), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1010");
  EXPECT_EQ(static_cast<connection_rec*>(c.dbc)->statements, c.stmt());
  // The ARD is not the busy descriptor. A mark left on it by the refused drop would make the retry
  // below fail as well.
  EXPECT_EQ(c.stmt()->implicit_desc[desc_ard]->call_in_progress, 0) << "a refused drop claims nothing";
  c.stmt()->implicit_desc[desc_ird]->call_in_progress = 0;
  EXPECT_EQ(SQLFreeStmt(c.hstmt, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(static_cast<connection_rec*>(c.dbc)->statements, nullptr);
}

TEST(StatementLifecycle, DropGoesThroughTheOdbc2Or3Free) {
  {
    Connected c(TESTDRV3_PATH, 3);
    EXPECT_EQ(SQLFreeStmt(c.hstmt, SQL_DROP), SQL_SUCCESS);
    // Type 3 is SQL_HANDLE_STMT. The driver is the same in both blocks; only the application's
    // version differs, and it alone selects the driver's entry.
    EXPECT_EQ(c.driver.arg("SQLFreeHandle", "type"), "3");
  }
  {
    Connected c(TESTDRV3_PATH, 2);
    EXPECT_EQ(SQLFreeStmt(c.hstmt, SQL_DROP), SQL_SUCCESS);
    EXPECT_FALSE(c.driver.called("SQLFreeHandle"));
    // Option 1 is SQL_DROP.
    EXPECT_EQ(c.driver.arg("SQLFreeStmt", "option"), "1");
  }
}

TEST(StatementLifecycle, DisconnectWaitsWhileAnImplicitDescriptorIsInACall) {
  Connected c(TESTDRV3_PATH, 3);
  c.stmt()->implicit_desc[desc_apd]->call_in_progress = 1;
  EXPECT_EQ(SQLDisconnect(c.dbc), SQL_ERROR);
  // The refusal comes before the driver is reached, so the connection and its statement list stay
  // intact.
  EXPECT_FALSE(c.driver.called("SQLDisconnect"));
  EXPECT_EQ(static_cast<connection_rec*>(c.dbc)->statements, c.stmt());
  EXPECT_EQ(c.stmt()->implicit_desc[desc_apd]->call_in_progress, 1) << "the running call keeps its mark";
  // While the mark stands, a later disconnect would be refused in the same way.
  c.stmt()->implicit_desc[desc_apd]->call_in_progress = 0;
}

TEST(StatementLifecycle, DisconnectDropsEveryStatement) {
  Connected c(TESTDRV3_PATH, 3);
  SQLHSTMT second = nullptr;
  ASSERT_EQ(SQLAllocStmt(c.dbc, &second), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(c.dbc), SQL_SUCCESS);
  EXPECT_EQ(static_cast<connection_rec*>(c.dbc)->statements, nullptr);
}

}  // namespace

namespace {

// SQLCloseCursor is passed on as such only when application and driver are both ODBC 3; if either
// is ODBC 2, the driver gets SQLFreeStmt.
TEST(StatementLifecycle, CloseCursorTakesTheOdbc2RoadWhereItMust) {
  struct close_case {
    const char* driver;
    int app;
    const char* expected_entry;
  } cases[] = {{TESTDRV3_PATH, 3, "SQLCloseCursor"}, {TESTDRV3_PATH, 2, "SQLFreeStmt"}, {TESTDRV2_PATH, 3, "SQLFreeStmt"}};
  for (const close_case& k : cases) {
    velto_test::Connected c(k.driver, k.app);
    c.open_result("columns v:INTEGER\nrow 1");
    // Drops the calls made while opening the result, so the entry found below comes from the
    // close.
    c.driver.command("clear-log");
    ASSERT_EQ(SQLCloseCursor(c.hstmt), SQL_SUCCESS);
    EXPECT_TRUE(c.driver.called(k.expected_entry)) << k.driver << " " << k.app;
    EXPECT_EQ(c.stmt()->state, st_prepared);
    // The sequence check is the same on both roads: a statement waiting for data cannot have its
    // cursor closed.
    c.stmt()->state = st_need_data;
    EXPECT_EQ(SQLCloseCursor(c.hstmt), SQL_ERROR);
    EXPECT_EQ(c.state(), "S1010");
    c.stmt()->state = st_allocated;
  }
}

}  // namespace
