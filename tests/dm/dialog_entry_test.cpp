// SQLDriverConnect with a connect-dialog library that has no wide entry.
#include <gtest/gtest.h>

#include "drvconn_support.h"
#include "veltoadm_control.h"

using namespace conn_test;
using namespace drvconn_test;

namespace {

// The wide call finds no entry for its kind, so it fails with IM008 and the dialog's call count
// stays 0. The 8-bit call on the same connection then reaches the dialog and connects.
TEST_F(DriverConnectTest, AMissingEntryIsIm008AndTheOtherKindStillAsks) {
  velto_test::Dialog dialog;
  ASSERT_TRUE(dialog.present());
  dialog.script(0);
  EXPECT_EQ(connect_string("DSN=drv3", SQL_DRIVER_PROMPT, true).rc, SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"IM008"});
  EXPECT_EQ(dialog.last().calls, 0);
  EXPECT_EQ(connect_string("DSN=drv3", SQL_DRIVER_PROMPT, false).rc, SQL_SUCCESS);
  EXPECT_EQ(dialog.last().calls, 1);
}

}  // namespace
