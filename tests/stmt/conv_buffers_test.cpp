// Conversion slots and the widening of wide-bound columns, on a bare
// statement record: no driver is involved.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "inst/text_conv.h"
#include "stmt/statement.h"

namespace {

// Exercises the text conversions directly on a zeroed statement_rec, with the test playing the
// driver by writing 8-bit text and indicators into bound buffers. Conversion slots hold converted
// copies of arguments and are reused until freed. Wide bindings record where fetched text lies,
// and _veltodm_ConvBindData goes through them and widens each fetched row in place. Both hang off
// the one record, and both depend on the locale: SetUp picks UTF-8, and tests that need another
// locale switch it themselves. Wide characters take 4 bytes here, which the sizes and indicators
// below rely on.
struct BareStatement : testing::Test {
  void SetUp() override {
    ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
    // Zeroed memory stands for a statement with no slots, no bindings, no bind offset and
    // column-wise binding.
    stmt = static_cast<statement_rec*>(calloc(1, sizeof(statement_rec)));
    stmt->rowset_size = 1;
    // -1 means that no count of fetched rows is known, and the widening then goes by rowset_size.
    // Tests that set rowset_size alone rely on this.
    stmt->fetched_rows = -1;
  }
  void TearDown() override {
    // Slots and bindings are reached through the record, so they have to be released before it is.
    _veltodm_FreeStmtVars(stmt);
    _veltodm_RemoveBind(stmt);
    free(stmt);
    setlocale(LC_ALL, "C");
  }
  void bind(SQLUSMALLINT column, void* data, SQLLEN length, SQLLEN* indicator) {
    // b is gone when this helper returns, yet the tests walk the list afterwards, so the list has
    // to keep a copy of its own.
    wide_binding b{nullptr, column, SQL_C_WCHAR, data, length, indicator};
    ASSERT_EQ(_veltodm_BindColumn(stmt, &b), 0);
  }
  statement_rec* stmt = nullptr;
};

TEST_F(BareStatement, NarrowToWideSlotIsSizedByBytesAndReused) {
  SQLWCHAR* first = _veltodm_conv_var_A2W(stmt, 0, "abc", SQL_NTS);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, L"abc");
  // Three characters and a terminator at 4 bytes each make 16. "ab" then needs only 12, so the
  // slot hands back the same buffer.
  EXPECT_EQ(stmt->conv_vars[0].size, 16);
  EXPECT_EQ(stmt->conv_vars_used, 1);
  EXPECT_EQ(_veltodm_conv_var_A2W(stmt, 0, "ab", SQL_NTS), first);
  _veltodm_FreeStmtVars(stmt);
  EXPECT_EQ(stmt->conv_vars_used, 0);
  EXPECT_EQ(stmt->conv_vars[0].buffer, nullptr);
}

TEST_F(BareStatement, ExplicitLengthReadsNoFurtherThanItSays) {
  // The text sits at the very end of its allocation, without a terminator.
  std::unique_ptr<char[]> text(new char[4]);
  memcpy(text.get(), "SELE", 4);
  // Reading a fifth byte to look for a terminator would run off the end of the allocation.
  SQLWCHAR* out = _veltodm_conv_var_A2W(stmt, 1, text.get(), 4);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, L"SELE");
}

// An accented letter is one wide character but two bytes of UTF-8, so a buffer sized by characters
// would lose the end: "café" is 4 characters and 5 bytes.
TEST_F(BareStatement, WideStatementTextReachesAnEightBitDriverWhole) {
  const wchar_t* texts[] = {L"caf\u00e9", L"UPDATE t SET a='\u00e9' WHERE id=12", L"", L"\u00e9\u00e9\u00e9\u00e9"};
  for (const wchar_t* t : texts) {
    char* out = _veltodm_conv_var_W2A(stmt, 0, t, SQL_NTS);
    ASSERT_NE(out, nullptr);
    // Room for the longest encoding of every character, so that the reference text cannot be cut
    // itself.
    std::vector<char> expected(wcslen(t) * MB_CUR_MAX + 1);
    wcstombs(expected.data(), t, expected.size());
    EXPECT_STREQ(out, expected.data());
  }
  // A count of characters, not of bytes.
  EXPECT_STREQ(_veltodm_conv_var_W2A(stmt, 0, L"\u00e9t\u00e9 2024", 3), "\xc3\xa9t\xc3\xa9");
}

// Text cut at the character that cannot be converted would leave a DELETE without its WHERE clause
// and so empty the table. The conversion has to fail as a whole and leave no buffer behind.
TEST_F(BareStatement, TextTheLocaleCannotHoldIsRefusedNotCut) {
  setlocale(LC_ALL, "C");
  EXPECT_EQ(_veltodm_conv_var_W2A(stmt, 0, L"DELETE FROM t -- \u1e9e\n WHERE id=5", SQL_NTS), nullptr);
  EXPECT_EQ(stmt->conv_vars[0].buffer, nullptr);
  setlocale(LC_ALL, "C.UTF-8");
  // The byte 0xff occurs nowhere in valid UTF-8, so the other direction has to refuse as well.
  EXPECT_EQ(_veltodm_conv_var_A2W(stmt, 0, "bad \xff byte", SQL_NTS), nullptr);
}

TEST_F(BareStatement, SizesThatDoNotFitAreRefusedBeforeAnyRead) {
  // 600,000,000 characters at 4 bytes are 2,400,000,000 bytes, more than a signed 32-bit size can
  // hold. The text is really two bytes long, so the refusal must come before the length is trusted
  // for reading.
  EXPECT_EQ(_veltodm_conv_var_A2W(stmt, 0, "x", 600000000), nullptr);
  EXPECT_EQ(stmt->conv_vars[0].buffer, nullptr);
}

TEST_F(BareStatement, SlotsOutOfRangeAndNullText) {
  EXPECT_EQ(_veltodm_conv_var_A2W(stmt, 8, "x", SQL_NTS), nullptr);
  EXPECT_EQ(_veltodm_alloc_var(stmt, 8, 10), nullptr);
  EXPECT_EQ(stmt->conv_vars_used, 0);
  ASSERT_NE(_veltodm_conv_var_A2W(stmt, 2, "x", SQL_NTS), nullptr);
  // Null text gives no result and also empties the slot, so the earlier "x" cannot be mistaken for
  // this call's conversion.
  EXPECT_EQ(_veltodm_conv_var_A2W(stmt, 2, nullptr, SQL_NTS), nullptr);
  EXPECT_EQ(stmt->conv_vars[2].buffer, nullptr);
  EXPECT_EQ(_veltodm_alloc_var(stmt, 3, 0), nullptr);
  EXPECT_EQ(_veltodm_alloc_var(stmt, 3, -5), nullptr);
}

TEST_F(BareStatement, WideBindingsKeepOneNodePerColumnInFirstBoundOrder) {
  char a[8], b[8], c[8];
  bind(3, a, 8, nullptr);
  bind(1, b, 8, nullptr);
  bind(2, c, 8, nullptr);
  bind(3, c, 16, nullptr);
  std::vector<std::pair<int, void*>> seen;
  for (wide_binding* n = stmt->wide_bindings; n != nullptr; n = n->next) seen.push_back({n->column, n->data});
  // Column 3 was bound first and bound again last: it keeps its place at the head and takes the
  // new address.
  EXPECT_EQ(seen, (std::vector<std::pair<int, void*>>{{3, c}, {1, b}, {2, c}}));
  wide_binding gone{nullptr, 1, SQL_C_WCHAR, nullptr, 0, nullptr};
  EXPECT_EQ(_veltodm_UnBindColumn(stmt, &gone), 0);
  // Unbinding a column that has no node is not an error. The neighbours stay linked, so column 2
  // now follows column 3.
  EXPECT_EQ(_veltodm_UnBindColumn(stmt, &gone), 0);
  EXPECT_EQ(stmt->wide_bindings->next->column, 2);
}

TEST_F(BareStatement, ColumnWiseRowsAreWidenedWithMeasuredLengths) {
  constexpr SQLLEN width = 40;
  std::vector<char> data(3 * width, 'x');
  SQLLEN ind[3];
  strcpy(&data[0], "abc");
  ind[0] = 3;
  strcpy(&data[width], "");  // the NULL row keeps whatever the buffer held
  data[width] = 'q';
  ind[1] = SQL_NULL_DATA;
  strcpy(&data[2 * width], "\xc3\xa9t\xc3\xa9");  // 5 bytes, 3 characters
  ind[2] = 5;
  bind(1, data.data(), width, ind);
  // fetched_rows is still -1, so all three rows are converted, 40 bytes apart.
  stmt->rowset_size = 3;
  EXPECT_FALSE(_veltodm_ConvBindData(stmt));
  EXPECT_STREQ(reinterpret_cast<SQLWCHAR*>(&data[0]), L"abc");
  // The driver's 3 bytes become 3 characters of 4 bytes. The last row gives 12 as well, although
  // its text was 5 bytes long, because the length is measured after conversion.
  EXPECT_EQ(ind[0], 12);
  EXPECT_EQ(data[width], 'q');
  EXPECT_EQ(ind[1], SQL_NULL_DATA);
  EXPECT_STREQ(reinterpret_cast<SQLWCHAR*>(&data[2 * width]), L"\u00e9t\u00e9");
  EXPECT_EQ(ind[2], 12);
}

TEST_F(BareStatement, RowWiseBindingStepsByTheRowSize) {
  struct row {
    char text[48];
    SQLLEN ind;
    char pad[8];
  };
  // The 64 bytes are the step: the second row's text starts at 64 and its indicator at 64 + 48.
  static_assert(sizeof(row) == 64);
  row rows[2] = {};
  strcpy(rows[0].text, "one");
  rows[0].ind = 3;
  strcpy(rows[1].text, "two!");
  rows[1].ind = 4;
  bind(1, rows[0].text, sizeof rows[0].text, &rows[0].ind);
  stmt->bind_type = sizeof(row);
  stmt->rowset_size = 2;
  _veltodm_ConvBindData(stmt);
  EXPECT_STREQ(reinterpret_cast<SQLWCHAR*>(rows[1].text), L"two!");
  EXPECT_EQ(rows[1].ind, 16);
  EXPECT_STREQ(reinterpret_cast<SQLWCHAR*>(rows[0].text), L"one");
}

TEST_F(BareStatement, OnlyFetchedRowsAreTouchedAndNeverPastTheirBuffers) {
  constexpr SQLLEN width = 16;
  // Exact-size heap buffer: any read or write past it shows under the sanitizer.
  std::unique_ptr<char[]> data(new char[3 * width]);
  memset(data.get(), 'g', 3 * width);  // unterminated garbage everywhere
  strcpy(data.get(), "hi");
  // 77 is a mark for the rows whose indicators must not be written.
  SQLLEN ind[3] = {2, 77, 77};
  bind(1, data.get(), width, ind);
  stmt->rowset_size = 3;
  stmt->fetched_rows = 3;
  // Row 1 is left out by its status alone, since fetched_rows counts all three. Row 2 claims
  // success, but its 16 bytes hold no terminator, so it is left as found.
  const SQLUSMALLINT status[3] = {SQL_ROW_SUCCESS, SQL_ROW_NOROW, SQL_ROW_SUCCESS};
  stmt->fetched_status = status;
  EXPECT_FALSE(_veltodm_ConvBindData(stmt));
  EXPECT_STREQ(reinterpret_cast<SQLWCHAR*>(data.get()), L"hi");
  EXPECT_EQ(ind[0], 8);
  EXPECT_EQ(ind[1], 77);  // not fetched
  EXPECT_EQ(ind[2], 77);  // unterminated: not the driver's writing
  EXPECT_EQ(data[2 * width], 'g');
}

TEST_F(BareStatement, ValueTooLongForItsWideBufferIsCutWithItsFullLengthKept) {
  std::unique_ptr<char[]> data(new char[16]);
  strcpy(data.get(), "abcdefgh");
  SQLLEN ind = 8;
  // 16 bytes hold three wide characters and a terminator. The result is true for the cut, and the
  // indicator gets the full 8 * 4 = 32, so the application can tell how much it missed.
  EXPECT_TRUE(_veltodm_bindConv_A2W(data.get(), &ind, 16));
  EXPECT_STREQ(reinterpret_cast<SQLWCHAR*>(data.get()), L"abc");
  EXPECT_EQ(ind, 32);
  // Without an indicator the value is widened and no length written.
  strcpy(data.get(), "ab");
  EXPECT_FALSE(_veltodm_bindConv_A2W(data.get(), nullptr, 16));
  EXPECT_STREQ(reinterpret_cast<SQLWCHAR*>(data.get()), L"ab");
}

TEST_F(BareStatement, BindOffsetMovesEveryAddress) {
  char data[64] = {};
  SQLLEN ind[8] = {};
  strcpy(data + 32, "xy");
  ind[4] = 2;
  bind(1, data, 32, ind);
  // The offset is in bytes for data and indicator alike: 32 bytes into an array of 8-byte
  // indicators is ind[4].
  SQLLEN offset = 32;
  stmt->row_bind_offset_ptr = &offset;
  stmt->bind_type = 0;
  stmt->fetched_rows = 1;
  _veltodm_ConvBindData(stmt);
  EXPECT_STREQ(reinterpret_cast<SQLWCHAR*>(data + 32), L"xy");
  EXPECT_EQ(ind[4], 8);  // the indicator moves by the same 32 bytes
}

}  // namespace

namespace {

// Widening a fetched value gives what converting it through the allocating
// conversion and copying what fits gives, for text of every length around
// the eight-byte steps, ASCII or not, in buffers of every size around them.
TEST_F(BareStatement, WideningInPlaceMatchesTheAllocatingConversion) {
  const std::string pieces[] = {"a", "Z", "~", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", " "};
  // A fixed seed repeats the same trials on every run, so a failure can be reproduced.
  unsigned seed = 7;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (const char* locale : {"C.UTF-8", "C"}) {
    ASSERT_NE(setlocale(LC_ALL, locale), nullptr);
    for (int trial = 0; trial < 400; ++trial) {
      std::string text;
      // The C locale gets ASCII only, because the reference conversion has to succeed there. Under
      // UTF-8 every second trial is ASCII.
      const bool ascii = trial % 2 == 0 || std::string(locale) == "C";
      const size_t length = next() % 70;
      while (text.size() < length) text += ascii ? pieces[next() % 3] : pieces[next() % 7];
      // Gives 4 to 163 bytes, often not a multiple of 4, so that odd bytes at the end are covered
      // too.
      const size_t buffer_length = 4 * (1 + next() % 40) + next() % 4;
      SCOPED_TRACE(testing::Message() << locale << " \"" << text << "\" in " << buffer_length);
      if (text.size() >= buffer_length) continue;  // a driver writes no more than fits
      std::unique_ptr<char[]> data(new char[buffer_length]);
      memset(data.get(), '#', buffer_length);
      memcpy(data.get(), text.c_str(), text.size() + 1);
      SQLLEN ind = SQLLEN(text.size());

      SQLWCHAR* whole = dm_SQL_A2W(reinterpret_cast<const SQLCHAR*>(text.c_str()), SQLLEN(text.size()));
      ASSERT_NE(whole, nullptr);
      const std::wstring expected_whole(whole);
      free(whole);
      // Whole wide characters less the terminator: 18 bytes give 18 / 4 - 1 = 3, and 4 to 7 bytes
      // give 0, leaving room for the terminator alone.
      const size_t room = buffer_length / sizeof(SQLWCHAR) - 1;
      const std::wstring expected = expected_whole.substr(0, room);

      const bool cut = _veltodm_bindConv_A2W(data.get(), &ind, SQLLEN(buffer_length));
      EXPECT_EQ(cut, expected_whole.size() > room);
      EXPECT_EQ(std::wstring(reinterpret_cast<SQLWCHAR*>(data.get())), expected);
      // The indicator is checked against the uncut text, whether or not the buffer could hold it.
      EXPECT_EQ(ind, SQLLEN(expected_whole.size() * sizeof(SQLWCHAR)));
    }
  }
}

}  // namespace
