// SQLDriverConnect over the test drivers, with no connect dialog on the
// library path: completion modes, refusals, the output string and its
// lengths, file data sources and the pool's part.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <iterator>
#include <random>
#include <thread>

#include "drvconn_support.h"
#include "veltoadm_control.h"

using namespace conn_test;
using namespace drvconn_test;
using velto_test::TestDriver;

namespace {

struct completion_case {
  const char* in;
  SQLUSMALLINT completion;
  SQLRETURN rc;
  const char* queued;      // the one SQLSTATE queued, or ""
  const char* driver_got;  // the completion the driver saw; null when it was not called
};

TEST_F(DriverConnectTest, CompletionModes) {
  ASSERT_FALSE(velto_test::Dialog().present());
  TestDriver drv(TESTDRV3_PATH);
  const completion_case cases[] = {
      {"DSN=drv3", SQL_DRIVER_NOPROMPT, SQL_SUCCESS, "", "0"},
      {"DRIVER=" TESTDRV3_PATH ";UID=ann", SQL_DRIVER_NOPROMPT, SQL_SUCCESS, "", "0"},
      {"UID=ann", SQL_DRIVER_NOPROMPT, SQL_ERROR, "IM007", nullptr},
      {nullptr, SQL_DRIVER_NOPROMPT, SQL_ERROR, "IM007", nullptr},
      {"DSN=drv3", SQL_DRIVER_COMPLETE, SQL_SUCCESS, "", "1"},
      {"DSN=drv3", SQL_DRIVER_COMPLETE_REQUIRED, SQL_SUCCESS, "", "3"},
      // No dialog to ask: the string goes on as it is, to the default data source.
      {"UID=ann", SQL_DRIVER_COMPLETE, SQL_SUCCESS, "", "1"},
      {"DSN=drv3", SQL_DRIVER_PROMPT, SQL_SUCCESS, "", "2"},
      {"DSN=;UID=ann", SQL_DRIVER_NOPROMPT, SQL_SUCCESS, "", "0"},
      {"DSN=drv3", 7, SQL_ERROR, "S1110", nullptr},
      {"DSN=nodriver", SQL_DRIVER_NOPROMPT, SQL_ERROR, "IM002", nullptr},
      {"FILEDSN=missing", SQL_DRIVER_NOPROMPT, SQL_ERROR, "IM015", nullptr},
  };
  for (const completion_case& c : cases) {
    SCOPED_TRACE(std::string(c.in ? c.in : "(null)") + " completion " + std::to_string(c.completion));
    fresh_connection();
    drv.command("clear-log");
    result r = connect_string(c.in, c.completion);
    EXPECT_EQ(r.rc, c.rc);
    std::vector<std::string> queued = states(SQL_HANDLE_DBC, hdbc_);
    EXPECT_EQ(queued, *c.queued ? std::vector<std::string>{c.queued} : std::vector<std::string>{});
    if (c.driver_got != nullptr) {
      EXPECT_EQ(drv.arg("SQLDriverConnect", "completion"), c.driver_got);
      EXPECT_EQ(conn()->state, conn_connected);
    } else {
      EXPECT_FALSE(drv.called("SQLDriverConnect"));
      EXPECT_EQ(conn()->state, conn_allocated);
    }
  }
}

TEST_F(DriverConnectTest, RefusesBadLengthsAndASecondConnect) {
  SQLCHAR in[] = "DSN=drv3";
  SQLCHAR out[64];
  SQLSMALLINT len = 0;
  EXPECT_EQ(SQLDriverConnect(hdbc_, nullptr, in, -5, out, sizeof out, &len, SQL_DRIVER_NOPROMPT), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"S1090"});
  EXPECT_EQ(SQLDriverConnect(hdbc_, nullptr, in, SQL_NTS, out, -5, &len, SQL_DRIVER_NOPROMPT), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"S1090"});
  ASSERT_EQ(SQLDriverConnect(hdbc_, nullptr, in, SQL_NTS, out, sizeof out, &len, SQL_DRIVER_NOPROMPT), SQL_SUCCESS);
  EXPECT_EQ(SQLDriverConnect(hdbc_, nullptr, in, SQL_NTS, out, sizeof out, &len, SQL_DRIVER_NOPROMPT), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"08002"});
}

TEST_F(DriverConnectTest, AnOutputCapacityOfNtsReachesTheDriverAndNothingIsWritten) {
  TestDriver drv(TESTDRV3_PATH);
  result r = connect_string("DSN=drv3", SQL_DRIVER_NOPROMPT, false, SQL_NTS);
  EXPECT_EQ(r.rc, SQL_SUCCESS_WITH_INFO) << "the driver's own answer: no room for its string";
  EXPECT_EQ(drv.arg("SQLDriverConnect", "out_max"), "-3");
  EXPECT_EQ(r.out, "########");
}

TEST_F(DriverConnectTest, TheDriverMissingItsEntryIsUnloaded) {
  result r = connect_string("DSN=nodc", SQL_DRIVER_NOPROMPT);
  EXPECT_EQ(r.rc, SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"IM001"});
  EXPECT_EQ(conn()->driver_env, nullptr);
}

// The driver receives the string in its own kind: converted and SQL_NTS when
// the kinds differ, the caller's text and length when they agree.
TEST_F(DriverConnectTest, TheDriverGetsTheStringInItsKind) {
  struct {
    bool wide;
    const char* in;
    SQLSMALLINT in_len;
    const char* driver;
    const char* entry;
    const char* got;
    const char* got_len;
  } cases[] = {
      {false, "DSN=drv3xyz", 8, TESTDRV3_PATH, "SQLDriverConnect", "\"DSN=drv3\"", "8"},
      {true, "DSN=drv3xyz", 8, TESTDRV3_PATH, "SQLDriverConnect", "\"DSN=drv3\"", "-3"},
      {false, "DSN=drvw", SQL_NTS, TESTDRVW_PATH, "SQLDriverConnectW", "\"DSN=drvw\"", "-3"},
      {true, "DRIVER=TestDriverW", SQL_NTS, TESTDRVW_PATH, "SQLDriverConnectW", "\"DRIVER=TestDriverW\"", "-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.wide ? "W " : "A ") + c.in);
    fresh_connection();
    TestDriver drv(c.driver);
    ASSERT_EQ(connect_string(c.in, SQL_DRIVER_NOPROMPT, c.wide, 512, c.in_len).rc, SQL_SUCCESS);
    EXPECT_EQ(drv.arg(c.entry, "in"), c.got);
    EXPECT_EQ(drv.arg(c.entry, "in_len"), c.got_len);
  }
}

// Lengths of the output: bytes for an 8-bit caller, characters times the
// size of SQLWCHAR for a wide one, whatever the driver's kind; a buffer one
// short holds the string cut, terminated.
TEST_F(DriverConnectTest, OutputStringAndLengthForEveryKind) {
  for (bool wide : {false, true}) {
    for (const char* dsn : {"drv3", "drvw"}) {
      TestDriver drv(std::string(dsn) == "drv3" ? TESTDRV3_PATH : TESTDRVW_PATH);
      std::string full = "DSN=" + std::string(dsn) + ";UID=ann;DATABASE=sales";
      drv.command("connstr " + full);
      SQLSMALLINT unit = wide ? sizeof(SQLWCHAR) : 1;
      for (int short_by : {0, 1}) {
        SCOPED_TRACE(std::string(wide ? "W caller, " : "A caller, ") + dsn + (short_by ? ", one short" : ", fits"));
        fresh_connection();
        std::string in = "DSN=" + std::string(dsn);
        result r = connect_string(in.c_str(), SQL_DRIVER_NOPROMPT, wide, SQLSMALLINT(full.size() + 1 - short_by));
        std::string expected = full.substr(0, full.size() - short_by);
        EXPECT_EQ(r.rc, short_by ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.out_len, SQLSMALLINT(expected.size() * unit));
      }
    }
  }
}

class FileDsnTest : public DriverConnectTest {
 protected:
  void SetUp() override {
    DriverConnectTest::SetUp();
    sandbox_.write("filedsn/f1.dsn", std::string("[ODBC]\nDRIVER=") + TESTDRV3_PATH + "\nUID=ann\n");
  }
};

// The merged string goes to the driver; the caller's output names the file
// when the whole key fits, and never a part of it.
TEST_F(FileDsnTest, MergesTheFileAndNamesItInTheOutput) {
  TestDriver drv(TESTDRV3_PATH);
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "W caller" : "A caller");
    fresh_connection();
    result r = connect_string("FILEDSN=f1;PWD=pw", SQL_DRIVER_NOPROMPT, wide);
    ASSERT_EQ(r.rc, SQL_SUCCESS);
    std::string got = drv.arg("SQLDriverConnect", "in");
    std::string merged = got.substr(1, got.size() - 2);
    EXPECT_EQ(merged.rfind(std::string("DRIVER=") + TESTDRV3_PATH + ";", 0), 0u) << merged;
    EXPECT_NE(merged.find("UID=ann"), std::string::npos);
    EXPECT_NE(merged.find("PWD=pw"), std::string::npos);
    EXPECT_EQ(merged.find("FILEDSN"), std::string::npos);
    std::string with_key = merged + ";FILEDSN=f1";
    EXPECT_EQ(r.out, with_key);

    SQLSMALLINT unit = wide ? sizeof(SQLWCHAR) : 1;
    for (int short_by : {0, 1}) {
      fresh_connection();
      r = connect_string("FILEDSN=f1;PWD=pw", SQL_DRIVER_NOPROMPT, wide, SQLSMALLINT(with_key.size() + 1 - short_by));
      std::string expected = short_by ? merged : with_key;
      EXPECT_EQ(r.out, expected);
      EXPECT_EQ(r.out_len, SQLSMALLINT(expected.size() * unit));
    }
  }
}

TEST_F(FileDsnTest, ADsnAheadOfTheFileWins) {
  TestDriver drv(TESTDRV3_PATH);
  result r = connect_string("DSN=drv3;FILEDSN=f1", SQL_DRIVER_NOPROMPT);
  ASSERT_EQ(r.rc, SQL_SUCCESS);
  EXPECT_EQ(drv.arg("SQLDriverConnect", "in"), "\"DSN=drv3;FILEDSN=f1\"");
  EXPECT_EQ(r.out, "DSN=drv3;FILEDSN=f1");
}

// The completed string is saved without its password, for either caller,
// with or without an output buffer, whatever the driver's kind.
TEST_F(FileDsnTest, SaveFileKeepsNoPassword) {
  struct {
    bool wide;
    SQLSMALLINT out_max;
    const char* dsn;
  } cases[] = {{false, -99, "drv3"}, {false, 512, "drv3"}, {true, -99, "drv3"}, {true, 512, "drvw"}};
  int n = 0;
  for (const auto& c : cases) {
    // Appended, not "s" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
    std::string file = "s";
    file += std::to_string(n++);
    SCOPED_TRACE(file);
    fresh_connection();
    std::string in = "DSN=" + std::string(c.dsn) + ";UID=ann;PWD=secret;SAVEFILE=" + file;
    result r = connect_string(in.c_str(), SQL_DRIVER_NOPROMPT, c.wide, c.out_max);
    ASSERT_EQ(r.rc, SQL_SUCCESS);
    EXPECT_EQ(conn()->cp_timeout, 0);
    if (c.out_max > 0) {
      EXPECT_EQ(r.out, in + ";SAVEFILE=" + file);
    }
    std::string saved = sandbox_.read("filedsn/" + file + ".dsn");
    std::string pairs = saved;
    std::erase(pairs, ' ');
    EXPECT_NE(pairs.find("UID=ann\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("secret"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("SAVEFILE"), std::string::npos) << saved;
  }
}

// Spellings of the password's key that the file would read back, or a driver
// could take, as the password: PWD or PASSWORD in any case, with white space,
// quotes and braces around it; or after quotes and before a quote and more
// text, as the file's search skips leading quotes and cuts a key at the next.
// The ones found by trying come first.
std::vector<std::string> password_spellings() {
  std::vector<std::string> spellings = {" PWD", "\tPWD", "PWD\f", "PWD\v", "{PWD}", "\"PWD\""};
  std::mt19937 rng(4242);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  auto some = [&](const std::string& of) {
    std::string text;
    for (size_t n = pick(4); n > 0; --n) text += of[pick(of.size())];
    return text;
  };
  const std::string decorations = " \t\f\v\"'{}", quotes = "\"'";
  for (int i = 0; i < 300; ++i) {
    std::string name = pick(2) ? "PWD" : "PASSWORD";
    for (char& c : name) c = pick(2) ? c : static_cast<char>(tolower(c));
    if (pick(4) == 0) {
      spellings.push_back(some(quotes) + name + quotes[pick(2)] + some("ab " + quotes));
    } else {
      spellings.push_back(some(decorations) + name + some(decorations));
    }
  }
  return spellings;
}

// Whatever the spelling, the password never reaches the saved file, while the
// other keys do.
TEST_F(FileDsnTest, SaveFileKeepsNoPasswordUnderAnySpelling) {
  int n = 0;
  for (const std::string& key : password_spellings()) {
    std::string file = "p" + std::to_string(n++);
    // SAVEFILE first: a key that opens a brace takes in the rest of the string.
    std::string in = "DSN=drv3;SAVEFILE=" + file + ";UID=ann;" + key + "=secret";
    SCOPED_TRACE(testing::PrintToString(key));
    fresh_connection();
    ASSERT_EQ(connect_string(in.c_str(), SQL_DRIVER_NOPROMPT).rc, SQL_SUCCESS);
    std::string saved = sandbox_.read("filedsn/" + file + ".dsn");
    EXPECT_EQ(saved.find("secret"), std::string::npos) << saved;
    std::string pairs = saved;
    std::erase(pairs, ' ');
    EXPECT_NE(pairs.find("UID=ann\n"), std::string::npos) << saved;
  }
}

// A completed string that leaves a "{" open would take the appended key into
// its last value, so none is appended.
TEST_F(FileDsnTest, NoKeyIsAppendedAfterAnOpenBrace) {
  result r = connect_string("DSN=drv3;SAVEFILE=s;UID={u", SQL_DRIVER_NOPROMPT);
  ASSERT_EQ(r.rc, SQL_SUCCESS);
  EXPECT_EQ(r.out, "DSN=drv3;SAVEFILE=s;UID={u");
}

// Also when the string holds no key that is ever saved: the file was still
// not made.
TEST_F(FileDsnTest, AFailedSaveIsAWarningOnAConnectedConnection) {
  for (const char* in : {"DSN=drv3;UID=ann;SAVEFILE=/nonexistent-velto-dir/x",
                         "DSN=drv3;SAVEFILE=/nonexistent-velto-dir/x",
                         "DSN=drv3;PWD=pw;SAVEFILE=/nonexistent-velto-dir/x"}) {
    SCOPED_TRACE(in);
    fresh_connection();
    result r = connect_string(in, SQL_DRIVER_NOPROMPT);
    EXPECT_EQ(r.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"01S08"});
    EXPECT_EQ(conn()->state, conn_connected);
  }
}

TEST_F(DriverConnectTest, ADataSourceNameIsCutTo32Characters) {
  std::string forty = long_dsn + "6789abcd";
  ASSERT_EQ(connect_string(("DSN=" + forty).c_str(), SQL_DRIVER_NOPROMPT).rc, SQL_SUCCESS);
  EXPECT_EQ(conn()->driver_env->unicode_driver, 0) << "the 32-character data source names the 8-bit driver";
}

// With pooling on only a string saved as a file may complete; the string is
// the key a connection is later parked under.
TEST_F(DriverConnectTest, PoolingAsksForNoPrompt) {
  env()->connection_pooling = 1;
  EXPECT_EQ(connect_string("DSN=drv3", SQL_DRIVER_COMPLETE).rc, SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"HY110"});
  EXPECT_EQ(connect_string("DSN=drv3", 7).rc, SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"HY110"});
  EXPECT_EQ(connect_string("DSN=drv3;SAVEFILE=p1", SQL_DRIVER_COMPLETE).rc, SQL_SUCCESS);
  fresh_connection();
  ASSERT_EQ(connect_string("DSN=drv3", SQL_DRIVER_NOPROMPT, true).rc, SQL_SUCCESS);
  ASSERT_NE(conn()->cp_connstr, nullptr);
  EXPECT_STREQ(conn()->cp_connstr, "DSN=drv3");
  env()->connection_pooling = 0;
}

// Another thread goes on while the driver connects; the connection itself is
// busy.
TEST_F(DriverConnectTest, TheDriverConnectsWithTheMutexReleased) {
  TestDriver drv(TESTDRV3_PATH);
  drv.block("SQLDriverConnect");
  result first{};
  std::thread connecting([&] { first = connect_string("DSN=drv3", SQL_DRIVER_NOPROMPT); });
  drv.wait_blocked("SQLDriverConnect");
  SQLHENV other = nullptr;
  EXPECT_EQ(SQLAllocEnv(&other), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeEnv(other), SQL_SUCCESS);
  SQLCHAR in[] = "DSN=drv3";
  EXPECT_EQ(SQLDriverConnect(hdbc_, nullptr, in, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT), SQL_ERROR);
  drv.release("SQLDriverConnect");
  connecting.join();
  EXPECT_EQ(first.rc, SQL_SUCCESS);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"S1010"});
}

}  // namespace
