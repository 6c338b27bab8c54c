// SQLConnect, SQLDisconnect and the driver load and unload behind them, over
// the project's test drivers: which driver entries ran, with what text, and
// what the manager kept.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "conn_test_support.h"
#include "dm/driver_call.h"
#include "dm/driver_load.h"
#include "dm/global_lock.h"
#include "dm/library.h"
#include "stmt/descriptor.h"
#include "stmt/statement.h"
#include "testdrv_client.h"

using namespace conn_test;
using velto_test::TestDriver;

namespace {

// Data sources over every test driver, one per library path.
std::string data_sources() {
  std::string ini;
  // Appends one section. The extra argument must end its own line: "UnloadSafe=1" with its newline
  // follows the Driver line, and the last newline leaves a blank line before the next section.
  auto add = [&](const char* name, const char* path, const char* extra = "") {
    ini += std::string("[") + name + "]\nDriver=" + path + "\n" + extra + "\n";
  };
  add("drv3", TESTDRV3_PATH);
  add("drvw", TESTDRVW_PATH);
  add("drv2", TESTDRV2_PATH);
  add("drv3only", TESTDRV3_ONLY_PATH);
  add("noconnect", CONN_DRV_NOCONNECT_PATH);
  add("noenv", CONN_DRV_NOENV_PATH);
  add("nodbc", CONN_DRV_NODBC_PATH);
  add("nooptions", CONN_DRV_NOOPTIONS_PATH);
  add("drv3safe", TESTDRV3_PATH, "UnloadSafe=1\n");
  // Names a section of odbcinst.ini instead of a path; that section leads to the same library as
  // drv3.
  add("drv3named", "TestDriver3");
  add("drv3managed", TESTDRV3_PATH, "ThreadManager=1\n");
  return ini;
}

// Reduces each log line to the function name before its first space: "SQLSetConnectAttr attr=103
// value=15 len=0" gives "SQLSetConnectAttr". A line with no space is kept whole, as find then
// returns npos.
std::vector<std::string> entries(TestDriver& drv) {
  std::vector<std::string> names;
  for (const std::string& line : drv.log()) names.push_back(line.substr(0, line.find(' ')));
  return names;
}

// The template parameter is the ODBC version the application claims through odbc_version(). The
// two aliases below give the same data sources to a version 3 and a version 2 application.
template <int Version>
class DriverTestAt : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    sandbox_.write("odbc.ini", data_sources());
    // The pool settings sit in the driver's section, so they show up on a connection whose data
    // source names TestDriver3, such as drv3named.
    sandbox_.write("odbcinst.ini", std::string("[TestDriver3]\nDriver=") + TESTDRV3_PATH + "\nCPTimeout=30\n"
                                   "CPProbe=select 1\n");
  }
  int odbc_version() const override { return Version; }
  // The driver entries that a disconnect and the free of the connection ran.
  std::vector<std::string> entries_of_disconnect_and_free(TestDriver& drv) {
    // Clearing the log first drops the entries of the connect, so the result holds just the calls
    // made from the disconnect on. The handle is set to null because it is gone after the free;
    // conn() must not be used after this helper.
    drv.command("clear-log");
    EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeConnect(hdbc_), SQL_SUCCESS);
    hdbc_ = nullptr;
    return entries(drv);
  }
};
using DriverTest = DriverTestAt<3>;
using Odbc2App = DriverTestAt<2>;


TEST_F(DriverTest, ConnectsAnOdbc3DriverAndKeepsItAcrossDisconnect) {
  TestDriver drv(TESTDRV3_PATH);
  ASSERT_EQ(connect("drv3"), SQL_SUCCESS);
  EXPECT_EQ(conn()->state, conn_connected);
  EXPECT_EQ(conn()->head.last_rc, SQL_SUCCESS);
  driver_env_rec* rec = conn()->driver_env;
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->driver_odbc_version, 3);
  EXPECT_EQ(rec->unicode_driver, 0);
  EXPECT_EQ(rec->thread_safe, 1);
  // In order: the driver's environment, its version, its connection, the connect itself, then one
  // SQLGetInfo for each of the two cursor behaviours.
  EXPECT_EQ(entries(drv), (std::vector<std::string>{"SQLAllocHandle", "SQLSetEnvAttr", "SQLAllocHandle", "SQLConnect",
                                                    "SQLGetInfo", "SQLGetInfo"}));
  EXPECT_EQ(drv.arg("SQLSetEnvAttr", "value"), "3");
  EXPECT_EQ(drv.arg("SQLConnect", "dsn"), "\"drv3\"");
  EXPECT_EQ(drv.arg("SQLConnect", "pwd"), "\"secret\"");

  SQLHDBC driver_hdbc = conn()->driver_hdbc;
  drv.command("clear-log");
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  EXPECT_EQ(conn()->state, conn_allocated);
  // Disconnecting closes the session but keeps the driver record and the driver's connection
  // handle. The second connect to the same library reuses both, so its log has no SQLAllocHandle.
  EXPECT_EQ(conn()->driver_env, rec);
  ASSERT_EQ(connect("drv3"), SQL_SUCCESS);
  EXPECT_EQ(conn()->driver_hdbc, driver_hdbc);
  EXPECT_EQ(entries(drv), (std::vector<std::string>{"SQLDisconnect", "SQLConnect", "SQLGetInfo", "SQLGetInfo"}))
      << "a reconnect makes no new driver handles";
}

TEST_F(DriverTest, AWideCallerReachesAnEightBitDriverWithConvertedText) {
  // The conversion needs a locale that can hold the accented letter; in C.UTF-8 it takes two
  // bytes.
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  TestDriver drv(TESTDRV3_PATH);
  // The length of 4 counts wide characters and cuts off XYZ. The converted text is five bytes
  // long, so passing 4 on would lose its last letter; the driver gets terminated text and SQL_NTS
  // (-3) instead.
  ASSERT_EQ(SQLConnectW(hdbc_, wtext(L"drv3"), SQL_NTS, wtext(L"us\u00e9rXYZ"), 4, wtext(L"pw"), SQL_NTS),
            SQL_SUCCESS);
  EXPECT_TRUE(drv.called("SQLConnect"));
  EXPECT_EQ(drv.arg("SQLConnect", "dsn"), "\"drv3\"");
  EXPECT_EQ(drv.arg("SQLConnect", "uid"), "\"us\u00e9r\"");
  for (const char* len : {"dsn_len", "uid_len", "pwd_len"}) EXPECT_EQ(drv.arg("SQLConnect", len), "-3") << len;
}

TEST_F(DriverTest, AnEightBitCallerReachesAUnicodeDriverWithWideText) {
  TestDriver drv(TESTDRVW_PATH);
  // The name is not terminated where its length ends: 4 of "drvwXYZ" is "drvw". The manager must
  // cut before it converts, since the driver is given SQL_NTS and would otherwise read the tail
  // too.
  ASSERT_EQ(SQLConnect(hdbc_, text("drvwXYZ"), 4, text("user"), SQL_NTS, text("pw"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(conn()->driver_env->unicode_driver, 1);
  EXPECT_FALSE(drv.called("SQLConnect"));
  EXPECT_EQ(drv.arg("SQLConnectW", "dsn"), "\"drvw\"");
  EXPECT_EQ(drv.arg("SQLConnectW", "dsn_len"), "-3");
  EXPECT_TRUE(drv.called("SQLGetInfoW")) << "every text function of a Unicode driver goes by its W name";
}

TEST_F(DriverTest, SameKindTextAndLengthsPassUnchanged) {
  TestDriver drv(TESTDRV3_PATH);
  // With no conversion the lengths 4 and 4 go on as they came, and they alone keep the XYZ tails
  // out of what the driver reads.
  ASSERT_EQ(SQLConnect(hdbc_, text("drv3XYZ"), 4, text("userXYZ"), 4, text("pw"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(drv.arg("SQLConnect", "dsn"), "\"drv3\"");
  EXPECT_EQ(drv.arg("SQLConnect", "dsn_len"), "4");
  EXPECT_EQ(drv.arg("SQLConnect", "uid_len"), "4");
}

TEST_F(Odbc2App, AnOdbc2ApplicationNegotiatesItsVersionWithAnOdbc3Driver) {
  TestDriver drv(TESTDRV3_PATH);
  ASSERT_EQ(connect("drv3"), SQL_SUCCESS);
  // The driver is told the application's version, 2, while the record keeps 3 for what the driver
  // itself can do. The two numbers must not be mixed up: the record's 3 goes with the handle
  // functions used to free.
  EXPECT_EQ(drv.arg("SQLSetEnvAttr", "value"), "2");
  EXPECT_EQ(conn()->driver_env->driver_odbc_version, 3);
  // With both free forms on offer the unload prefers SQLFreeHandle.
  EXPECT_EQ(entries_of_disconnect_and_free(drv),
            (std::vector<std::string>{"SQLDisconnect", "SQLFreeHandle", "SQLFreeHandle"}));
}

TEST_F(DriverTest, AnOdbc3ApplicationUsesAnOdbc2DriversOwnFunctions) {
  TestDriver drv(TESTDRV2_PATH);
  ASSERT_EQ(connect("drv2"), SQL_SUCCESS);
  EXPECT_EQ(conn()->driver_env->driver_odbc_version, 2);
  // No SQLSetEnvAttr appears, as this driver is not asked for a version. The handles are made with
  // the ODBC 2 functions, and below they are given back with the matching ones, the connection
  // before the environment.
  EXPECT_EQ(entries(drv), (std::vector<std::string>{"SQLAllocEnv", "SQLAllocConnect", "SQLConnect", "SQLGetInfo",
                                                    "SQLGetInfo"}));
  EXPECT_EQ(entries_of_disconnect_and_free(drv),
            (std::vector<std::string>{"SQLDisconnect", "SQLFreeConnect", "SQLFreeEnv"}));
}

TEST_F(DriverTest, AVersionAnsweredWithAWarningLeavesAnOdbc2Driver) {
  TestDriver drv(TESTDRV3_PATH);
  // Only the answer to the version request is changed. A warning there does not count as
  // agreement, so the driver is treated as version 2, yet the connect itself still returns a plain
  // success.
  drv.command("version-rc SQL_SUCCESS_WITH_INFO");
  ASSERT_EQ(connect("drv3"), SQL_SUCCESS);
  EXPECT_EQ(conn()->driver_env->driver_odbc_version, 2);
}

TEST_F(DriverTest, ADriverWithoutAConnectFunctionIsUnloaded) {
  TestDriver drv(CONN_DRV_NOCONNECT_PATH);
  EXPECT_EQ(connect("noconnect"), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"IM001"});
  EXPECT_EQ(conn()->driver_env, nullptr);
  // The record leaves the environment's list as well, unlike after a failed connection allocation,
  // where it stays with a count of 0. A later connect therefore loads the driver afresh.
  EXPECT_EQ(env()->driver_envs, nullptr);
  EXPECT_EQ(drv.count("SQLFreeHandle"), 2) << "the driver's connection and environment went back";
}

TEST_F(DriverTest, ADriverWithoutEnvironmentFunctionsIsIM004) {
  TestDriver drv(CONN_DRV_NOENV_PATH);
  EXPECT_EQ(connect("noenv"), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"IM004"});
  EXPECT_EQ(env()->driver_envs, nullptr);
}

// Only a success or a warning makes a driver handle; any other answer is a
// failure, not a handle left unset.
TEST_F(DriverTest, AnUnexpectedAnswerOfTheEnvironmentAllocationIsIM004) {
  TestDriver drv(TESTDRV3_PATH);
  // The first SQLAllocHandle is the one for the driver's environment, so this answer ends the load
  // before any connection handle is asked for.
  drv.command("rc SQLAllocHandle SQL_INVALID_HANDLE 1");
  EXPECT_EQ(connect("drv3"), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"IM004"});
  EXPECT_EQ(env()->driver_envs, nullptr);
  // The driver's raw answer is kept on the environment, the handle the call was made for, while
  // the IM004 is queued on the connection the application can ask.
  EXPECT_EQ(env()->head.last_rc, SQL_INVALID_HANDLE);
}

TEST_F(DriverTest, AFailedConnectionAllocationKeepsTheRecordUntilTheEnvironmentGoes) {
  TestDriver drv(TESTDRV3_PATH);
  // The answers are used up in order: the environment allocation succeeds, then the connection
  // allocation fails. That leaves a driver environment with no connection on it.
  drv.command("rc SQLAllocHandle SQL_SUCCESS 1\nrc SQLAllocHandle SQL_INVALID_HANDLE 1");
  EXPECT_EQ(connect("drv3"), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"IM005"});
  EXPECT_EQ(conn()->driver_env, nullptr);
  ASSERT_NE(env()->driver_envs, nullptr);
  // The connection let go of the record, but the record still owns a live driver environment, so
  // it stays listed with no users.
  EXPECT_EQ(env()->driver_envs->refcount, 0);

  ASSERT_EQ(SQLFreeConnect(hdbc_), SQL_SUCCESS);
  hdbc_ = nullptr;
  drv.command("clear-log");
  ASSERT_EQ(SQLFreeEnv(henv_), SQL_SUCCESS);
  // A new environment takes the place of the freed one, so that the fixture still has a valid
  // handle to clean up.
  ASSERT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS);
  // Type 1 is SQL_HANDLE_ENV. With the log cleared after the connection was freed, this call can
  // only come from the free of the environment.
  EXPECT_EQ(drv.arg("SQLFreeHandle", "type"), "1")
      << "the environment's free gives the unused record's driver environment back";
}

TEST_F(DriverTest, AConnectionAllocationFailureIsIM005) {
  TestDriver drv(CONN_DRV_NODBC_PATH);
  EXPECT_EQ(connect("nodbc"), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"IM005"});
  // The driver's environment was made first, so the failure belongs to the connection and is
  // IM005, not IM004.
  EXPECT_TRUE(drv.called("SQLAllocEnv"));
}

TEST_F(DriverTest, TwoConnectionsShareOneRecordAndOneDriverEnvironment) {
  TestDriver drv(TESTDRV3_PATH);
  SQLHDBC second = nullptr;
  ASSERT_EQ(SQLAllocConnect(henv_, &second), SQL_SUCCESS);
  ASSERT_EQ(connect("drv3"), SQL_SUCCESS);
  // A different data source that leads to the same library joins the existing record: the count
  // goes to 2 and the driver is told its version once, but each connection has a driver handle of
  // its own.
  ASSERT_EQ(SQLConnect(second, text("drv3named"), SQL_NTS, text(""), SQL_NTS, text(""), SQL_NTS), SQL_SUCCESS);
  auto* other = static_cast<connection_rec*>(second);
  ASSERT_EQ(other->driver_env, conn()->driver_env);
  EXPECT_EQ(conn()->driver_env->refcount, 2);
  EXPECT_NE(other->driver_hdbc, conn()->driver_hdbc);
  // Pool settings belong to the connection and not to the shared record, so joining a record that
  // was made without them loses nothing.
  EXPECT_EQ(other->cp_timeout, 30) << "pool settings of a driver named in odbcinst.ini";
  EXPECT_STREQ(other->cp_probe, "select 1");
  EXPECT_EQ(drv.count("SQLSetEnvAttr"), 1);

  ASSERT_EQ(SQLDisconnect(second), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeConnect(second), SQL_SUCCESS);
  // One user is left, so the driver's environment must survive; freeing it here would pull it from
  // under the first connection.
  EXPECT_EQ(conn()->driver_env->refcount, 1);
  EXPECT_EQ(drv.count("SQLFreeHandle"), 1) << "only the connection's own driver handle";
}

// The first connection of an environment to a library decides whether calls
// into it are serialised, whatever later data sources say.
TEST_F(DriverTest, ThreadManagerOfALaterDataSourceChangesNothing) {
  SQLHDBC second = nullptr;
  ASSERT_EQ(SQLAllocConnect(henv_, &second), SQL_SUCCESS);
  ASSERT_EQ(connect("drv3"), SQL_SUCCESS);
  ASSERT_EQ(SQLConnect(second, text("drv3managed"), SQL_NTS, text(""), SQL_NTS, text(""), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(static_cast<connection_rec*>(second)->driver_env, conn()->driver_env);
  // The second data source asks for ThreadManager=1 but joins the record the first one made, whose
  // thread_safe is already set to 1. Changing it then would alter the locking under a connection
  // already in use.
  EXPECT_EQ(conn()->driver_env->thread_safe, 1);
  SQLDisconnect(second);
  SQLFreeConnect(second);
}

TEST_F(DriverTest, TwoEnvironmentsKeepTwoRecordsOverOneLibraryEntry) {
  TestDriver drv(TESTDRV3_PATH);
  SQLHENV henv2 = nullptr;
  SQLHDBC hdbc2 = nullptr;
  ASSERT_EQ(SQLAllocEnv(&henv2), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(henv2, &hdbc2), SQL_SUCCESS);
  ASSERT_EQ(connect("drv3"), SQL_SUCCESS);
  ASSERT_EQ(SQLConnect(hdbc2, text("drv3"), SQL_NTS, text(""), SQL_NTS, text(""), SQL_NTS), SQL_SUCCESS);
  auto* other = static_cast<connection_rec*>(hdbc2);
  EXPECT_NE(other->driver_env, conn()->driver_env);
  // There are two levels of sharing: a driver record belongs to one environment, while a library
  // is entered once for the process. Hence two version calls to the driver but one handle, held by
  // two users.
  EXPECT_EQ(other->driver_env->library, conn()->driver_env->library);
  EXPECT_EQ(drv.count("SQLSetEnvAttr"), 2);
  int entries_for_path = 0;
  for (loaded_library_rec* lib = pRoot; lib != nullptr; lib = lib->next) {
    // Matched by path and counted, so that a second entry for the same file would fail the test
    // even if its own count looked right.
    if (std::strcmp(lib->path, TESTDRV3_PATH) == 0) {
      entries_for_path++;
      EXPECT_EQ(lib->refcount, 2u);
    }
  }
  EXPECT_EQ(entries_for_path, 1);
  SQLDisconnect(hdbc2);
  SQLFreeConnect(hdbc2);
  SQLFreeEnv(henv2);
}

TEST_F(DriverTest, UnloadSafeClosesTheLibraryWithItsLastUser) {
  ASSERT_EQ(connect("drv3safe"), SQL_SUCCESS);
  void* library = conn()->driver_env->library;
  // The entry is looked up by handle while the library is still open, because closing it sets that
  // handle to null. The entry itself stays allocated after the close, which is why it can be read
  // at the end of the test.
  loaded_library_rec* entry = nullptr;
  for (loaded_library_rec* lib = pRoot; lib != nullptr; lib = lib->next)
    if (lib->handle == library) entry = lib;
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  EXPECT_EQ(entry->handle, library) << "disconnecting unloads nothing";
  ASSERT_EQ(SQLFreeConnect(hdbc_), SQL_SUCCESS);
  hdbc_ = nullptr;
  EXPECT_EQ(entry->handle, nullptr);
  EXPECT_EQ(entry->refcount, 0u);
}

// Options set before connecting stay with the connection when it moves to
// another library, and reach the new driver.
TEST_F(DriverTest, MovingToAnotherLibraryKeepsTheApplicationsOptions) {
  TestDriver first(TESTDRV3_PATH);
  TestDriver second(TESTDRV3_ONLY_PATH);
  ASSERT_EQ(connect("drv3"), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  // Set straight in the record after the disconnect, as options the application has chosen but no
  // driver has seen. The next connect changes library, which frees the old driver's handles but
  // must leave these fields alone.
  conn()->packet_size = 4096;
  conn()->txn_isolation = 8;
  ASSERT_EQ(connect("drv3only"), SQL_SUCCESS);
  EXPECT_EQ(first.count("SQLFreeHandle"), 2) << "the first driver's connection and environment went back";
  EXPECT_EQ(conn()->packet_size, 4096u);
  EXPECT_EQ(conn()->txn_isolation, 8u);
  std::vector<std::string> sets = second.calls("SQLSetConnectAttr");
  ASSERT_EQ(sets.size(), 2u);
  // 112 is the packet size and 108 the transaction isolation. The space after the number keeps a
  // longer number that starts with the same digits from matching.
  EXPECT_NE(sets[0].find("attr=112 "), std::string::npos) << sets[0];
  EXPECT_NE(sets[1].find("attr=108 "), std::string::npos) << sets[1];
}

TEST_F(DriverTest, OptionsSetBeforeConnectingAreSentAfterIt) {
  TestDriver drv(TESTDRV3_PATH);
  conn()->autocommit = 0;
  conn()->txn_isolation = 8;
  ASSERT_EQ(connect("drv3"), SQL_SUCCESS);
  std::vector<std::string> sets = drv.calls("SQLSetConnectOption");
  // Exactly two calls: autocommit (102) and then isolation (108). Options the application did not
  // touch are not sent, so the driver keeps its own defaults for them.
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_NE(sets[0].find("option=102 value=0"), std::string::npos) << sets[0];
  EXPECT_NE(sets[1].find("option=108 value=8"), std::string::npos) << sets[1];
}

TEST_F(DriverTest, ARefusedReplayedOptionIsIM006AndTheConnectionStays) {
  TestDriver drv(TESTDRV3_PATH);
  conn()->autocommit = 0;
  drv.command("rc SQLSetConnectOption SQL_ERROR 1");
  // The session is already open when the option is refused, so the refusal becomes a warning and
  // the application keeps a usable connection.
  EXPECT_EQ(connect("drv3"), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"IM006"});
  EXPECT_EQ(conn()->state, conn_connected);
}

TEST_F(DriverTest, StoredDriverOptionsReachTheDriverAtLoadNewestFirst) {
  TestDriver drv(TESTDRV3_PATH);
  char text_value[] = "text option";
  conn()->login_timeout = 15;
  {
    // The store is called with the global mutex held. The block ends before the connect, which
    // must be entered without it: a second lock by one thread aborts in the test builds.
    global_lock_guard lock;
    ASSERT_EQ(_veltodm_drvopt_store(conn(), 1500, 9, char_kind_narrow), 0);
    ASSERT_EQ(_veltodm_drvopt_store(conn(), 1051, reinterpret_cast<SQLULEN>(text_value), char_kind_narrow), 0);
  }
  ASSERT_EQ(connect("drv3"), SQL_SUCCESS);
  std::vector<std::string> sets = drv.calls("SQLSetConnectOption");
  ASSERT_EQ(sets.size(), 3u);
  // The login timeout (103), a field of the connection, goes ahead of the stored options. Those
  // follow in reverse order of storing: 1051 was stored after 1500 and is sent before it.
  EXPECT_NE(sets[0].find("option=103 value=15"), std::string::npos) << sets[0];
  EXPECT_NE(sets[1].find("option=1051"), std::string::npos) << sets[1];
  EXPECT_NE(sets[2].find("option=1500 value=9"), std::string::npos) << sets[2];
}

// Text options reach the driver in its own character kind; the attribute
// form gets SQL_NTS for text and 0 for numbers.
TEST_F(DriverTest, StoredTextOptionsAreConvertedToTheDriversKind) {
  TestDriver wide(TESTDRVW_PATH);
  TestDriver attr_only(TESTDRV3_ONLY_PATH);
  char narrow_text[] = "narrow";
  wchar_t wide_text[] = L"wide";
  SQLHDBC second = nullptr;
  ASSERT_EQ(SQLAllocConnect(henv_, &second), SQL_SUCCESS);
  auto* other = static_cast<connection_rec*>(second);
  other->login_timeout = 15;
  {
    global_lock_guard lock;
    ASSERT_EQ(_veltodm_drvopt_store(conn(), 1051, reinterpret_cast<SQLULEN>(narrow_text), char_kind_narrow), 0);
    // Each stored text carries its kind, and each is stored in the kind its driver does not take,
    // so both directions of the conversion are covered.
    ASSERT_EQ(_veltodm_drvopt_store(other, 1051, reinterpret_cast<SQLULEN>(wide_text), char_kind_wide), 0);
  }
  ASSERT_EQ(connect("drvw"), SQL_SUCCESS);
  EXPECT_EQ(wide.arg("SQLSetConnectOptionW", "value"), "\"narrow\"");

  ASSERT_EQ(SQLConnect(second, text("drv3only"), SQL_NTS, text(""), SQL_NTS, text(""), SQL_NTS), SQL_SUCCESS);
  std::vector<std::string> sets = attr_only.calls("SQLSetConnectAttr");
  ASSERT_EQ(sets.size(), 2u);
  // The whole line is compared, so the length is checked too: 0 for the number, and -3, which is
  // SQL_NTS, for the text.
  EXPECT_EQ(sets[0], "SQLSetConnectAttr attr=103 value=15 len=0");
  EXPECT_EQ(sets[1], "SQLSetConnectAttr attr=1051 value=\"wide\" len=-3");
  SQLDisconnect(second);
  SQLFreeConnect(second);
}

// A warning queued while the driver was loaded reaches the connect's result.
TEST_F(DriverTest, ALoadWarningMakesTheConnectAWarning) {
  TestDriver drv(CONN_DRV_NOOPTIONS_PATH);
  // A login timeout gives the load an option to deliver. The IM004 queued on the way does not stop
  // the connect, but its success must then be reported as a warning, or the application would not
  // look at the queue.
  conn()->login_timeout = 15;
  EXPECT_EQ(connect("nooptions"), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"IM004"});
  EXPECT_EQ(conn()->state, conn_connected);
}

// The cursor-behaviour queries would clear the driver's warning of the
// connect; they wait until the behaviours are needed.
TEST_F(DriverTest, TheDriversConnectWarningStaysReadable) {
  TestDriver drv(TESTDRV3_PATH);
  // The answers to information types 23 and 24 are made different, 2 and 1, so that a mix-up of
  // commit and rollback would show at the end.
  drv.command("info16 23 2\ninfo16 24 1\nrc SQLConnect SQL_SUCCESS_WITH_INFO 1\n"
              "diag SQLConnect 01000 0 warned at connect");
  EXPECT_EQ(connect("drv3"), SQL_SUCCESS_WITH_INFO);
  EXPECT_FALSE(drv.called("SQLGetInfo"));
  EXPECT_EQ(conn()->head.last_rc, SQL_SUCCESS_WITH_INFO);
  using get_diag_rec_fn = SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*,
                                    SQLSMALLINT, SQLSMALLINT*);
  SQLCHAR state[6] = {}, message[128] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  // Asks the driver directly, past the manager, to prove that the warning is still on the driver's
  // own handle and no later call has cleared it.
  ASSERT_EQ(drv.entry<get_diag_rec_fn>("SQLGetDiagRec")(SQL_HANDLE_DBC, conn()->driver_hdbc, 1, state, &native,
                                                          message, sizeof message, &length),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "01000");

  {
    // Settling the behaviours is the step that was put off at connect. It runs under the mutex and
    // fills both fields from the driver's answers.
    global_lock_guard lock;
    _veltodm_cursor_behaviors_settle(conn());
  }
  EXPECT_EQ(conn()->cursor_commit_behavior, 2);
  EXPECT_EQ(conn()->cursor_rollback_behavior, 1);
}

TEST_F(DriverTest, ADisconnectWarningIsSuccessWithTheDriversCodeKept) {
  TestDriver drv(TESTDRV3_PATH);
  ASSERT_EQ(connect("drv3"), SQL_SUCCESS);
  drv.command("rc SQLDisconnect SQL_SUCCESS_WITH_INFO 1");
  EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  // The application sees a plain success, while last_rc keeps what the driver really answered. The
  // connection still goes back to the allocated state.
  EXPECT_EQ(conn()->head.last_rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(conn()->state, conn_allocated);
}

TEST_F(DriverTest, ARefusedDisconnectLeavesTheConnectionConnected) {
  TestDriver drv(TESTDRV3_PATH);
  ASSERT_EQ(connect("drv3"), SQL_SUCCESS);
  drv.command("rc SQLDisconnect SQL_ERROR 1");
  EXPECT_EQ(SQLDisconnect(hdbc_), SQL_ERROR);
  // The state changes only once the driver has agreed. The connection therefore still refuses a
  // free with S1010 and a second connect with 08002.
  EXPECT_EQ(conn()->state, conn_connected);
  EXPECT_EQ(SQLFreeConnect(hdbc_), SQL_ERROR) << "a connected connection cannot be freed";
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"S1010"});
  EXPECT_EQ(SQLConnect(hdbc_, text("drv3"), SQL_NTS, text(""), SQL_NTS, text(""), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"08002"});
}

// A statement waiting for data, or running in another thread, would be freed
// under its call; disconnect refuses while one exists.
TEST_F(DriverTest, DisconnectRefusesWhileAStatementIsInUse) {
  TestDriver drv(TESTDRV3_PATH);
  ASSERT_EQ(connect("drv3"), SQL_SUCCESS);
  // A statement made by hand on the stack and linked in as the connection's only one; it must be
  // unlinked before anything can free the connection's statements.
  statement_rec stmt{};
  stmt.conn = conn();
  conn()->statements = &stmt;
  // The cases are two states that wait for data, an asynchronous SQLExecute not yet finished, and
  // a call running in another thread. In the last two the state alone looks idle, so checking it
  // would not be enough.
  struct { int32_t state, async_fn, busy; } cases[] = {{st_need_data, 0, 0}, {st_can_put, 0, 0},
                                                       {st_executed, dmf_SQLExecute, 0}, {st_executed, 0, 1}};
  for (const auto& c : cases) {
    stmt.state = c.state;
    stmt.async_fn = c.async_fn;
    stmt.call_in_progress = c.busy;
    EXPECT_EQ(SQLDisconnect(hdbc_), SQL_ERROR);
    EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"S1010"});
    EXPECT_EQ(conn()->state, conn_connected);
  }
  conn()->statements = nullptr;
  // The refusal comes before the driver is called, so the session is untouched by the four
  // attempts.
  EXPECT_FALSE(drv.called("SQLDisconnect"));
}

// After a real disconnect the driver's descriptors are gone: the kept records
// must not hand their old handles to the driver. Freeing the connection takes
// them along, so that none is left pointing at freed memory.
TEST_F(DriverTest, ExplicitDescriptorsForgetTheDriverAndGoWithTheirConnection) {
  TestDriver drv(TESTDRV3_PATH);
  ASSERT_EQ(connect("drv3"), SQL_SUCCESS);
  // Allocated with calloc because freeing the connection also frees this record, which rules out
  // the stack or new.
  auto* desc = static_cast<descriptor_rec*>(calloc(1, sizeof(descriptor_rec)));
  desc->head.handle_type = SQL_HANDLE_DESC;
  desc->conn = conn();
  // A marker value that is only compared, never followed; after the disconnect it must have become
  // null.
  desc->driver_hdesc = reinterpret_cast<SQLHDESC>(0x1234);
  conn()->descriptors = desc;

  desc->call_in_progress = 1;
  EXPECT_EQ(SQLDisconnect(hdbc_), SQL_ERROR) << "a descriptor call still runs";
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"S1010"});
  desc->call_in_progress = 0;
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  // The record outlives the disconnect because the application still holds its handle; just the
  // link to the driver is dropped.
  EXPECT_EQ(conn()->descriptors, desc);
  EXPECT_EQ(desc->driver_hdesc, nullptr);

  ASSERT_EQ(SQLFreeConnect(hdbc_), SQL_SUCCESS);
  hdbc_ = nullptr;  // the descriptor went with it (ASan reports a leak otherwise)
}

TEST_F(DriverTest, GetprocAndTheBracketReachTheDriversEntries) {
  TestDriver drv(TESTDRV3_PATH);
  ASSERT_EQ(connect("drv3"), SQL_SUCCESS);
  EXPECT_EQ(_veltodm_getproc(conn(), dmf_SQLConnect), drv.entry<void()>("SQLConnect"));
  // An 8-bit driver has no W entry, and the lookup reports that as null. The last part of this
  // test relies on it to get an absent entry.
  EXPECT_EQ(_veltodm_getproc(conn(), dmf_SQLConnectW), nullptr);
  using get_info_fn = SQLRETURN(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);
  drv.command("rc SQLGetInfo SQL_ERROR 1");
  SQLSMALLINT value = 0;
  EXPECT_EQ(call_driver<get_info_fn>(conn(), &conn()->head, driver_entry_for(conn(), dmf_SQLGetInfo), {},
                                     conn()->driver_hdbc, SQLUSMALLINT(23), &value, SQLSMALLINT(2), nullptr),
            SQL_ERROR);
  // call_driver returns the driver's code and also stores it in the head it was given.
  EXPECT_EQ(conn()->head.last_rc, SQL_ERROR);
  drv.command("clear-log");
  // Type 25 is neither 23 nor 24, so the helper answers -1 by itself.
  EXPECT_EQ(_veltodm_getInfo_init(conn(), 25, &value, 2, nullptr), -1);
  EXPECT_FALSE(drv.called("SQLGetInfo")) << "only the two cursor behaviours are asked for";
  driver_entry absent{dmf_SQLGetInfoW, _veltodm_getproc(conn(), dmf_SQLGetInfoW)};
  // With a null entry the driver is not called: the SQLSTATE given in braces is queued on the head
  // and the code beside it is returned, which lets a call site make a missing function a warning
  // instead of an error.
  EXPECT_EQ(call_driver<get_info_fn>(conn(), &conn()->head, absent, {ss_IM004, SQL_SUCCESS_WITH_INFO},
                                     conn()->driver_hdbc, SQLUSMALLINT(23), &value, SQLSMALLINT(2), nullptr),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"IM004"}) << "reported as the call site asked";
}

}  // namespace
