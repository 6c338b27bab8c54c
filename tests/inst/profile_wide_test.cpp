// The W profile functions: UTF-8 on disk, lengths in characters.
#include <cwchar>

#include "installer_fixture.h"

namespace {

const wchar_t* const mixed = L"\u00e9\u20ac\U0001F600";  // 2, 3 and 4 bytes in UTF-8
const char* const mixed_utf8 = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST_F(InstallerTest, WideValuesAreStoredAsUtf8AndCountedInCharacters) {
  EXPECT_TRUE(SQLWritePrivateProfileStringW(L"s", L"k", mixed, L"odbc.ini"));
  EXPECT_EQ(sandbox.read("odbc.ini"), std::string("[s]\nk = ") + mixed_utf8 + "\n");

  wchar_t buffer[8];
  EXPECT_EQ(SQLGetPrivateProfileStringW(L"s", L"k", L"", buffer, 8, L"odbc.ini"), 3);
  EXPECT_STREQ(buffer, mixed);
  // Cut to the buffer; the count stays the value's full length.
  EXPECT_EQ(SQLGetPrivateProfileStringW(L"s", L"k", L"", buffer, 3, L"odbc.ini"), 3);
  EXPECT_STREQ(buffer, L"\u00e9\u20ac");
  EXPECT_EQ(SQLGetPrivateProfileStringW(L"s", L"missing", L"dflt", buffer, 8, nullptr), 4);
  EXPECT_STREQ(buffer, L"dflt");
  EXPECT_TRUE(at_rest());
}

TEST_F(InstallerTest, WideReadWithoutBufferIsRefused) {
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  EXPECT_EQ(SQLGetPrivateProfileStringW(L"s", L"k", L"", nullptr, 4, nullptr), 0);
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_BUFF_LEN});
  EXPECT_TRUE(at_rest());
}

class WideList : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    sandbox.write("odbc.ini", "[\xC3\xA9]\n[BC]\n");  // sections "é" and "BC"
  }
  std::wstring read(int size, int* result) {
    std::wstring buffer(static_cast<size_t>(size) + 4, L'#');
    *result = SQLGetPrivateProfileStringW(nullptr, nullptr, L"", buffer.data(), size, nullptr);
    return buffer;
  }
};

// The count follows the 8-bit rule in characters: each name and its terminator,
// not the list's final terminator.
TEST_F(WideList, CountsNamesAndTheirTerminatorsInCharacters) {
  int result = 0;
  EXPECT_EQ(read(10, &result).substr(0, 6), std::wstring(L"\u00e9\0BC\0\0", 6));
  EXPECT_EQ(result, 5);
}

TEST_F(WideList, ExactFitKeepsTheFinalTerminator) {
  int result = 0;
  EXPECT_EQ(read(6, &result), std::wstring(L"\u00e9\0BC\0\0####", 10));
  EXPECT_EQ(result, 5);
}

TEST_F(WideList, OneShortCutsTheLastNameInside) {
  int result = 0;
  EXPECT_EQ(read(5, &result), std::wstring(L"\u00e9\0B\0\0####", 9));
  EXPECT_EQ(result, 4);
}

TEST_F(InstallerTest, WideListLongerThanSixteenBitsComesBackWhole) {
  std::string text;
  const int sections = 3000;
  for (int i = 0; i < sections; ++i) text += "[section" + std::to_string(10000 + i) + "]\n";
  sandbox.write("odbc.ini", text);
  const int name_length = 13;  // "section" and five digits, then the terminator
  std::wstring buffer(sections * name_length + 1, L'#');
  EXPECT_EQ(SQLGetPrivateProfileStringW(nullptr, nullptr, L"", buffer.data(), static_cast<int>(buffer.size()), nullptr),
            sections * name_length);
  EXPECT_STREQ(buffer.c_str() + (sections - 1) * name_length, L"section12999");
  EXPECT_EQ(buffer.back(), L'\0');
}

// The count is the value's full length in characters, also beyond what a
// 16-bit count holds.
TEST_F(InstallerTest, WideValueLongerThanSixteenBitsIsCountedWhole) {
  sandbox.write("odbc.ini", "[s]\nk = " + std::string(40000, 'v') + "\n");
  std::wstring buffer(40001, L'#');
  EXPECT_EQ(SQLGetPrivateProfileStringW(L"s", L"k", L"", buffer.data(), 40001, L"odbc.ini"), 40000);
  EXPECT_EQ(buffer.c_str(), std::wstring(40000, L'v'));
}

// Text cut to the wide buffer is flagged as the 8-bit read flags a full
// buffer; text that fits is not.
TEST_F(InstallerTest, WideTextCutToTheBufferIsFlagged) {
  sandbox.write("odbc.ini", "[s]\nk = abcdef\n[BC]\n");
  wchar_t buffer[8];
  EXPECT_EQ(SQLGetPrivateProfileStringW(L"s", L"k", L"", buffer, 4, L"odbc.ini"), 6);
  EXPECT_STREQ(buffer, L"abc");
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_BUFF_LEN});
  EXPECT_EQ(SQLGetPrivateProfileStringW(L"s", L"k", L"", buffer, 8, L"odbc.ini"), 6);
  EXPECT_TRUE(errors().empty());

  SQLGetPrivateProfileStringW(nullptr, nullptr, L"", buffer, 5, L"odbc.ini");  // "s", then "BC" cut
  EXPECT_EQ(std::wstring(buffer, 4), std::wstring(L"s\0B\0", 4));
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_BUFF_LEN});
  EXPECT_EQ(SQLGetPrivateProfileStringW(nullptr, nullptr, L"", buffer, 8, L"odbc.ini"), 5);
  EXPECT_TRUE(errors().empty());
}

// A value the UTF-8 buffer already cut was flagged by the 8-bit read; the wide
// cut of it adds no second error.
TEST_F(InstallerTest, WideCutOfAFullUtf8BufferIsFlaggedOnce) {
  sandbox.write("odbc.ini", "[s]\nk = " + std::string(20, 'v') + "\n");
  wchar_t buffer[4];
  EXPECT_EQ(SQLGetPrivateProfileStringW(L"s", L"k", L"", buffer, 4, L"odbc.ini"), 15);
  EXPECT_STREQ(buffer, L"vvv");
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_BUFF_LEN});
}

TEST_F(InstallerTest, WideKeywordValue) {
  sandbox.write("odbc.ini", "[s]\nk = value\n");
  wchar_t buffer[16];
  int length = -1;
  EXPECT_TRUE(SQLGetKeywordValueW(L"s", L"k", buffer, 16, &length));
  EXPECT_EQ(length, 5);
  EXPECT_STREQ(buffer, L"value");
  EXPECT_FALSE(SQLGetKeywordValueW(L"s", L"missing", buffer, 16, &length));
  EXPECT_EQ(length, 0);
}

}  // namespace
