// Writing profile strings: edits, scopes, refused writes.
#include <filesystem>

#include "installer_fixture.h"

namespace {

using installer_test::PrintTo;

namespace fs = std::filesystem;

// Deliberately not in the layout the writer produces: no blanks around "=" and no empty line
// between sections. Any rewrite therefore changes the text, even one that alters no value, so
// comparing a file with this string also proves that nothing rewrote it.
const std::string two_sections = "[a]\nk=1\nlongkey=2\n[b]\ny=3\n";

// One edit of a file holding before, which must then read exactly as after. A null key asks for
// the whole section to go, a null value for the one key. The name becomes part of the test's name,
// so it must be unique and made of letters, digits or underscores.
struct edit_case {
  const char* name;
  const char* section;
  const char* key;
  const char* value;
  std::string before;
  std::string after;
};

// An edit lays out the whole file again, not just the line it touches. Keys are padded to the
// longest one in their section: beside longkey (7 characters), k gets 6 blanks of padding and then
// " = ". In [b], y has no longer neighbour and gets none. An empty line separates the sections. In
// the last row the line feed in the value would be refused in an ordinary write, but passes here
// because a null key means the value is not looked at.
const edit_case edit_cases[] = {
    {"SetsInANewSection", "mydsn", "Driver", "/lib/x.so", "", "[mydsn]\nDriver = /lib/x.so\n"},
    {"ReplacesAValue", "a", "k", "9", two_sections, "[a]\nk       = 9\nlongkey = 2\n\n[b]\ny = 3\n"},
    {"AddsAKeyBeforeTheNextSection", "a", "n", "4", two_sections,
     "[a]\nk       = 1\nlongkey = 2\nn       = 4\n\n[b]\ny = 3\n"},
    {"NullValueDeletesTheKey", "a", "k", nullptr, two_sections, "[a]\nlongkey = 2\n\n[b]\ny = 3\n"},
    {"NullKeyDeletesTheSection", "a", nullptr, "ignored", two_sections, "[b]\ny = 3\n"},
    {"ValueIsIgnoredWhenDeletingASection", "a", nullptr, "x\ny", two_sections, "[b]\ny = 3\n"},
};

class ProfileEdit : public InstallerTest, public ::testing::WithParamInterface<edit_case> {};

TEST_P(ProfileEdit, RewritesTheFile) {
  const edit_case& c = GetParam();
  sandbox.write("odbc.ini", c.before);
  // Moves the mode off its rest value, so that at_rest() below shows the write put it back.
  SQLSetConfigMode(ODBC_USER_DSN);
  EXPECT_TRUE(SQLWritePrivateProfileString(c.section, c.key, c.value, "odbc.ini"));
  EXPECT_EQ(sandbox.read("odbc.ini"), c.after);
  EXPECT_TRUE(errors().empty());
  EXPECT_TRUE(at_rest());
}

INSTANTIATE_TEST_SUITE_P(Edits, ProfileEdit, ::testing::ValuesIn(edit_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Text that would read back as other lines, sections or keys is never written.
struct refused_case {
  // The arguments of one write that must fail, whatever the file holds. A null key and value make
  // the row a section delete, whose section name is checked as well.
  const char* name;
  const char* section;
  const char* key;
  const char* value;
};

// Written as it stands, the first row would give the line "Description = x" followed by a line
// "Driver=/tmp/evil.so", which reads back as a second key. The literal in the Ctrl-Z row is split
// because "D" is a hex digit and would otherwise be taken into the \x1a escape.
const refused_case refused_cases[] = {
    {"LineFeedInValue", "mydsn", "Description", "x\nDriver=/tmp/evil.so"},
    {"CarriageReturnInValue", "mydsn", "Description", "x\rDriver=/tmp/evil.so"},
    {"CtrlZInValue", "mydsn", "Description", "x\x1a" "Driver=/tmp/evil.so"},
    {"LineBreakInKey", "mydsn", "a\nDriver", "/tmp/evil.so"},
    {"EqualsInKey", "mydsn", "Driver=/tmp/evil.so;x", "1"},
    {"BracketInSection", "a]\nDriver=/tmp/evil.so", "k", "1"},
    {"ClosingBracketInSection", "mydsn]x", "k", "1"},
    {"LineBreakInSectionDelete", "a\n[b", nullptr, nullptr},
    // A key line that begins with "[" reads back as a section header.
    {"KeyReadingAsAHeader", "mydsn", "[b]", "1"},
    {"IndentedKeyReadingAsAHeader", "mydsn", "  [b]", "1"},
    // A header with a blank name is dropped on reading, so its keys join the section above.
    {"BlankSection", "  ", "Driver", "/tmp/evil.so"},
    // Key lines read back as a comment or a continuation line, and their value is lost; an
    // empty key is written as blanks at the next rewrite.
    {"KeyReadingAsAComment", "mydsn", ";Driver", "/lib/x.so"},
    {"KeyReadingAsAHashComment", "mydsn", "#Driver", "/lib/x.so"},
    {"KeyReadingAsAContinuation", "mydsn", " Driver", "/lib/x.so"},
    {"TabbedKey", "mydsn", "\tDriver", "/lib/x.so"},
    {"FormFedKey", "mydsn", "\fDriver", "/lib/x.so"},
    {"EmptyKey", "mydsn", "", "/lib/x.so"},
    {"WhiteSpaceKey", "mydsn", "\v ", "/lib/x.so"},
};

class RefusedWrite : public InstallerTest, public ::testing::WithParamInterface<refused_case> {};

// The mode is left at both scopes, so the call has a system-scope retry open to it after the
// user's file is refused. The stack must still hold a single error, not one for each scope.
TEST_P(RefusedWrite, LeavesEveryFileAsItWas) {
  const refused_case& c = GetParam();
  sandbox.write("odbc.ini", two_sections);
  // Taken away first, so that finding the file afterwards could only mean the write made it.
  fs::remove(sandbox.path("sys-odbc.ini"));
  EXPECT_FALSE(SQLWritePrivateProfileString(c.section, c.key, c.value, "odbc.ini"));
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_GENERAL_ERR});
  EXPECT_EQ(sandbox.read("odbc.ini"), two_sections);
  EXPECT_FALSE(fs::exists(sandbox.path("sys-odbc.ini")));  // the system-scope retry created nothing
  // File DSNs are written through another entry point, which must refuse the same texts and leave
  // no empty .dsn file behind.
  EXPECT_FALSE(SQLWriteFileDSN("refused", c.section, c.key, c.value));
  EXPECT_FALSE(fs::exists(sandbox.path("filedsn/refused.dsn")));
}

INSTANTIATE_TEST_SUITE_P(Injection, RefusedWrite, ::testing::ValuesIn(refused_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a file name the user's file is located with creation: a refused write
// must not create it on the way.
class RefusedUnnamedWrite : public InstallerTest, public ::testing::WithParamInterface<refused_case> {};

// Runs the same rows with a null file name. Both files are removed beforehand because the check is
// about their existence, not their content: the text has to be refused before any location is
// opened for creation.
TEST_P(RefusedUnnamedWrite, CreatesNoFile) {
  const refused_case& c = GetParam();
  fs::remove(sandbox.path("odbc.ini"));
  fs::remove(sandbox.path("sys-odbc.ini"));
  EXPECT_FALSE(SQLWritePrivateProfileString(c.section, c.key, c.value, nullptr));
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_GENERAL_ERR});
  EXPECT_TRUE(at_rest());
  EXPECT_FALSE(fs::exists(sandbox.path("odbc.ini")));
  EXPECT_FALSE(fs::exists(sandbox.path("sys-odbc.ini")));
}

INSTANTIATE_TEST_SUITE_P(Injection, RefusedUnnamedWrite, ::testing::ValuesIn(refused_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty section name is reported as an invalid request type, unlike the blank name "  " among
// the refused cases, which gives a general error. Either way the refusal has to come before the
// user's file is created.
TEST_F(InstallerTest, UnnamedWriteWithoutSectionCreatesNoFile) {
  fs::remove(sandbox.path("odbc.ini"));
  SQLSetConfigMode(ODBC_USER_DSN);
  EXPECT_FALSE(SQLWritePrivateProfileString("", "k", "v", nullptr));
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_REQUEST_TYPE});
  EXPECT_TRUE(at_rest());
  EXPECT_FALSE(fs::exists(sandbox.path("odbc.ini")));
}

// A key written as "[b]" before the real section "[b]" would become the first
// section of that name, which every later read and write of it then finds.
// Only the first character decides: comment characters further on stay part of the key.
TEST_F(InstallerTest, KeysHoldingCommentCharactersReadBack) {
  // A leading vertical tab does not turn the line into a continuation, as a leading blank, tab or
  // form feed would, so "\vk" is a usable key. The keys are added to one section in turn, so the
  // later ones are read back from a file that already holds the earlier ones.
  for (const char* key : {"k;x", "k#x", "k ;x", "\vk"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(SQLWritePrivateProfileString("mydsn", key, "v", "odbc.ini"));
    char value[16] = "";
    EXPECT_EQ(SQLGetPrivateProfileString("mydsn", key, "", value, sizeof value, "odbc.ini"), 1);
    EXPECT_STREQ(value, "v");
  }
}

// The result of the write is not checked here; what counts is that y is still found in the real
// [b]. A "[b]" line inside [a] would be found first, and having no y it would yield the empty
// default and 0 instead of 1.
TEST_F(InstallerTest, KeyCannotShadowALaterSection) {
  sandbox.write("odbc.ini", two_sections);
  SQLWritePrivateProfileString("a", "[b]", "1", "odbc.ini");
  char buffer[16];
  EXPECT_EQ(SQLGetPrivateProfileString("b", "y", "", buffer, sizeof buffer, "odbc.ini"), 1);
  EXPECT_STREQ(buffer, "3");
}

TEST_F(InstallerTest, BlankSectionCannotAddKeysToTheSectionAbove) {
  sandbox.write("odbc.ini", "[b]\ny = 3\n");
  SQLWritePrivateProfileString(" ", "Driver", "/tmp/evil.so", "odbc.ini");
  char buffer[16];
  // The length of the empty default: [b] has gained no Driver key.
  EXPECT_EQ(SQLGetPrivateProfileString("b", "Driver", "", buffer, sizeof buffer, "odbc.ini"), 0);
}

// The mode is used up even by a call refused for its arguments. Otherwise the caller's next,
// unrelated write would still go by the user scope set here.
TEST_F(InstallerTest, WriteWithoutSectionIsRefusedAndResetsTheMode) {
  SQLSetConfigMode(ODBC_USER_DSN);
  EXPECT_FALSE(SQLWritePrivateProfileString(nullptr, "k", "v", "odbc.ini"));
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_REQUEST_TYPE});
  EXPECT_TRUE(at_rest());
  // The core function refuses a missing section on its own account, not just through the SQL entry
  // point.
  EXPECT_FALSE(WritePrivateProfileString("", "k", "v", "odbc.ini"));
}

TEST_F(InstallerTest, InvalidModeRefusesTheWrite) {
  // Assigned straight to the variable, without going through SQLSetConfigMode. The write must
  // reject the value and still put the mode back at rest, or later calls would meet it too.
  configMode = 5;
  EXPECT_FALSE(SQLWritePrivateProfileString("s", "k", "v", "odbc.ini"));
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_GENERAL_ERR});
  EXPECT_TRUE(at_rest());
  EXPECT_EQ(sandbox.read("odbc.ini"), "");
}

// The first write consumes the system mode, so the second, with the same arguments but for the
// value, lands in the user's file. Neither file sees the other's value.
TEST_F(InstallerTest, ModeLastsForOneWrite) {
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  EXPECT_TRUE(SQLWritePrivateProfileString("s", "k", "sys", nullptr));
  EXPECT_TRUE(SQLWritePrivateProfileString("s", "k", "user", nullptr));
  EXPECT_EQ(sandbox.read("sys-odbc.ini"), "[s]\nk = sys\n");
  EXPECT_EQ(sandbox.read("odbc.ini"), "[s]\nk = user\n");
}

// With ODBCINI unset the user's file is .odbc.ini under HOME. Both scopes means the user's first
// and the system's on failure, so a write that succeeds in the home file leaves the system file
// empty.
TEST_F(InstallerTest, BothScopesCreateTheHomeFileWhenAbsent) {
  sandbox.set("ODBCINI", std::nullopt);
  EXPECT_TRUE(SQLWritePrivateProfileString("s", "k", "v", nullptr));
  EXPECT_EQ(sandbox.read("home/.odbc.ini"), "[s]\nk = v\n");
  EXPECT_EQ(sandbox.read("sys-odbc.ini"), "");
}

// Both places for the user's file lie in directories that do not exist, so it cannot be created.
// The retry succeeds, and the failed first attempt must leave no error behind a call that returns
// true.
TEST_F(InstallerTest, FailedUserWriteByNameIsRetriedInTheSystemScope) {
  sandbox.set("ODBCINI", sandbox.path("no-such-dir/odbc.ini"));
  sandbox.set("HOME", sandbox.path("no-such-home"));
  EXPECT_TRUE(SQLWritePrivateProfileString("s", "k", "v", "odbc.ini"));
  EXPECT_EQ(sandbox.read("sys-odbc.ini"), "[s]\nk = v\n");
  EXPECT_TRUE(errors().empty());
}

TEST_F(InstallerTest, CoreWithoutFileNameWritesTheDataSourceFile) {
  EXPECT_TRUE(WritePrivateProfileString("s", "k", "v", nullptr));
  EXPECT_EQ(sandbox.read("odbc.ini"), "[s]\nk = v\n");
}

TEST_F(InstallerTest, UnopenableFileFailsTheWrite) {
  EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", sandbox.path("no-such-dir/x.ini").c_str()));
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_GENERAL_ERR});
}

TEST_F(InstallerTest, KeywordValueWritesTheDataSourceFile) {
  EXPECT_TRUE(SQLSetKeywordValue("s", "k", "v"));
  EXPECT_EQ(sandbox.read("odbc.ini"), "[s]\nk = v\n");
  // The null value must arrive as null through the wide conversion. If it became an empty text,
  // the key would stay with an empty value instead of being deleted. The section header remains
  // although its last key is gone.
  EXPECT_TRUE(SQLSetKeywordValueW(L"s", L"k", nullptr));
  EXPECT_EQ(sandbox.read("odbc.ini"), "[s]\n");
}

}  // namespace
