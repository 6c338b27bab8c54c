// Data source names: forbidden characters and lengths.
#include "installer_fixture.h"

namespace {

using installer_test::PrintTo;

// The last entry is one escaped backslash, so the set holds 14 characters.
const std::string forbidden = "[]{}(),;?*=!@\\";

TEST_F(InstallerTest, EveryForbiddenCharacterMakesANameInvalid) {
  for (char c : forbidden) {
    // The character sits between valid letters, so it alone can make the name fail.
    const std::string name = std::string("sa") + c + "les";
    const std::wstring wide(name.begin(), name.end());
    EXPECT_FALSE(ValidDSN(name.c_str())) << name;
    EXPECT_FALSE(ValidDSNW(wide.c_str())) << name;
    EXPECT_FALSE(SQLValidDSN(name.c_str())) << name;
    // A forbidden character yields FALSE without a posted error, unlike a bad length.
    EXPECT_TRUE(errors().empty()) << name;
    EXPECT_FALSE(SQLValidDSNW(wide.c_str())) << name;
    EXPECT_TRUE(errors().empty()) << name;
  }
}

struct name_case {
  const char* name;
  std::string dsn;
  bool valid;
  std::vector<int> errors;
};

// The limit is 31 characters: 31 pass, while 32 or none fail with ODBC_ERROR_GENERAL_ERR.
const name_case name_cases[] = {
    {"Plain", "sales", true, {}},
    {"ThirtyOneCharacters", std::string(31, 'n'), true, {}},
    {"ThirtyTwoCharacters", std::string(32, 'n'), false, {ODBC_ERROR_GENERAL_ERR}},
    {"Empty", "", false, {ODBC_ERROR_GENERAL_ERR}},
    {"Semicolon", "sales;x", false, {}},
};

class ValidName : public InstallerTest, public ::testing::WithParamInterface<name_case> {};

TEST_P(ValidName, ByBothForms) {
  const name_case& c = GetParam();
  EXPECT_EQ(SQLValidDSN(c.dsn.c_str()), c.valid ? TRUE : FALSE);
  EXPECT_EQ(errors(), c.errors);
  // Widening byte by byte is correct only while the table's names stay ASCII.
  const std::wstring wide(c.dsn.begin(), c.dsn.end());
  EXPECT_EQ(SQLValidDSNW(wide.c_str()), c.valid ? TRUE : FALSE);
  // Expecting the same list again, not a doubled one, shows that the first call's error is not
  // carried over.
  EXPECT_EQ(errors(), c.errors);
}

INSTANTIATE_TEST_SUITE_P(Names, ValidName, ::testing::ValuesIn(name_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ValidDSN looks only at characters, so an empty name passes; SQLValidDSN rejects null with the
// general error.
TEST_F(InstallerTest, EmptyNameHasNoForbiddenCharacter) {
  EXPECT_TRUE(ValidDSN(""));
  EXPECT_TRUE(ValidDSNW(L""));
  EXPECT_FALSE(SQLValidDSN(nullptr));
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_GENERAL_ERR});
}

// The wide form measures characters: 31 two-byte characters are 62 bytes.
TEST_F(InstallerTest, WideNameLengthIsInCharacters) {
  // U+00E9 takes two bytes in UTF-8, and the narrow form counts bytes, so the same name exceeds
  // its limit there.
  std::string utf8;
  for (int i = 0; i < 31; ++i) utf8 += "\xC3\xA9";
  EXPECT_TRUE(SQLValidDSNW(std::wstring(31, L'\u00e9').c_str()));
  EXPECT_FALSE(SQLValidDSN(utf8.c_str()));
}

}  // namespace
