// SQLGetData of wide values from an 8-bit driver in pieces: a character the
// driver splits between two pieces reaches the caller whole, whatever buffer
// the next piece gets and whatever call comes in between.
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "connected.h"

namespace {

using velto_test::Connected;

struct piece_case {
  const char* value;            // UTF-8, as the driver holds it
  std::vector<int> units;       // buffer of each piece in wide characters; the last one repeats
  const wchar_t* expected;
};

TEST(GetDataPieces, SplitCharactersJoinUpWhateverTheNextBuffer) {
  const piece_case cases[] = {
      // the buffer shrinks below the carried bytes of "€"
      {"a\xe2\x82\xac" "b", {4, 2}, L"a\u20acb"},
      // one character a piece
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80x", {2}, L"\u00e9\u20ac\U0001F600x"},
      // a four-byte character in pieces of three characters
      {"ab\xf0\x9f\x98\x80" "c", {4}, L"ab\U0001F600c"},
      // a buffer that holds only the terminator keeps the carry for the next piece
      {"a\xe2\x82\xac", {3, 1, 8}, L"a\u20ac"},
  };
  for (const piece_case& t : cases) {
    SCOPED_TRACE(t.value);
    Connected c(TESTDRV3_PATH, 3);
    c.open_result(std::string("columns v:VARCHAR(40)\nrow ") + t.value);
    ASSERT_EQ(SQLFetch(c.hstmt), SQL_SUCCESS);
    std::wstring got;
    SQLRETURN rc = SQL_SUCCESS;
    for (size_t i = 0;; ++i) {
      if (i == 40) {
        ADD_FAILURE() << "the pieces get nowhere";
        break;
      }
      std::vector<SQLWCHAR> buf(size_t(t.units[std::min(i, t.units.size() - 1)]), L'#');
      SQLLEN ind = 0;
      rc = SQLGetData(c.hstmt, 1, SQL_C_WCHAR, buf.data(), SQLLEN(buf.size() * sizeof(SQLWCHAR)), &ind);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) {
        ADD_FAILURE() << rc << " " << c.state();
        break;
      }
      got += buf.data();
      if (rc == SQL_SUCCESS) {
        EXPECT_EQ(ind, SQLLEN(wcslen(buf.data()) * sizeof(SQLWCHAR)));
      }
    }
    EXPECT_EQ(got, t.expected);
  }
}

// Bytes carried for a wide piece never begin a piece of another C type or a
// later wide piece after one.
TEST(GetDataPieces, ACarryEndsWhenTheCTypeChanges) {
  Connected c(TESTDRV3_PATH, 3);
  c.open_result("columns v:VARCHAR(40)\nrow a\xe2\x82\xac" "bcdef");
  ASSERT_EQ(SQLFetch(c.hstmt), SQL_SUCCESS);
  SQLWCHAR wide[8];
  SQLLEN ind = 0;
  ASSERT_EQ(SQLGetData(c.hstmt, 1, SQL_C_WCHAR, wide, 3 * sizeof(SQLWCHAR), &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(wide, L"a");
  char narrow[3];
  ASSERT_EQ(SQLGetData(c.hstmt, 1, SQL_C_CHAR, narrow, sizeof narrow, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(narrow, "\x82\xac");
  ASSERT_EQ(SQLGetData(c.hstmt, 1, SQL_C_WCHAR, wide, sizeof wide, &ind), SQL_SUCCESS);
  EXPECT_STREQ(wide, L"bcdef");
}

}  // namespace
