// SQLSetScrollOptions over the test drivers: its argument checks, the
// driver's own function where it serves, and the emulation through statement
// attributes.
#include <string>
#include <vector>

#include "connected.h"

namespace {

using velto_test::Connected;

TEST(ScrollOptions, ArgumentsAreCheckedInOrder) {
  struct Case {
    SQLUSMALLINT concurrency;
    SQLLEN keyset;
    SQLUSMALLINT rowset;
    const char* expected;  // nullptr: accepted
  };
  const Case cases[] = {
      {SQL_CONCUR_READ_ONLY, 5, 10, "S1107"},  {SQL_CONCUR_READ_ONLY, 10, 10, nullptr},
      {SQL_CONCUR_READ_ONLY, -4, 1, "S1107"},  {5, SQL_SCROLL_STATIC, 1, "S1108"},
      {0, SQL_SCROLL_STATIC, 1, "S1108"},      {9, -7, 0, "S1107"},
      {SQL_CONCUR_VALUES, SQL_SCROLL_DYNAMIC, 1, nullptr},
  };
  for (const Case& k : cases) {
    Connected c(TESTDRV3_PATH, 2);  // the driver's own function
    SQLRETURN rc = SQLSetScrollOptions(c.hstmt, k.concurrency, k.keyset, k.rowset);
    const std::string what = std::to_string(k.concurrency) + " " + std::to_string(k.keyset) + " " +
                             std::to_string(k.rowset);
    if (k.expected == nullptr) {
      EXPECT_EQ(rc, SQL_SUCCESS) << what;
      EXPECT_TRUE(c.driver.called("SQLSetScrollOptions")) << what;
    } else {
      EXPECT_EQ(rc, SQL_ERROR) << what;
      EXPECT_EQ(c.state(), k.expected) << what;
      EXPECT_TRUE(c.driver.log().empty()) << what;
    }
  }
}

// The driver's own function serves unless application and driver are both
// ODBC 3, or it has none.
TEST(ScrollOptions, TheDriversOwnFunctionOrTheEmulation) {
  struct Case {
    const char* path;
    int app;
    bool own;
  };
  const Case cases[] = {{TESTDRV3_PATH, 2, true},       {TESTDRV3_PATH, 3, false},   {TESTDRV2_PATH, 3, true},
                        {TESTDRV2_PATH, 2, true},       {TESTDRV3_BARE_PATH, 2, false}};
  for (const Case& k : cases) {
    Connected c(k.path, k.app);
    c.driver.command("info32 " + std::to_string(SQL_STATIC_CURSOR_ATTRIBUTES2) + " 1");
    EXPECT_EQ(SQLSetScrollOptions(c.hstmt, SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC, 4), SQL_SUCCESS)
        << k.path << " " << k.app << c.state();
    EXPECT_EQ(c.driver.called("SQLSetScrollOptions"), k.own) << k.path << " " << k.app;
    EXPECT_EQ(c.driver.called("SQLSetStmtAttr"), !k.own) << k.path << " " << k.app;
    // Either way the rowset of SQLExtendedFetch is now 4 rows.
    EXPECT_EQ(c.stmt()->rowset_size, 4u);
  }
  // An ODBC 2 driver without it has no statement attributes to emulate it with.
  Connected c(TESTDRV2_BARE_PATH, 3);
  EXPECT_EQ(SQLSetScrollOptions(c.hstmt, SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC, 4), SQL_ERROR);
  EXPECT_EQ(c.state(), "IM001");
  EXPECT_EQ(c.stmt()->rowset_size, 1u);
}

// The attribute calls of the emulation, in order, as the driver saw them.
std::vector<std::string> settings(Connected& c) {
  std::vector<std::string> out;
  for (const std::string& line : c.driver.calls("SQLSetStmtAttr")) {
    out.push_back(line.substr(line.find("attr=") + 5, line.find(" len=") - line.find("attr=") - 5));
  }
  return out;
}

TEST(ScrollOptions, TheEmulationChecksTheCursorKindThenSetsItsAttributes) {
  {
    // A static cursor that is read-only only.
    Connected c(TESTDRV3_PATH, 3);
    c.driver.command("info32 168 1");
    EXPECT_EQ(SQLSetScrollOptions(c.hstmt, SQL_CONCUR_ROWVER, SQL_SCROLL_STATIC, 10), SQL_ERROR);
    EXPECT_EQ(c.state(), "S1C00");
    EXPECT_EQ(c.driver.arg("SQLGetInfo", "type"), "168");
    EXPECT_FALSE(c.driver.called("SQLSetStmtAttr"));
  }
  {
    Connected c(TESTDRV3_PATH, 3);
    c.driver.command("info32 168 5");
    EXPECT_EQ(SQLSetScrollOptions(c.hstmt, SQL_CONCUR_ROWVER, SQL_SCROLL_STATIC, 10), SQL_SUCCESS);
    EXPECT_EQ(settings(c), (std::vector<std::string>{"6 value=3", "7 value=3", "9 value=10"}));
  }
  {
    // A keyset size: a keyset-driven cursor with that many keys.
    Connected c(TESTDRV3_PATH, 3);
    c.driver.command("info32 151 1");
    EXPECT_EQ(SQLSetScrollOptions(c.hstmt, SQL_CONCUR_READ_ONLY, 20, 10), SQL_SUCCESS);
    EXPECT_EQ(c.driver.arg("SQLGetInfo", "type"), "151");
    EXPECT_EQ(settings(c), (std::vector<std::string>{"6 value=1", "7 value=1", "8 value=20", "9 value=10"}));
  }
  {
    // Warnings do not stop it: every attribute is set, and the answer warns.
    Connected c(TESTDRV3_PATH, 3);
    c.driver.command("info32 168 1\nrc SQLGetInfo SQL_SUCCESS_WITH_INFO\nsubstitute 6 1");
    EXPECT_EQ(SQLSetScrollOptions(c.hstmt, SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC, 3), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(settings(c).size(), 3u);
    EXPECT_EQ(c.stmt()->rowset_size, 3u);
  }
  {
    // An error stops it where it happens; what was set stays set.
    Connected c(TESTDRV3_PATH, 3);
    c.driver.command("info32 168 1\nrc SQLSetStmtAttr SQL_SUCCESS\nrc SQLSetStmtAttr SQL_ERROR");
    EXPECT_EQ(SQLSetScrollOptions(c.hstmt, SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC, 3), SQL_ERROR);
    EXPECT_EQ(settings(c).size(), 2u);
    EXPECT_EQ(c.stmt()->rowset_size, 1u);
  }
}

}  // namespace
