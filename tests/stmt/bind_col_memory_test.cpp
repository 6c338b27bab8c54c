// A wide column on an 8-bit driver whose binding cannot be recorded: the
// driver would fill the buffer with 8-bit text that nothing widens, so the
// column is unbound again and the call fails. This program replaces operator
// new (refused_new.h).
#include "connected.h"
#include "refused_new.h"

namespace {

using velto_test::Connected;

TEST(BindColMemory, AWideBindingThatCannotBeRecordedIsUndone) {
  Connected c(TESTDRV3_PATH, 3);
  c.open_result("columns v:VARCHAR(10)\nrow abc");
  SQLWCHAR value[8] = L"#";
  SQLLEN ind = 0;
  const SQLRETURN rc = velto_test::with_new_refused(velto_test::refusal::nothrow_new, [&] {
    return SQLBindCol(c.hstmt, 1, SQL_C_WCHAR, value, sizeof value, &ind);
  });
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(c.state(), "HY001");
  EXPECT_EQ(c.stmt()->wide_bindings, nullptr);
  std::vector<std::string> binds = c.driver.calls("SQLBindCol");
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_NE(binds[1].find("target=0 "), std::string::npos) << binds[1];
  ASSERT_EQ(SQLFetch(c.hstmt), SQL_SUCCESS);
  EXPECT_STREQ(value, L"#");
}

}  // namespace
