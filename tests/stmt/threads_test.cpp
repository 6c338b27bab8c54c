// A statement drop from one thread while another calls on one of the
// statement's implicit descriptors.
#include <atomic>
#include <thread>

#include "connected.h"

namespace {

using velto_test::Connected;

// The drop releases the global mutex while the driver frees its statement; a
// call begun meanwhile on an implicit descriptor must be refused, not run on
// a record the drop frees when the driver returns.
TEST(StatementThreads, ADropClaimsTheImplicitDescriptorsWhileTheDriverFrees) {
  Connected c(TESTDRV3_PATH, 3);
  SQLHDESC ard = c.stmt()->implicit_desc[desc_ard];
  c.driver.block("SQLFreeHandle");
  std::atomic<SQLRETURN> dropped{SQL_ERROR};
  std::thread running([&] { dropped = SQLFreeStmt(c.hstmt, SQL_DROP); });
  c.driver.wait_blocked("SQLFreeHandle");
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, ard), SQL_ERROR);
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DESC, ard, 1, state, &native, nullptr, 0, &len), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "S1010");
  c.driver.release("SQLFreeHandle");
  running.join();
  EXPECT_EQ(dropped.load(), SQL_SUCCESS);
  EXPECT_EQ(static_cast<connection_rec*>(c.dbc)->statements, nullptr);
}

}  // namespace
