// Profile reads on many threads at once, as drivers make them inside their
// own connects: every read answers as it would alone, and each thread's
// error stack holds what its own last call left there.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "installer_fixture.h"

namespace {

struct expected_read {
  const char* section;
  const char* file;
  int result;
  const char* text;
  std::vector<int> errors;
};

using ProfileThreads = InstallerTest;

TEST_F(ProfileThreads, ReadsOnOtherThreadsChangeNoAnswer) {
  sandbox.write("odbc.ini", "[u]\nk = user\n");
  sandbox.write("sys-odbc.ini", "[s]\nk = system\n");
  const expected_read reads[] = {
      {"u", "odbc.ini", 4, "user", {}},
      // Nothing in the user's file: the system's answers.
      {"s", "odbc.ini", 6, "system", {}},
      // A path that cannot be read, in both scopes.
      {"x", "missing.ini", 0, "", {ODBC_ERROR_INVALID_PATH}},
  };
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      const expected_read& r = reads[t % 3];
      const std::string file = r.file == std::string("missing.ini") ? sandbox.path("missing.ini") : r.file;
      for (int i = 0; i < 300; ++i) {
        char buffer[64];
        const int result = SQLGetPrivateProfileString(r.section, "k", "", buffer, sizeof buffer, file.c_str());
        if (result != r.result || std::string(buffer) != r.text || errors() != r.errors) ++wrong;
        // The mode is process-wide; setting the one at rest changes no read.
        UWORD mode = 99;
        if (!SQLSetConfigMode(ODBC_BOTH_DSN) || !SQLGetConfigMode(&mode) || mode != ODBC_BOTH_DSN) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(at_rest());
}

// A mode set on one thread is the one the next read of any thread uses, and
// that read puts it at rest.
TEST_F(ProfileThreads, TheModeIsProcessWide) {
  sandbox.write("odbc.ini", "[s]\nk = user\n");
  sandbox.write("sys-odbc.ini", "[s]\nk = system\n");
  std::thread([] { ASSERT_TRUE(SQLSetConfigMode(ODBC_SYSTEM_DSN)); }).join();
  UWORD mode = 0;
  ASSERT_TRUE(SQLGetConfigMode(&mode));
  EXPECT_EQ(mode, ODBC_SYSTEM_DSN);
  char buffer[64];
  EXPECT_EQ(SQLGetPrivateProfileString("s", "k", "", buffer, sizeof buffer, "odbc.ini"), 6);
  EXPECT_STREQ(buffer, "system");
  std::thread([&] {
    UWORD seen = 99;
    EXPECT_TRUE(SQLGetConfigMode(&seen));
    EXPECT_EQ(seen, ODBC_BOTH_DSN);
  }).join();
}

// Each thread's error stack is its own.
TEST_F(ProfileThreads, EachThreadHasItsOwnErrorStack) {
  char buffer[8];
  SQLGetPrivateProfileString("s", "k", "", buffer, 0, "odbc.ini");
  ASSERT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_BUFF_LEN});
  std::thread([&] {
    EXPECT_EQ(errors(), std::vector<int>{});
    SQLGetPrivateProfileString("s", "k", nullptr, buffer, sizeof buffer, "odbc.ini");
    EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_GENERAL_ERR});
  }).join();
  EXPECT_EQ(errors(), std::vector<int>{ODBC_ERROR_INVALID_BUFF_LEN});
}

}  // namespace
