// SQLDataSources and SQLDrivers over a sandboxed user and system
// configuration: scopes, order, truncation and the wide entry points.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <clocale>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "diag_records.h"
#include "dm/env.h"
#include "dm/listings.h"
#include "sandbox.h"

namespace {

using pair_list = std::vector<std::pair<std::string, std::string>>;

// Gives each test its own four configuration files and an environment. The files are chosen to
// overlap: A is in both the user and the system list with different drivers, and the lower-case b
// tests the sorting.
class Listings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The wide entry points convert through the current locale, and the tests with accented names
    // need it to be UTF-8. TearDown puts "C" back for the tests that follow.
    setlocale(LC_ALL, "C.UTF-8");
    sandbox_.write("odbc.ini", "[ODBC Data Sources]\nb = drvB\nA = drvA\n");
    sandbox_.write("sys-odbc.ini", "[ODBC Data Sources]\nA = sysA\nc = drvC\n");
    // Y is marked 0 and must not be listed, while the differing case of the two installed marks
    // must make no difference.
    sandbox_.write("odbcinst.ini", "[ODBC Drivers]\nX = installed\nY = 0\n");
    sandbox_.write("sys-odbcinst.ini", "[ODBC Drivers]\nZ = Installed\n");
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
  }
  void TearDown() override {
    EXPECT_EQ(SQLFreeEnv(env_), SQL_SUCCESS);
    setlocale(LC_ALL, "C");
  }

  // The SQLSTATE of the environment's first diagnostic record, as the
  // application reads it.
  std::string queued() {
    velto_test::diag_record r;
    return velto_test::read_record(SQL_HANDLE_ENV, env_, 1, &r) ? r.state : "none";
  }

  // Pairs from a first call with `first` and SQL_FETCH_NEXT until SQL_NO_DATA.
  template <class F>
  pair_list walk(F call, SQLUSMALLINT first) {
    pair_list out;
    char name[256], value[256];
    // The first call uses the direction given and the later ones go on with SQL_FETCH_NEXT. The
    // loop ends at SQL_NO_DATA, at a failure, or after about 1000 entries, so that a list that
    // does not end cannot hang the test; the longest one here has 400.
    for (SQLUSMALLINT d = first;; d = SQL_FETCH_NEXT) {
      // Starting at -1 makes a length that was not written differ from any string's size below.
      SQLSMALLINT nl = -1, vl = -1;
      SQLRETURN rc = call(env_, d, reinterpret_cast<SQLCHAR*>(name), SQLSMALLINT(sizeof name), &nl,
                          reinterpret_cast<SQLCHAR*>(value), SQLSMALLINT(sizeof value), &vl);
      if (rc == SQL_NO_DATA) return out;
      EXPECT_EQ(rc, SQL_SUCCESS);
      if (rc != SQL_SUCCESS || out.size() > 1000) return out;
      EXPECT_EQ(size_t(nl), std::string(name).size());
      EXPECT_EQ(size_t(vl), std::string(value).size());
      out.emplace_back(name, value);
    }
  }

  velto_test::ConfigSandbox sandbox_;
  SQLHENV env_ = nullptr;
};

TEST_F(Listings, DataSourcesByDirection) {
  // The plain first fetch merges both scopes: A appears once with the user's drvA, not sysA, and b
  // sorts between A and c without regard to case.
  EXPECT_EQ(walk(SQLDataSources, SQL_FETCH_FIRST), (pair_list{{"A", "drvA"}, {"b", "drvB"}, {"c", "drvC"}}));
  EXPECT_EQ(walk(SQLDataSources, SQL_FETCH_FIRST_USER), (pair_list{{"A", "drvA"}, {"b", "drvB"}}));
  EXPECT_EQ(walk(SQLDataSourcesA, SQL_FETCH_FIRST_SYSTEM), (pair_list{{"A", "sysA"}, {"c", "drvC"}}));
  // After the end the same list starts again.
  EXPECT_EQ(walk(SQLDataSources, SQL_FETCH_NEXT), (pair_list{{"A", "sysA"}, {"c", "drvC"}}));
}

TEST_F(Listings, InstalledDriversOnly) {
  EXPECT_EQ(walk(SQLDrivers, SQL_FETCH_FIRST), (pair_list{{"X", "installed"}, {"Z", "Installed"}}));
  char name[16];
  // Drivers have no separate user scope to walk, so this direction, valid for data sources, is
  // refused with S1103.
  EXPECT_EQ(SQLDrivers(env_, SQL_FETCH_FIRST_USER, reinterpret_cast<SQLCHAR*>(name), 16, nullptr, nullptr, 0, nullptr),
            SQL_ERROR);
  EXPECT_EQ(queued(), "S1103");
}

TEST_F(Listings, BadArguments) {
  char name[16];
  // Both the direction and the length are bad here, and the S1090 shows that the length is checked
  // first. With a good length, the next call reports the direction.
  EXPECT_EQ(SQLDataSources(env_, 99, reinterpret_cast<SQLCHAR*>(name), -1, nullptr, nullptr, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(queued(), "S1090");
  EXPECT_EQ(SQLDataSources(env_, 99, reinterpret_cast<SQLCHAR*>(name), 16, nullptr, nullptr, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(queued(), "S1103");
  EXPECT_EQ(SQLDataSources(nullptr, SQL_FETCH_FIRST, nullptr, 0, nullptr, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
}

TEST_F(Listings, NamesCutToTheBuffer) {
  const std::string long_name(40, 'n');
  sandbox_.write("odbc.ini", "[ODBC Data Sources]\n" + long_name + " = d\n");
  sandbox_.write("sys-odbc.ini", "");
  char name[64];
  SQLSMALLINT nl = 0, vl = 7;
  // The buffer is announced as 33 bytes, so 32 of the 40 characters and a terminator are stored.
  // The cut is reported as plain SQL_SUCCESS with the stored length, so a caller cannot tell it
  // from a whole name.
  ASSERT_EQ(SQLDataSources(env_, SQL_FETCH_FIRST, reinterpret_cast<SQLCHAR*>(name), 33, &nl, nullptr, 0, &vl),
            SQL_SUCCESS);
  EXPECT_EQ(std::string(name), long_name.substr(0, 32));
  EXPECT_EQ(nl, 32);
  // With no value buffer the length is still written: the 7 it started with becomes 0.
  EXPECT_EQ(vl, 0);
}

TEST_F(Listings, WideEntriesCountCharacters) {
  sandbox_.write("odbc.ini", "[ODBC Data Sources]\ncaf\xc3\xa9 = \xc3\xa9t\xc3\xa9\n");
  sandbox_.write("sys-odbc.ini", "");
  SQLWCHAR name[8], value[3];
  SQLSMALLINT nl = 0, vl = 0;
  // Sizes and lengths are in characters, unlike the byte sizes of SQLGetInfoW. The name has 5
  // bytes in UTF-8 but counts as 4, and a value buffer of 3 holds two characters and the
  // terminator, so the last letter is cut.
  ASSERT_EQ(SQLDataSourcesW(env_, SQL_FETCH_FIRST, name, 8, &nl, value, 3, &vl), SQL_SUCCESS);
  EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(name)), L"caf\u00e9");
  EXPECT_EQ(nl, 4);
  EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(value)), L"\u00e9t");
  EXPECT_EQ(vl, 2);
  // Sizes whose byte count passes 16 bits are still valid sizes.
  static SQLWCHAR big[10000];
  // 10000 characters of 4 bytes are 40000 bytes, more than a signed 16-bit length can hold.
  EXPECT_EQ(SQLDataSourcesW(env_, SQL_FETCH_FIRST, big, 10000, &nl, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(nl, 4);

  // A name that is not UTF-8 widens only up to its first foreign byte, and its
  // length says so.
  sandbox_.write("odbc.ini", "[ODBC Data Sources]\nlat\xe9n = d\n");
  // Starting over with SQL_FETCH_FIRST reads the rewritten file, so no new environment is needed.
  ASSERT_EQ(SQLDataSourcesW(env_, SQL_FETCH_FIRST, name, 8, &nl, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(size_t(nl), std::wcslen(reinterpret_cast<wchar_t*>(name)));
}

TEST_F(Listings, LongKeyListListsEveryNameWhole) {
  std::string ini = "[ODBC Data Sources]\n";
  pair_list expected;
  for (int i = 0; i < 400; ++i) {
    char name[32];
    // Four padded digits make the alphabetical order the same as the order of creation, so the
    // expected list needs no sorting. The 400 names of 18 characters come to 7600 bytes with their
    // terminators.
    snprintf(name, sizeof name, "source_number_%04d", i);
    ini += std::string(name) + " = d\n";
    expected.emplace_back(name, "d");
  }
  sandbox_.write("odbc.ini", ini);
  sandbox_.write("sys-odbc.ini", "");
  EXPECT_EQ(walk(SQLDataSources, SQL_FETCH_FIRST), expected);
}

TEST_F(Listings, EnvironmentsShareOneCursor) {
  SQLHENV other = nullptr;
  ASSERT_EQ(SQLAllocEnv(&other), SQL_SUCCESS);
  char name[16];
  ASSERT_EQ(SQLDataSources(env_, SQL_FETCH_FIRST, reinterpret_cast<SQLCHAR*>(name), 16, nullptr, nullptr, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLDataSources(other, SQL_FETCH_NEXT, reinterpret_cast<SQLCHAR*>(name), 16, nullptr, nullptr, 0, nullptr),
            SQL_SUCCESS);
  // The second environment has made no first fetch, yet its SQL_FETCH_NEXT returns b, the entry
  // after the A that the other environment has just read. The position belongs to the process, not
  // to the handle.
  EXPECT_STREQ(name, "b");
  EXPECT_EQ(SQLFreeEnv(other), SQL_SUCCESS);
}

// A fresh process, so that no earlier test has built the list.
TEST_F(Listings, FirstCallWithNextBuildsTheUserList) {
  // This style runs the test again in a new process instead of only forking, so the list state
  // starts empty. The outcome comes back as the exit code.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        pair_list got = walk(SQLDataSources, SQL_FETCH_NEXT);
        std::exit(got == pair_list{{"A", "drvA"}, {"b", "drvB"}} ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(SectSorter, UpperCaseOrderWithPrefixesFirst) {
  // A plain byte comparison would put the lower-case "abc" after "ABD", as 'a' is 97 and 'A' is
  // 65; the negative result shows that case is folded first.
  EXPECT_LT(stricmp("abc", "ABD"), 0);
  EXPECT_EQ(stricmp("abc", "ABC"), 0);
  EXPECT_LT(stricmp("ab", "ABC"), 0);
  EXPECT_GT(stricmp("b", "A"), 0);
}

}  // namespace
