// Reading profile strings: scopes chosen by the mode, defaults, lists and buffers.
#include <cstring>
#include <map>
#include <optional>

#include "installer_fixture.h"

namespace {

using installer_test::PrintTo;

// Reads profile strings and checks the returned length, the buffer and the error stack, and in
// many cases that the mode is back at rest. Table rows set up the user and system files, then
// state the answer that shows which scope was used. Further tests cover refused calls, values and
// lists that just fit or do not, and the keyword read. A mode set beforehand holds for a single
// read, so a test sets it again right before the call that needs it.
constexpr int no_mode = -1;  // read without setting a mode first

struct read_case {
  const char* name;
  int mode;
  // Files not named in a row stay as the fixture wrote them, present and empty.
  std::map<std::string, std::optional<std::string>> files;  // nullopt: the file is absent
  const char* section;
  const char* key;
  const char* dflt;
  const char* file;  // "missing.ini" names a path below the sandbox
  // Length of the text without its terminator, so a blank returned as it is gives 1.
  int result;
  const char* text;
  std::vector<int> errors;
};

// The two texts share section and key, so the value alone tells which file answered.
const std::string user_k = "[s]\nk = user\n";
const std::string sys_k = "[s]\nk = sys\n";

// With both scopes, an empty answer from the user file sends the read on to the system file. A
// default counts as an answer: dflt ends the search with length 4 although sys is there. A default
// of one blank comes back empty when the file could be read, but unchanged, with length 1, when
// the path could not.
const read_case read_cases[] = {
    {"UserValueWins", ODBC_BOTH_DSN, {{"odbc.ini", user_k}, {"sys-odbc.ini", sys_k}}, "s", "k", "", nullptr, 4, "user", {}},
    {"EmptyUserAnswerFallsBackToSystem", ODBC_BOTH_DSN, {{"odbc.ini", "[s]\n"}, {"sys-odbc.ini", sys_k}}, "s", "k", "",
     nullptr, 3, "sys", {}},
    {"NonEmptyDefaultStopsTheFallback", ODBC_BOTH_DSN, {{"odbc.ini", "[s]\n"}, {"sys-odbc.ini", sys_k}}, "s", "k",
     "dflt", nullptr, 4, "dflt", {}},
    {"NoUserFileFallsBackToSystem", no_mode, {{"odbc.ini", std::nullopt}, {"sys-odbc.ini", sys_k}}, "s", "k", "",
     nullptr, 3, "sys", {}},
    {"UserScopeNeverReadsSystem", ODBC_USER_DSN, {{"odbc.ini", "[s]\n"}, {"sys-odbc.ini", sys_k}}, "s", "k", "",
     nullptr, 0, "", {}},
    {"UserScopeWithoutUserFile", ODBC_USER_DSN, {{"odbc.ini", std::nullopt}, {"sys-odbc.ini", sys_k}}, "s", "k", "",
     nullptr, 0, "", {}},
    {"SystemScopeOnly", ODBC_SYSTEM_DSN, {{"odbc.ini", user_k}, {"sys-odbc.ini", sys_k}}, "s", "k", "", nullptr, 3,
     "sys", {}},
    {"MissingKeyGivesDefault", no_mode, {{"odbc.ini", "[s]\n"}}, "s", "k", "dflt", nullptr, 4, "dflt", {}},
    {"BlankDefaultIsEmpty", no_mode, {{"odbc.ini", "[s]\n"}}, "s", "k", " ", nullptr, 0, "", {}},
    {"LogicalNameFallsBackToSystem", no_mode, {{"odbc.ini", std::nullopt}, {"sys-odbc.ini", sys_k}}, "s", "k", "",
     "odbc.ini", 3, "sys", {}},
    // The user scope's answer is the default even without a user file, so the system file is not read.
    {"DefaultWithoutUserFileStopsTheFallback", no_mode, {{"odbc.ini", std::nullopt}, {"sys-odbc.ini", sys_k}}, "s",
     "k", "dflt", "odbc.ini", 4, "dflt", {ODBC_ERROR_INVALID_PATH}},
    {"UserDriverFileFallsBackToSystem", ODBC_USER_DSN, {{"odbcinst.ini", std::nullopt}, {"sys-odbcinst.ini", sys_k}},
     "s", "k", "", "odbcinst.ini", 3, "sys", {}},
    {"UnreadablePathGivesDefaultRaw", no_mode, {}, "s", "k", " ", "missing.ini", 1, " ", {ODBC_ERROR_INVALID_PATH}},
    {"UnreadablePathInBothScopes", no_mode, {}, "s", "k", "", "missing.ini", 0, "", {ODBC_ERROR_INVALID_PATH}},
};

class ProfileRead : public InstallerTest, public ::testing::WithParamInterface<read_case> {};

TEST_P(ProfileRead, Answers) {
  const read_case& c = GetParam();
  for (const auto& [file, text] : c.files) {
    if (text) sandbox.write(file, *text);
    else std::filesystem::remove(sandbox.path(file));
  }
  if (c.mode != no_mode) SQLSetConfigMode(static_cast<UWORD>(c.mode));
  // Only missing.ini becomes a full path in the sandbox. Other names, and null, must reach the
  // call as they are, which the empty string signals below.
  const std::string file = c.file && std::strcmp(c.file, "missing.ini") == 0 ? sandbox.path(c.file) : "";
  char buffer[64];
  // Filled so that leftover bytes cannot pass for the expected text.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(SQLGetPrivateProfileString(c.section, c.key, c.dflt, buffer, sizeof buffer,
                                       file.empty() ? c.file : file.c_str()),
            c.result);
  EXPECT_STREQ(buffer, c.text);
  EXPECT_EQ(errors(), c.errors);
  EXPECT_TRUE(at_rest());
}

INSTANTIATE_TEST_SUITE_P(Scopes, ProfileRead, ::testing::ValuesIn(read_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallerTest, ModeLastsForOneRead) {
  sandbox.write("odbc.ini", user_k);
  sandbox.write("sys-odbc.ini", sys_k);
  char buffer[16];
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  SQLGetPrivateProfileString("s", "k", "", buffer, sizeof buffer, "odbc.ini");
  EXPECT_STREQ(buffer, "sys");
  // No mode is set here: the read before put it back to both scopes, where the user file answers
  // first.
  SQLGetPrivateProfileString("s", "k", "", buffer, sizeof buffer, "odbc.ini");
  EXPECT_STREQ(buffer, "user");
}

// Every refused call still terminates a usable buffer and puts the mode back.
TEST_F(InstallerTest, RefusedReadsTerminateAndResetTheMode) {
  // Seven letters and the terminator fill all eight bytes, so an empty string afterwards shows
  // that the call wrote to the buffer.
  char buffer[8] = "garbage";
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  EXPECT_EQ(SQLGetPrivateProfileString("s", "k", nullptr, buffer, sizeof buffer, nullptr), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_GENERAL_ERR});
  EXPECT_TRUE(at_rest());

  SQLSetConfigMode(ODBC_USER_DSN);
  EXPECT_EQ(SQLGetPrivateProfileString("s", "k", "", nullptr, 8, nullptr), 0);
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_BUFF_LEN});
  EXPECT_TRUE(at_rest());
  EXPECT_EQ(SQLGetPrivateProfileString("s", "k", "", buffer, 0, nullptr), 0);
  // One code, although the call before failed too: the stack is cleared at the start of each call.
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_BUFF_LEN});

  std::strcpy(buffer, "garbage");
  // Stored directly, because SQLSetConfigMode accepts only its three modes. The read must refuse
  // the unknown one and still put the mode back.
  configMode = 7;
  EXPECT_EQ(SQLGetPrivateProfileString("s", "k", "", buffer, sizeof buffer, nullptr), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_GENERAL_ERR});
  EXPECT_TRUE(at_rest());
}

// The core function does not clear the stack as the SQL entry points do, so two refused calls
// leave two codes. With a size of 0 even one byte would be past the end, so x must survive.
TEST_F(InstallerTest, CoreChecksItsBuffer) {
  EXPECT_EQ(GetPrivateProfileString("s", "k", "", nullptr, 10, "odbc.ini"), 0);
  char one = 'x';
  EXPECT_EQ(GetPrivateProfileString("s", "k", "", &one, 0, "odbc.ini"), 0);
  EXPECT_EQ(one, 'x');
  EXPECT_EQ(errors(), (std::vector<int>{ODBC_ERROR_INVALID_BUFF_LEN, ODBC_ERROR_INVALID_BUFF_LEN}));
}

// A result of size - 1 is flagged whether the value was cut or just fits: abcde in 6 bytes is
// whole with length 5, in 5 bytes it is abcd with length 4. One spare byte, at size 7, leaves the
// stack empty.
TEST_F(InstallerTest, ValueFillingTheBufferIsWholeAndFlagged) {
  sandbox.write("odbc.ini", "[s]\nk = abcde\n");
  char buffer[8];
  EXPECT_EQ(SQLGetPrivateProfileString("s", "k", "", buffer, 6, nullptr), 5);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_BUFF_LEN});
  EXPECT_EQ(SQLGetPrivateProfileString("s", "k", "", buffer, 5, nullptr), 4);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_BUFF_LEN});
  EXPECT_EQ(SQLGetPrivateProfileString("s", "k", "", buffer, 7, nullptr), 5);
  EXPECT_TRUE(errors().empty());
}

// The rows ask for different lists, but the file from SetUp gives its sections and the keys of A
// the same names, so one expected text serves every row.
struct list_case {
  const char* name;
  const char* section;  // NULL or "" lists sections, else that section's keys
  const char* key;
};

class ProfileList : public InstallerTest, public ::testing::WithParamInterface<list_case> {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    // Sections A and BC, and keys A and BC in section A.
    sandbox.write("odbc.ini", "[A]\nA = 1\nBC = 2\n[BC]\n");
  }
  // Reads into a buffer of `size` bytes followed by guard bytes.
  std::string read(int size, int* result) {
    // The extra bytes lie past the size given to the call, so a write beyond the end would change
    // a #.
    std::string buffer(static_cast<size_t>(size) + 4, '#');
    *result = SQLGetPrivateProfileString(GetParam().section, GetParam().key, "", buffer.data(), size, nullptr);
    return buffer;
  }
};

TEST_P(ProfileList, NamesEachTerminatedThenTheList) {
  int result = 0;
  // A\0BC\0 takes five bytes and the list's own terminator a sixth; the result leaves out that
  // last one.
  EXPECT_EQ(read(10, &result).substr(0, 6), std::string("A\0BC\0\0", 6));
  EXPECT_EQ(result, 5);
  EXPECT_TRUE(errors().empty());
}

// The whole list needs 6 bytes, so nothing is lost here, yet a result of size - 1 is flagged as it
// is for a single value.
TEST_P(ProfileList, ExactFitKeepsTheFinalTerminatorAndIsFlagged) {
  int result = 0;
  EXPECT_EQ(read(6, &result), std::string("A\0BC\0\0####", 10));
  EXPECT_EQ(result, 5);
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_BUFF_LEN});
}

TEST_P(ProfileList, OneShortStaysInsideAndTerminatedAndIsFlagged) {
  int result = 0;
  const std::string buffer = read(5, &result);
  EXPECT_EQ(buffer.substr(5), "####");
  EXPECT_EQ(buffer[4], '\0');
  EXPECT_EQ(buffer.substr(0, 2), std::string("A\0", 2));
  // Only a lower bound is checked: 4 is size - 1, the length that tells the caller the buffer was
  // full.
  EXPECT_GE(result, 4);
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_BUFF_LEN});
}

// A null or empty key lists the keys of section A. Without a section the key has no effect, even
// when one is given as in SectionsNull.
const list_case list_cases[] = {
    {"SectionsNull", nullptr, "ignored"},
    {"SectionsEmpty", "", nullptr},
    {"KeysNull", "A", nullptr},
    {"KeysEmpty", "A", ""},
};
INSTANTIATE_TEST_SUITE_P(Lists, ProfileList, ::testing::ValuesIn(list_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallerTest, KeywordValueReadsTheDataSourceFile) {
  sandbox.write("odbc.ini", "[s]\nk = value\n");
  char buffer[16];
  // No length can be -1, so the value shows whether the call stored one.
  int length = -1;
  EXPECT_TRUE(SQLGetKeywordValue("s", "k", buffer, sizeof buffer, &length));
  EXPECT_EQ(length, 5);
  EXPECT_STREQ(buffer, "value");
  // A missing key fails but still sets the length to 0, replacing the 5 from the call before. The
  // length pointer itself may be null.
  EXPECT_FALSE(SQLGetKeywordValue("s", "missing", buffer, sizeof buffer, &length));
  EXPECT_EQ(length, 0);
  EXPECT_FALSE(SQLGetKeywordValue("s", "missing", buffer, sizeof buffer, nullptr));
}

}  // namespace
