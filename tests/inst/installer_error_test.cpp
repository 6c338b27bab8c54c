// The configuration mode and the installer's error stack.
#include "installer_fixture.h"

namespace {

using ConfigModeTest = InstallerTest;

// Checks that a mode that was set can be read back, that a refused mode leaves the earlier one in
// force, and that the error stack has a fixed depth. The fixture clears the mode and the errors
// before each test.
TEST_F(ConfigModeTest, AcceptsTheThreeModesAndRefusesOthers) {
  UWORD mode = 99;
  for (UWORD wanted : {ODBC_USER_DSN, ODBC_SYSTEM_DSN, ODBC_BOTH_DSN}) {
    EXPECT_TRUE(SQLSetConfigMode(wanted));
    EXPECT_TRUE(SQLGetConfigMode(&mode));
    EXPECT_EQ(mode, wanted);
    EXPECT_EQ(wSystemDSN, 0);
  }
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  EXPECT_FALSE(SQLSetConfigMode(3));
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_PARAM_SEQUENCE});
  EXPECT_TRUE(SQLGetConfigMode(&mode));
  EXPECT_EQ(mode, ODBC_SYSTEM_DSN);
  EXPECT_TRUE(errors().empty());  // every entry point starts with an empty stack
}

TEST_F(ConfigModeTest, NullModePointerIsRefused) {
  EXPECT_FALSE(SQLGetConfigMode(nullptr));
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_OUT_OF_MEM});
}

TEST_F(ConfigModeTest, ErrorStackHoldsEightAndDropsTheNinth) {
  for (int code = 1; code <= 9; ++code) _veltodm_inst_push_error(code);
  // numerrors is the index of the newest error, so 7 means eight are held; the newest code is
  // lost, not the oldest.
  EXPECT_EQ(numerrors, 7);
  EXPECT_EQ(errors(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  for (int i = 0; i < INSTALLER_ERROR_SLOTS; ++i) EXPECT_EQ(errormsg[i], nullptr);
}

}  // namespace
