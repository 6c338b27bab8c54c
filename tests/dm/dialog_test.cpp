// SQLDriverConnect with the connect-dialog stand-in on the library path.
#include <gtest/gtest.h>

#include <odbcinst.h>

#include "dm/diag.h"
#include "drvconn_support.h"
#include "veltoadm_control.h"

using namespace conn_test;
using namespace drvconn_test;
using velto_test::Dialog;
using velto_test::TestDriver;

namespace {

// Gives the tests a dialog that answers 0 and runs no hook at the start, so that a script or hook
// left by one test cannot shape the next.
class DialogTest : public DriverConnectTest {
 protected:
  void SetUp() override {
    DriverConnectTest::SetUp();
    ASSERT_TRUE(dialog_.present());
    dialog_.script(0);
    dialog_.hook(nullptr);
  }
  Dialog dialog_;
};

// The dialog edits the string in a buffer of 8192 bytes in the caller's kind;
// the driver gets the edited string and is told not to prompt again.
TEST_F(DialogTest, TheEditedStringGoesToTheDriver) {
  TestDriver drv(TESTDRV3_PATH);
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "W caller" : "A caller");
    fresh_connection();
    SQLSetConfigMode(ODBC_USER_DSN);
    dialog_.script(0, 0, "DSN=drv3;UID=typed");
    result r = connect_string("DSN=drv3;UID=ann", SQL_DRIVER_PROMPT, wide);
    ASSERT_EQ(r.rc, SQL_SUCCESS);
    const velto_test::DialogCall& seen = dialog_.last();
    EXPECT_STREQ(seen.entry, wide ? "veltodm_drvconn_dialboxw" : "veltodm_drvconn_dialbox");
    // The size is counted in the caller's characters: 8192 bytes hold 8192 8-bit characters, or
    // 2048 wide ones of 4 bytes.
    EXPECT_EQ(seen.size, wide ? 2048 : 8192);
    EXPECT_EQ(seen.completion, SQL_DRIVER_PROMPT);
    EXPECT_EQ(seen.config_mode, ODBC_USER_DSN) << "the mode saved at entry";
    EXPECT_STREQ(seen.text, "DSN=drv3;UID=ann");
    EXPECT_EQ(drv.arg("SQLDriverConnect", "in"), "\"DSN=drv3;UID=typed\"");
    EXPECT_EQ(drv.arg("SQLDriverConnect", "completion"), "0");
    EXPECT_EQ(r.out, "DSN=drv3;UID=typed");
  }
}

TEST_F(DialogTest, CompleteAsksOnlyWhenNothingIsNamed) {
  // The call count is compared with its value at the start, so dialogs shown by earlier tests in
  // the same process do not matter.
  int before = dialog_.last().calls;
  ASSERT_EQ(connect_string("DSN=drv3", SQL_DRIVER_COMPLETE).rc, SQL_SUCCESS);
  EXPECT_EQ(dialog_.last().calls, before);
  fresh_connection();
  // UID=ann names neither a data source nor a driver, so the dialog is asked; its edited string
  // supplies the DSN that makes the connect succeed.
  dialog_.script(0, 0, "DSN=drv3");
  ASSERT_EQ(connect_string("UID=ann", SQL_DRIVER_COMPLETE_REQUIRED).rc, SQL_SUCCESS);
  EXPECT_EQ(dialog_.last().calls, before + 1);
  EXPECT_EQ(dialog_.last().completion, SQL_DRIVER_COMPLETE_REQUIRED);
}

TEST_F(DialogTest, CancelGivesNoDataAndNothingQueued) {
  TestDriver drv(TESTDRV3_PATH);
  // 100 is the value of SQL_NO_DATA, the dialog's answer for a cancel.
  dialog_.script(100);
  EXPECT_EQ(connect_string("DSN=drv3", SQL_DRIVER_PROMPT).rc, SQL_NO_DATA);
  EXPECT_TRUE(diags(SQL_HANDLE_DBC, hdbc_).empty());
  EXPECT_EQ(conn()->state, conn_allocated);
  EXPECT_FALSE(drv.called("SQLDriverConnect"));
}

// Any answer but 0 and 100 is a failure, whatever number the dialog gave,
// with the dialog's own SQLSTATE when it is one of the manager's.
TEST_F(DialogTest, AFailedDialogIsAnErrorWithItsSqlstate) {
  struct {
    int answer;
    int sqlstate;
    const char* queued;
  } cases[] = {{-1, ss_08001, "08001"}, {1, ss_HY001, "HY001"}, {99, 0, "IM008"}, {2, 9999, "IM008"}};
  // The dialog is handed IM008 as its state. Scripted states of 0 and 9999, the latter beyond the
  // table's 102 rows, still end as IM008.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    fresh_connection();
    dialog_.script(c.answer, c.sqlstate);
    EXPECT_EQ(connect_string("DSN=drv3", SQL_DRIVER_PROMPT).rc, SQL_ERROR);
    EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{c.queued});
    EXPECT_EQ(dialog_.last().sqlstate_in, ss_IM008);
    EXPECT_EQ(conn()->state, conn_allocated);
  }
}

TEST_F(DialogTest, ANameTheUserTypedIsTakenWhole) {
  // The first 32 characters alone name the 8-bit driver's data source, so a name cut to 32 would
  // connect but leave unicode_driver at 0.
  std::string forty = long_dsn + "6789abcd";
  dialog_.script(0, 0, ("DSN=" + forty).c_str());
  ASSERT_EQ(connect_string("UID=ann", SQL_DRIVER_PROMPT).rc, SQL_SUCCESS);
  EXPECT_EQ(conn()->driver_env->unicode_driver, 1) << "the 40-character data source names the wide driver";
}

// Runs as the hook inside the dialog. It returns void because the ASSERT macros leave a function
// with a plain return.
void allocate_an_environment() {
  SQLHENV env = nullptr;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
}

// The hook calls back into the manager on the connecting thread; with the mutex still held, a
// second lock by that thread would abort in the test builds.
TEST_F(DialogTest, TheDialogRunsWithTheMutexReleased) {
  dialog_.hook(allocate_an_environment);
  ASSERT_EQ(connect_string("DSN=drv3", SQL_DRIVER_PROMPT).rc, SQL_SUCCESS);
  EXPECT_EQ(dialog_.last().lock_free, 1);
}

}  // namespace
