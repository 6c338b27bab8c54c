// File data sources: where they lie, and reading and writing them.
#include <cstring>
#include <filesystem>
#include <optional>

#include "inst/file_dsn.h"
#include "installer_fixture.h"

namespace {

using installer_test::PrintTo;

namespace fs = std::filesystem;

// An unset filedsnpath removes the variable, and an empty path means that no file name is
// produced.
struct path_case {
  const char* name;
  std::optional<std::string> filedsnpath;
  std::string driver_file;  // the user's odbcinst.ini
  std::string dsn;
  std::string path;
};

// A name with any slash is taken as a path, and otherwise the directory comes from FILEDSNPATH,
// then from the driver file, then from the built-in default. In the last row the slash and 1020
// letters would fit the 1024 bytes, but .dsn brings them to 1025, so the result is empty and not a
// path without its suffix.
const path_case path_cases[] = {
    {"InFileDsnPath", "/data/dsn", "", "sales", "/data/dsn/sales.dsn"},
    {"SuffixInAnyCaseKept", "/data/dsn", "", "sales.DSN", "/data/dsn/sales.DSN"},
    {"OtherSuffixGetsDsn", "/data/dsn", "", "sales.txt", "/data/dsn/sales.txt.dsn"},
    {"NameWithSlashIsAPath", "/data/dsn", "", "./sales", "./sales.dsn"},
    {"AbsolutePath", "/data/dsn", "", "/abs/x.dsn", "/abs/x.dsn"},
    {"DirectoryFromDriverFile", std::nullopt, "[ODBC]\nFileDSNPath = /from/ini\n", "sales", "/from/ini/sales.dsn"},
    {"BuiltInDirectory", std::nullopt, "", "sales", "/usr/local/etc/ODBCDataSources/sales.dsn"},
    {"TooLongNamesNoFile", "/data/dsn", "", std::string(1100, 'n'), ""},
    {"TooLongPathNamesNoFile", "/data/dsn", "", "/" + std::string(1020, 'n'), ""},
};

class FileDsnPath : public InstallerTest, public ::testing::WithParamInterface<path_case> {};

TEST_P(FileDsnPath, IsBuilt) {
  const path_case& c = GetParam();
  sandbox.set("FILEDSNPATH", c.filedsnpath);
  sandbox.write("odbcinst.ini", c.driver_file);
  char path[1024];
  // The function hands back its first argument, compared here as an address, even when the name is
  // too long. Only the empty path tells that it failed.
  EXPECT_EQ(_veltodm_getdsnfile(c.dsn.c_str(), path, sizeof path), c.dsn.c_str());
  EXPECT_EQ(std::string(path), c.path);
}

// The test framework allows only letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(Paths, FileDsnPath, ::testing::ValuesIn(path_cases),
                         [](const auto& info) { return std::string(info.param.name); });

class FileDsnRead : public InstallerTest {
 protected:
  // The base class has to set up first, because the file is written into the sandbox it prepares.
  void SetUp() override {
    InstallerTest::SetUp();
    sandbox.write("filedsn/shop.dsn", "[ODBC]\nDRIVER = pg\nUID = me\n[Other]\n");
  }
  // Reads into a buffer of `size` bytes followed by guard bytes.
  BOOL read(const char* section, const char* key, WORD size) {
    // Both outputs start with values no read should leave, so a write past size or a length left
    // unset shows up.
    text.assign(size + 4u, '#');
    length = 999;
    return SQLReadFileDSN("shop", section, key, text.data(), size, &length);
  }
  std::string text;
  WORD length = 0;
};

TEST_F(FileDsnRead, Value) {
  EXPECT_TRUE(read("ODBC", "UID", 64));
  EXPECT_STREQ(text.c_str(), "me");
  EXPECT_EQ(length, 2);
}

TEST_F(FileDsnRead, KeysAndSectionsComeBackSeparatedBySemicolons) {
  // A semicolon follows the last name as well and counts in the length: DRIVER; and UID; make 7 +
  // 4 = 11.
  EXPECT_TRUE(read("ODBC", nullptr, 64));
  EXPECT_STREQ(text.c_str(), "DRIVER;UID;");
  EXPECT_EQ(length, 11);
  EXPECT_TRUE(read(nullptr, nullptr, 64));
  EXPECT_STREQ(text.c_str(), "ODBC;Other;");
  EXPECT_EQ(length, 11);
}

TEST_F(FileDsnRead, MissingKeyIsEmptyButMissingFileFails) {
  // A key that is not there counts as success with an empty value and no error, so a caller can't
  // tell it from an empty one by the result.
  EXPECT_TRUE(read("ODBC", "PWD", 64));
  EXPECT_STREQ(text.c_str(), "");
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(errors().empty());
  char buffer[16];
  EXPECT_FALSE(SQLReadFileDSN("absent", "ODBC", "UID", buffer, sizeof buffer, nullptr));
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_PATH});
}

// Each call drops one fault of the call before it, and only the first remaining fault is reported:
// the buffer and its size, then a key without a section, then the missing file name.
TEST_F(FileDsnRead, ArgumentsAreCheckedInOrder) {
  char buffer[16];
  EXPECT_FALSE(SQLReadFileDSN(nullptr, nullptr, "k", nullptr, 16, nullptr));
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_BUFF_LEN});
  EXPECT_FALSE(SQLReadFileDSN(nullptr, nullptr, "k", buffer, 0, nullptr));
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_BUFF_LEN});
  EXPECT_FALSE(SQLReadFileDSN(nullptr, nullptr, "k", buffer, 16, nullptr));
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_REQUEST_TYPE});
  EXPECT_FALSE(SQLReadFileDSN(nullptr, "ODBC", "k", buffer, 16, nullptr));
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_PATH});
}

TEST_F(FileDsnRead, FullBufferIsReportedTruncated) {
  // The value is whole, since pg and its terminator take exactly 3 bytes, yet the call fails. A
  // narrow read needs at least one byte to spare; the wide read further down accepts an exact fit.
  EXPECT_FALSE(read("ODBC", "DRIVER", 3));
  EXPECT_EQ(text.substr(0, 7), std::string("pg\0####", 7));
  EXPECT_EQ(length, 2);
  EXPECT_EQ(errors(), (std::vector<int>{ODBC_ERROR_INVALID_BUFF_LEN, ODBC_ERROR_OUTPUT_STRING_TRUNCATED}));
}

TEST_F(FileDsnRead, ListFillingTheBufferStaysTerminatedInside) {
  // The list has 11 characters, so 12 is an exact fit and fails like the two shorter sizes.
  for (WORD size : {12, 11, 10}) {
    EXPECT_FALSE(read("ODBC", nullptr, size)) << size;
    EXPECT_EQ(text.substr(size), "####") << size;
    EXPECT_EQ(text[size - 1u], '\0') << size;
    EXPECT_EQ(text.compare(0, 7, "DRIVER;"), 0) << size;
    EXPECT_EQ(errors().back(), ODBC_ERROR_OUTPUT_STRING_TRUNCATED);
  }
}

// A file data source is always opened by its path, even when its name contains
// the name of the data-source file.
TEST_F(InstallerTest, FileDsnNamedLikeTheDataSourceFileIsNotIt) {
  // Holds the same section and key as the file data source, so opening the wrong file would show
  // in the value read.
  sandbox.write("odbc.ini", "[ODBC]\nDRIVER = wrong\n");
  sandbox.write("filedsn/myodbc.ini.dsn", "[ODBC]\nDRIVER = right\n");
  char buffer[16];
  EXPECT_TRUE(SQLReadFileDSN("myodbc.ini", "ODBC", "DRIVER", buffer, sizeof buffer, nullptr));
  EXPECT_STREQ(buffer, "right");
  EXPECT_TRUE(SQLWriteFileDSN("myodbc.ini", "ODBC", "UID", "me"));
  EXPECT_EQ(sandbox.read("odbc.ini"), "[ODBC]\nDRIVER = wrong\n");
  // The new key is padded to the width of DRIVER, which puts the equals signs in one column.
  EXPECT_EQ(sandbox.read("filedsn/myodbc.ini.dsn"), "[ODBC]\nDRIVER = right\nUID    = me\n");
}

// A file data source is read and written by path, whatever the mode; like every
// profile read and write, the call still leaves the mode at rest, whether or not
// it had to look the directory up.
TEST_F(InstallerTest, FileDsnCallsLeaveTheModeAtRest) {
  sandbox.write("filedsn/shop.dsn", "[ODBC]\nUID = me\n");
  char buffer[16];
  wchar_t wide[16];
  // In the second round the directory has to be read from odbcinst.ini, a profile read of its own
  // inside the call.
  for (bool lookup : {false, true}) {
    if (lookup) {
      sandbox.set("FILEDSNPATH", std::nullopt);
      sandbox.write("odbcinst.ini", "[ODBC]\nFileDSNPath = " + sandbox.path("filedsn") + "\n");
    }
    // Set again before every call, because each call puts the mode back to rest and the next check
    // would otherwise prove nothing.
    SQLSetConfigMode(ODBC_SYSTEM_DSN);
    EXPECT_TRUE(SQLReadFileDSN("shop", "ODBC", "UID", buffer, sizeof buffer, nullptr));
    EXPECT_TRUE(at_rest()) << lookup;
    SQLSetConfigMode(ODBC_SYSTEM_DSN);
    // A null value removes the key, and removing one that is not there still succeeds.
    EXPECT_TRUE(SQLWriteFileDSN("shop", "ODBC", "PWD", nullptr));
    EXPECT_TRUE(at_rest()) << lookup;
    SQLSetConfigMode(ODBC_USER_DSN);
    EXPECT_TRUE(SQLReadFileDSNW(L"shop", L"ODBC", L"UID", wide, 16, nullptr));
    EXPECT_TRUE(at_rest()) << lookup;
    SQLSetConfigMode(ODBC_USER_DSN);
    EXPECT_TRUE(SQLWriteFileDSNW(L"shop", L"ODBC", L"PWD", nullptr));
    EXPECT_TRUE(at_rest()) << lookup;
  }
  // Calls refused for their arguments must reset the mode too, though they reach no file.
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  EXPECT_FALSE(SQLReadFileDSN(nullptr, "ODBC", "UID", buffer, sizeof buffer, nullptr));
  EXPECT_TRUE(at_rest());
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  EXPECT_FALSE(SQLWriteFileDSN(nullptr, "ODBC", "UID", "x"));
  EXPECT_TRUE(at_rest());
}

TEST_F(InstallerTest, WriteFileDsnCreatesTheFile) {
  EXPECT_TRUE(SQLWriteFileDSN("new", "ODBC", "DRIVER", "pg"));
  EXPECT_EQ(sandbox.read("filedsn/new.dsn"), "[ODBC]\nDRIVER = pg\n");
  // Removing the last key leaves the section header in place.
  EXPECT_TRUE(SQLWriteFileDSN("new", "ODBC", "DRIVER", nullptr));
  EXPECT_EQ(sandbox.read("filedsn/new.dsn"), "[ODBC]\n");

  EXPECT_FALSE(SQLWriteFileDSN(nullptr, "ODBC", "DRIVER", "pg"));
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_PATH});
  EXPECT_FALSE(SQLWriteFileDSN("new", nullptr, "DRIVER", "pg"));
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_REQUEST_TYPE});
  // The slash makes this a path, and a missing directory is not created: only the file itself can
  // be new.
  EXPECT_FALSE(SQLWriteFileDSN("no-such-dir/x", "ODBC", "DRIVER", "pg"));
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_GENERAL_ERR});
}

TEST_F(InstallerTest, WideFileDsnRoundTrip) {
  EXPECT_TRUE(SQLWriteFileDSNW(L"wide", L"ODBC", L"DESCRIPTION", L"caf\u00e9 \u20ac"));
  EXPECT_EQ(sandbox.read("filedsn/wide.dsn"), "[ODBC]\nDESCRIPTION = caf\xC3\xA9 \xE2\x82\xAC\n");
  wchar_t buffer[16];
  WORD length = 0;
  EXPECT_TRUE(SQLReadFileDSNW(L"wide", L"ODBC", L"DESCRIPTION", buffer, 16, &length));
  EXPECT_STREQ(buffer, L"caf\u00e9 \u20ac");
  // The length counts characters, not bytes: 6 here, against 9 bytes of UTF-8 in the file.
  EXPECT_EQ(length, 6);
}

// 16384 characters are 65536 UTF-8 bytes, one more than a 16-bit size holds.
TEST_F(InstallerTest, WideReadWithALargeBuffer) {
  sandbox.write("filedsn/big.dsn", "[ODBC]\nUID = me\n");
  // A byte size of 65536 kept in a WORD would wrap to 0 and look like no buffer at all, so the
  // size must be held in a wider type.
  std::wstring buffer(16384, L'#');
  WORD length = 0;
  EXPECT_TRUE(SQLReadFileDSNW(L"big", L"ODBC", L"UID", buffer.data(), 16384, &length));
  EXPECT_STREQ(buffer.c_str(), L"me");
  EXPECT_EQ(length, 2);
}

// A length in characters beyond what a 16-bit signed count holds still fits the
// 16-bit unsigned length and is reported whole, when the value fits and when it is cut.
TEST_F(InstallerTest, WideReadLengthBeyondSixteenBitsSigned) {
  // 40000 lies between 32767, the signed limit, and 65535, the unsigned one.
  const std::string value(40000, 'v');
  sandbox.write("filedsn/wide-long.dsn", "[ODBC]\nUID = " + value + "\n");
  std::wstring buffer(40001, L'#');
  WORD length = 0;
  EXPECT_TRUE(SQLReadFileDSNW(L"wide-long", L"ODBC", L"UID", buffer.data(), 40001, &length));
  EXPECT_EQ(buffer.c_str(), std::wstring(40000, L'v'));
  EXPECT_EQ(length, 40000);
  // One character short: the terminator takes the last place, 39999 characters are delivered, and
  // the length still tells the full 40000.
  EXPECT_FALSE(SQLReadFileDSNW(L"wide-long", L"ODBC", L"UID", buffer.data(), 40000, &length));
  EXPECT_EQ(length, 40000);
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_OUTPUT_STRING_TRUNCATED});
}

// The wide buffer is measured in characters: a value that fits with its
// terminator is whole; one character less is reported truncated.
TEST_F(InstallerTest, WideReadExactFitAndOneShort) {
  sandbox.write("filedsn/fit.dsn", "[ODBC]\nUID = \xC3\xA9t\xC3\xA9\n");
  // The size passed is at most 4, so the last four characters are guards.
  std::wstring buffer(8, L'#');
  WORD length = 0;
  EXPECT_TRUE(SQLReadFileDSNW(L"fit", L"ODBC", L"UID", buffer.data(), 4, &length));
  EXPECT_EQ(buffer, std::wstring(L"\u00e9t\u00e9\0####", 8));
  EXPECT_EQ(length, 3);
  EXPECT_TRUE(errors().empty());
  EXPECT_FALSE(SQLReadFileDSNW(L"fit", L"ODBC", L"UID", buffer.data(), 3, &length));
  // The terminator now stands at index 2. The second zero is left from the call before, so this
  // comparison depends on the order of the two reads.
  EXPECT_EQ(buffer, std::wstring(L"\u00e9t\0\0####", 8));
  EXPECT_EQ(length, 3);
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_OUTPUT_STRING_TRUNCATED});
}

// The UTF-8 text fits its four-times buffer, the wide buffer does not.
TEST_F(InstallerTest, WideReadCutToTheBufferIsReportedTruncated) {
  sandbox.write("filedsn/long.dsn", "[ODBC]\nUID = abcdefghij\n");
  // Four characters give 16 bytes for the UTF-8 text, enough for 10 letters and a terminator. The
  // cut happens only in the conversion to wide characters, which is why the length can report all
  // 10.
  wchar_t buffer[4];
  WORD length = 0;
  EXPECT_FALSE(SQLReadFileDSNW(L"long", L"ODBC", L"UID", buffer, 4, &length));
  EXPECT_STREQ(buffer, L"abc");
  EXPECT_EQ(length, 10);
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_OUTPUT_STRING_TRUNCATED});

  // A missing buffer is refused as a bad length, not reported as a truncation.
  EXPECT_FALSE(SQLReadFileDSNW(L"long", L"ODBC", L"UID", nullptr, 0, &length));
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_BUFF_LEN});
}

}  // namespace
