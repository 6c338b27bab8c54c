// FILEDSN merged into a connection string and SAVEFILE written from one.
#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <string>

#include "dm/filedsn_connect.h"
#include "image_pairs.h"
#include "sandbox.h"

namespace {

using velto_test::parse;

class FileDsnMerge : public testing::Test {
 protected:
  // Writes a file data source "name" into FILEDSNPATH with the given lines.
  void file(const std::string& name, const std::string& lines) { sandbox.write("filedsn/" + name + ".dsn", lines); }

  // The merge of str with the file "sales"; "" with rc -1.
  std::string merged(const char* str, int* rc, size_t size = 512) {
    auto image = parse(str);
    char output[512] = "";
    *rc = _veltodm_cfg_merge_filedsn(image.get(), "sales", output, size, 0);
    return *rc == 0 ? output : "";
  }

  velto_test::ConfigSandbox sandbox;
};

TEST_F(FileDsnMerge, WhoWins) {
  struct Row {
    const char* file;
    const char* str;
    const char* want;
  };
  const Row rows[] = {
      // The string names no driver, the file does: the file's keys win.
      {"[ODBC]\nDRIVER=D1\nUID=file\nDATABASE=fdb\n", "FILEDSN=sales;UID=ann",
       "DRIVER=D1;UID=file;DATABASE=fdb"},
      // Same driver in any case: the file only fills in.
      {"[ODBC]\nDRIVER=D1\nUID=file\nDATABASE=fdb\n", "FILEDSN=sales;DRIVER=d1;UID=ann",
       "DRIVER=d1;UID=ann;DATABASE=fdb"},
      // Another driver: the file's keys win but the string keeps its driver.
      {"[ODBC]\nDRIVER=D2\nUID=file\n", "FILEDSN=sales;DRIVER=d1;UID=ann", "DRIVER=d1;UID=file"},
      {"[ODBC]\nUID=u\n", "FILEDSN=sales", "DRIVER=;UID=u"},
      {"[ODBC]\nUID=u\n", "DSN=a;FILEDSN=sales;DSN=b;FILEDSN=other", "DRIVER=;UID=u"},
      // A DSN carried by the file itself comes back.
      {"[ODBC]\nDSN=fromfile\nUID=u\n", "DSN=s;FILEDSN=sales", "DRIVER=;DSN=fromfile;UID=u"},
      // A file value holding ";" must stay one value for the driver.
      {"[ODBC]\nDATABASE = a;b\n", "FILEDSN=sales;UID=u", "DRIVER=;UID=u;DATABASE={a;b}"},
      // An open brace stays as it is where nothing follows it.
      {"[ODBC]\nDSN={\n", "FILEDSN=sales", "DRIVER=;DSN={"},
      {"[ODBC]\nX=1\n", "FILEDSN=sales;X={open", "DRIVER=;X={open"},
      {"[ODBC]\n", "FILEDSN=sales", "DRIVER=;"},
  };
  for (const Row& row : rows) {
    file("sales", row.file);
    int rc = 0;
    EXPECT_EQ(merged(row.str, &rc), row.want) << row.str << " with " << row.file;
    EXPECT_EQ(rc, 0);
  }
}

TEST_F(FileDsnMerge, DriverIsSetAgainLastInTheImage) {
  file("sales", "[ODBC]\nDRIVER=D1\nUID=u\n");
  auto image = parse("FILEDSN=sales;PWD=p");
  char output[256];
  ASSERT_EQ(_veltodm_cfg_merge_filedsn(image.get(), "sales", output, sizeof output, 0), 0);
  EXPECT_EQ(velto_test::pairs_of(image.get()), (velto_test::pairs{{"PWD", "p"}, {"UID", "u"}, {"DRIVER", "D1"}}));
}

TEST_F(FileDsnMerge, Failures) {
  int rc = 0;
  merged("FILEDSN=sales", &rc);
  EXPECT_EQ(rc, -1) << "missing file";

  std::string many = "[ODBC]\n";
  for (int i = 0; i < 120; ++i) many += "KEY_NUMBER_" + std::to_string(i) + "=v\n";
  file("sales", many);
  merged("FILEDSN=sales", &rc);
  EXPECT_EQ(rc, -1) << "key list longer than its buffer";

  file("sales", "[ODBC]\nDRIVER=D1\nUID=u\n");
  merged("FILEDSN=sales", &rc, 10);
  EXPECT_EQ(rc, -1) << "output too small";

  // A "{" left open would take in what follows it.
  file("sales", "[ODBC]\nA={x\nB=y\n");
  merged("FILEDSN=sales", &rc);
  EXPECT_EQ(rc, -1) << "an open brace before another pair";
  file("sales", "[ODBC]\nUID=u\n");
  merged("FILEDSN=sales;X={open", &rc);
  EXPECT_EQ(rc, -1) << "the file's key would come after the string's open brace";
  file("sales", "[ODBC]\nDRIVER={D1\nUID=u\n");
  merged("FILEDSN=sales", &rc);
  EXPECT_EQ(rc, -1) << "an open brace in the driver, which comes first";
}

TEST_F(FileDsnMerge, WideOutputFitsItsBuffer) {
  file("sales", "[ODBC]\nUID=u\n");
  alignas(SQLWCHAR) char output[64];
  auto image = parse("FILEDSN=sales");
  ASSERT_EQ(_veltodm_cfg_merge_filedsn(image.get(), "sales", output, sizeof output, 1), 0);
  EXPECT_EQ(std::wstring(reinterpret_cast<SQLWCHAR*>(output)), L"DRIVER=;UID=u");

  // 13 narrow bytes fit 40, but 14 wide characters do not fit 40 / 4.
  image = parse("FILEDSN=sales");
  EXPECT_EQ(_veltodm_cfg_merge_filedsn(image.get(), "sales", output, 40, 1), -1);
}

class FileDsnSave : public FileDsnMerge {
 protected:
  std::string saved() { return sandbox.read("filedsn/saved.dsn"); }
};

TEST_F(FileDsnSave, NeverSavesPasswordOrSteeringKeys) {
  file("saved", "[ODBC]\nDSN=old\nKEEP=1\n");
  ASSERT_EQ(_veltodm_cfg_savefile("saved", "DSN=s;UID=u;PWD=secret;DATABASE=db", 0), 0);
  std::string text = saved();
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_EQ(text.find("DSN"), std::string::npos) << text;
  EXPECT_NE(text.find("UID"), std::string::npos) << text;
  EXPECT_NE(text.find("DATABASE = db"), std::string::npos) << text;
  EXPECT_NE(text.find("KEEP"), std::string::npos) << "keys the string does not carry stay";
}

TEST_F(FileDsnSave, EveryOccurrenceIsLeftOut) {
  ASSERT_EQ(_veltodm_cfg_savefile("saved", "PWD=a;UID=u;pwd=b;FILEDSN=f;SAVEFILE=s;SaveFile=t;DSN=x;dsn=y;Pwd=c", 0),
            0);
  EXPECT_EQ(saved(), "[ODBC]\nUID = u\n");
}

// The password under its other name, or with blanks before "=", is the
// password all the same.
TEST_F(FileDsnSave, EverySpellingOfThePasswordIsLeftOut) {
  const char* strings[] = {"UID=u;PWD =a", "UID=u;Password=b", "UID=u;PASSWORD\t =c", "pwd  =d;UID=u;password=e"};
  for (const char* str : strings) {
    std::filesystem::remove(sandbox.path("filedsn/saved.dsn"));
    ASSERT_EQ(_veltodm_cfg_savefile("saved", str, 0), 0) << str;
    EXPECT_EQ(saved(), "[ODBC]\nUID = u\n") << str;
  }
  // Only those two names: a key that merely holds one is kept.
  ASSERT_EQ(_veltodm_cfg_savefile("saved", "PWDX=1; PWD=2;PW D=3;MyPassword=4;x\"PWD=5", 0), 0);
  for (const char* kept : {"PWDX", "PW D", "MyPassword", "x\"PWD"}) EXPECT_NE(saved().find(kept), std::string::npos);
}

TEST_F(FileDsnSave, CreatesAMissingFileAndFailsWithoutADirectory) {
  ASSERT_EQ(_veltodm_cfg_savefile("saved", "UID=u", 0), 0);
  EXPECT_EQ(saved(), "[ODBC]\nUID = u\n");
  // Also when every key is one that is never saved: no file is still a failure.
  for (const char* str : {"UID=u", "DSN=x", "PWD=p;DSN=x", ""}) {
    EXPECT_EQ(_veltodm_cfg_savefile(sandbox.path("no/such/dir/x.dsn").c_str(), str, 0), -1) << str;
  }
}

TEST_F(FileDsnSave, RefusesStringsThatWouldAddLines) {
  const char* injected[] = {
      "UID=u\nDRIVER=/tmp/evil.so",
      "UID=u\rDRIVER=/tmp/evil.so",
      "UID=u\x1a" "DRIVER=/tmp/evil.so",
      "UID\n[ODBC]\nDRIVER=/tmp/evil.so",
      "DB=x;UID=u\n[Other]",
  };
  for (const char* str : injected) {
    file("saved", "[ODBC]\nKEEP=1\n");
    EXPECT_EQ(_veltodm_cfg_savefile("saved", str, 0), -1) << str;
    EXPECT_EQ(saved(), "[ODBC]\nKEEP=1\n") << "nothing written for " << str;
  }
}

TEST_F(FileDsnSave, WideStringIsSavedAsUtf8) {
  ASSERT_EQ(_veltodm_cfg_savefile("saved", L"UID=caf\u00e9;PWD=x", 1), 0);
  EXPECT_EQ(saved(), "[ODBC]\nUID = caf\xc3\xa9\n");
}

}  // namespace
