// SQLSetConnectOption and SQLGetConnectOption before and after connect: what
// the manager keeps, what it sends the driver and through which function, and
// the trace options it answers itself.
#include <cstring>
#include <cwchar>

#include "dm/connect_option.h"
#include "info_session.h"
#include "trace/trace_file.h"

using namespace info_test;

namespace {

// The option calls take a single integer for numbers and text alike, so text travels as its
// address. Only the pointer is passed on, so the string must outlive the call it is handed to.
SQLULEN as_value(const void* p) { return reinterpret_cast<SQLULEN>(p); }

// Starts from all ones, so a call that writes nothing cannot pass for an answer of 0. The return
// code goes out through rc, which each call overwrites.
SQLULEN get_number(SQLHDBC dbc, SQLUSMALLINT option, SQLRETURN* rc) {
  SQLULEN value = ~SQLULEN{0};
  *rc = SQLGetConnectOption(dbc, option, &value);
  return value;
}

// Walks the connection's linked list, adding 1 for each entry whose option matches. Counting
// rather than searching lets the tests tell a replaced entry from a duplicated one.
size_t stored_options(const connection_rec* conn, SQLUSMALLINT option) {
  size_t n = 0;
  for (const drvopt_rec* o = conn->drvopt_list; o != nullptr; o = o->next) n += o->option == option;
  return n;
}

TEST(ConnectOption, KeptBeforeConnecting) {
  Session s(TESTDRV3_PATH, 3, false);
  struct row {
    SQLUSMALLINT option;
    SQLULEN value;
    SQLRETURN rc;
    const char* state;
    // Names the record field that must hold the value afterwards; null for options that are
    // refused, where there is no field to compare.
    SQLULEN connection_rec::*field;
  };
  // The two translation options need an open connection, hence 08003. SQL_OPT_TRACE is refused for
  // its value instead: 2 is neither SQL_OPT_TRACE_OFF (0) nor SQL_OPT_TRACE_ON (1).
  const row rows[] = {
      {SQL_ACCESS_MODE, SQL_MODE_READ_ONLY, SQL_SUCCESS, "none", &connection_rec::access_mode},
      {SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, SQL_SUCCESS, "none", &connection_rec::autocommit},
      {SQL_LOGIN_TIMEOUT, 30, SQL_SUCCESS, "none", &connection_rec::login_timeout},
      {SQL_TXN_ISOLATION, SQL_TXN_SERIALIZABLE, SQL_SUCCESS, "none", &connection_rec::txn_isolation},
      {SQL_ODBC_CURSORS, SQL_CUR_USE_ODBC, SQL_SUCCESS, "none", &connection_rec::odbc_cursors},
      {SQL_QUIET_MODE, 77, SQL_SUCCESS, "none", &connection_rec::quiet_mode},
      {SQL_PACKET_SIZE, 4096, SQL_SUCCESS, "none", &connection_rec::packet_size},
      {SQL_TRANSLATE_DLL, 0, SQL_ERROR, "08003", nullptr},
      {SQL_TRANSLATE_OPTION, 1, SQL_ERROR, "08003", nullptr},
      {SQL_OPT_TRACE, 2, SQL_ERROR, "HY024", nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "option " << r.option);
    EXPECT_EQ(SQLSetConnectOption(s.dbc, r.option, r.value), r.rc);
    EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), r.state);
    if (r.field != nullptr) {
      EXPECT_EQ(s.conn()->*r.field, r.value);
    }
  }
  SQLRETURN rc;
  EXPECT_EQ(get_number(s.dbc, SQL_ACCESS_MODE, &rc), SQLULEN{SQL_MODE_READ_ONLY});
  EXPECT_EQ(get_number(s.dbc, SQL_AUTOCOMMIT, &rc), SQLULEN{SQL_AUTOCOMMIT_OFF});
  EXPECT_EQ(get_number(s.dbc, SQL_LOGIN_TIMEOUT, &rc), 30u);
  EXPECT_EQ(rc, SQL_SUCCESS);
  // Reading is stricter than setting: the isolation level was stored by the loop above, yet asking
  // for it before connecting gives 08003. The number returned is ignored because only the refusal
  // matters.
  get_number(s.dbc, SQL_TXN_ISOLATION, &rc);
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "08003");

  // The catalog is kept in the form the caller used, behind an untyped pointer.
  // current_catalog_kind must be checked before choosing the cast; the narrow set that follows
  // replaces the wide text.
  EXPECT_EQ(SQLSetConnectOptionW(s.dbc, SQL_CURRENT_QUALIFIER, as_value(L"wide")), SQL_SUCCESS);
  EXPECT_EQ(s.conn()->current_catalog_kind, char_kind_wide);
  EXPECT_STREQ(static_cast<const wchar_t*>(s.conn()->current_catalog), L"wide");
  EXPECT_EQ(SQLSetConnectOption(s.dbc, SQL_CURRENT_QUALIFIER, as_value("narrow")), SQL_SUCCESS);
  EXPECT_STREQ(static_cast<const char*>(s.conn()->current_catalog), "narrow");

  // Setting the same driver option twice must leave one list entry, so a repeat replaces the
  // earlier value instead of being appended.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(SQLSetConnectOption(s.dbc, VELTO_ATTR_APPLICATION_NAME, as_value("app")), SQL_SUCCESS);
  EXPECT_EQ(stored_options(s.conn(), VELTO_ATTR_APPLICATION_NAME), 1u);
  EXPECT_FALSE(s.driver.called("SQLSetConnectOption"));
}

TEST(ConnectOption, TraceOptionsBelongToTheManager) {
  Session s(TESTDRV3_PATH, 3, false);
  const std::string file = s.sandbox.path("trace.log");
  EXPECT_EQ(SQLSetConnectOption(s.dbc, SQL_OPT_TRACEFILE, as_value("")), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "HY009");
  EXPECT_EQ(SQLSetConnectOption(s.dbc, SQL_OPT_TRACEFILE, 0), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "HY009");
  // Widens the path one char at a time, which is right only for ASCII paths. The temporary wstring
  // lives until the full expression ends, so its pointer is still good during the call.
  ASSERT_EQ(SQLSetConnectOptionW(s.dbc, SQL_OPT_TRACEFILE, as_value(std::wstring(file.begin(), file.end()).c_str())),
            SQL_SUCCESS);

  // The name was set through the wide function and is read back in both forms. The call takes no
  // buffer length, so the path has to fit in these 256 characters.
  char narrow[256] = {};
  ASSERT_EQ(SQLGetConnectOption(s.dbc, SQL_OPT_TRACEFILE, narrow), SQL_SUCCESS);
  EXPECT_EQ(narrow, file);
  SQLWCHAR wide[256] = {};
  ASSERT_EQ(SQLGetConnectOptionW(s.dbc, SQL_OPT_TRACEFILE, wide), SQL_SUCCESS);
  EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(wide)), std::wstring(file.begin(), file.end()));

  ASSERT_EQ(SQLSetConnectOption(s.dbc, SQL_OPT_TRACE, SQL_OPT_TRACE_ON), SQL_SUCCESS);
  SQLRETURN rc;
  EXPECT_EQ(get_number(s.dbc, SQL_OPT_TRACE, &rc), SQL_OPT_TRACE_ON);
  // While tracing is on the file name is locked: the change gets IM013 and the old name stays.
  // Switching tracing off below is what lets the same call succeed.
  EXPECT_EQ(SQLSetConnectOption(s.dbc, SQL_OPT_TRACEFILE, as_value("/elsewhere.log")), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "IM013");
  ASSERT_EQ(SQLGetConnectOption(s.dbc, SQL_OPT_TRACEFILE, narrow), SQL_SUCCESS);
  EXPECT_EQ(narrow, file);
  EXPECT_EQ(SQLSetConnectOption(s.dbc, SQL_OPT_TRACE, SQL_OPT_TRACE_OFF), SQL_SUCCESS);
  EXPECT_EQ(get_number(s.dbc, SQL_OPT_TRACE, &rc), SQL_OPT_TRACE_OFF);
  EXPECT_EQ(SQLSetConnectOption(s.dbc, SQL_OPT_TRACEFILE, as_value("/elsewhere.log")), SQL_SUCCESS);
  EXPECT_FALSE(s.driver.called("SQLSetConnectOption"));
  EXPECT_FALSE(s.driver.called("SQLSetConnectAttr"));
}

TEST(ConnectOption, SentToTheConnectedDriver) {
  Session s(TESTDRV3_PATH, 3);
  // The cursor choice has to be made before connecting; on an open connection it is refused with
  // 08002.
  EXPECT_EQ(SQLSetConnectOption(s.dbc, SQL_ODBC_CURSORS, SQL_CUR_USE_ODBC), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "08002");

  // An ODBC 3 application goes through the driver's SQLSetConnectAttr.
  EXPECT_EQ(SQLSetConnectOption(s.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  // 102 is SQL_AUTOCOMMIT. An integer option is sent with length 0, while the text option below
  // goes with -3, which is SQL_NTS.
  EXPECT_EQ(s.driver.arg("SQLSetConnectAttr", "attr"), "102");
  EXPECT_EQ(s.driver.arg("SQLSetConnectAttr", "len"), "0");
  EXPECT_EQ(s.conn()->autocommit, SQLULEN{SQL_AUTOCOMMIT_OFF});
  EXPECT_EQ(SQLSetConnectOption(s.dbc, VELTO_ATTR_APPLICATION_NAME, as_value("app")), SQL_SUCCESS);
  EXPECT_EQ(s.driver.arg("SQLSetConnectAttr", "len"), "-3");
  EXPECT_EQ(SQLSetConnectOption(s.dbc, SQL_LOGIN_TIMEOUT, 9), SQL_SUCCESS);
  EXPECT_EQ(s.conn()->login_timeout, 0u);  // the driver holds it now

  // Empties the driver's log of the calls above, so the check that follows proves that option 113
  // was turned down with IM001 without reaching the driver.
  s.driver.command("clear-log");
  EXPECT_EQ(SQLSetConnectOption(s.dbc, 113, 1), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "IM001");
  EXPECT_FALSE(s.driver.called("SQLSetConnectAttr"));

  // A refusing driver: its answer, and nothing kept.
  s.driver.command("rc SQLSetConnectAttr SQL_ERROR");
  EXPECT_EQ(SQLSetConnectOption(s.dbc, SQL_ACCESS_MODE, SQL_MODE_READ_ONLY), SQL_ERROR);
  // SQL_MODE_READ_ONLY is 1, so a field still at 0 shows that the value is recorded only once the
  // driver accepts it.
  EXPECT_EQ(s.conn()->access_mode, 0u);

  // A statement waiting for data holds every option back.
  SQLHSTMT h = s.statement();
  // The state is forced by hand rather than reached by executing. The driver is still set to
  // refuse, so SQL_ERROR alone would prove little; S1010 is what shows the waiting statement
  // caused it.
  static_cast<statement_rec*>(h)->state = st_need_data;
  EXPECT_EQ(SQLSetConnectOption(s.dbc, SQL_ACCESS_MODE, SQL_MODE_READ_ONLY), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "S1010");
  static_cast<statement_rec*>(h)->state = st_allocated;
}

// Same driver library as the test above, with only the application version changed to 2. The
// choice of function therefore follows the application, not what the driver offers.
TEST(ConnectOption, Odbc2ApplicationUsesTheOdbc2Function) {
  Session s(TESTDRV3_PATH, 2);
  EXPECT_EQ(SQLSetConnectOption(s.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  EXPECT_TRUE(s.driver.called("SQLSetConnectOption"));
  EXPECT_FALSE(s.driver.called("SQLSetConnectAttr"));
  SQLRETURN rc;
  EXPECT_EQ(get_number(s.dbc, SQL_AUTOCOMMIT, &rc), SQLULEN{SQL_AUTOCOMMIT_OFF});
  EXPECT_TRUE(s.driver.called("SQLGetConnectOption"));
}

TEST(ConnectOption, CatalogTextAcrossKinds) {
  Session s(TESTDRV3_PATH, 3);
  EXPECT_EQ(SQLSetConnectOptionW(s.dbc, SQL_CURRENT_QUALIFIER, as_value(L"sales")), SQL_SUCCESS);
  EXPECT_EQ(s.driver.arg("SQLSetConnectAttr", "value"), "\"sales\"");
  SQLWCHAR wide[256];
  EXPECT_EQ(SQLGetConnectOptionW(s.dbc, SQL_CURRENT_QUALIFIER, wide), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<wchar_t*>(wide), L"sales");

  // The reverse direction: a narrow caller over the wide driver. The text is widened for
  // SQLSetConnectAttrW and narrowed again on the way back.
  Session u(TESTDRVW_PATH, 3);
  EXPECT_EQ(SQLSetConnectOption(u.dbc, SQL_CURRENT_QUALIFIER, as_value("hr")), SQL_SUCCESS);
  EXPECT_EQ(u.driver.arg("SQLSetConnectAttrW", "value"), "\"hr\"");
  char narrow[256];
  EXPECT_EQ(SQLGetConnectOption(u.dbc, SQL_CURRENT_QUALIFIER, narrow), SQL_SUCCESS);
  EXPECT_STREQ(narrow, "hr");
}

TEST(ConnectOption, TextAnswerStaysWithinTheCallersCapacity) {
  struct row {
    const char* driver;
    char_kind kind;
  };
  for (const row& r : {row{TESTDRV3_PATH, char_kind_narrow}, row{TESTDRV3_PATH, char_kind_wide},
                       row{TESTDRVW_PATH, char_kind_narrow}, row{TESTDRVW_PATH, char_kind_wide}}) {
    SCOPED_TRACE(testing::Message() << r.driver << " " << r.kind);
    Session s(r.driver, 3);
    unsigned char buf[64];
    // Fills the buffer with a marker byte so that any write past the allowed capacity shows up.
    std::memset(buf, 0xA5, sizeof buf);
    // The capacity SQLGetConnectAttr passes for a 4-character buffer.
    EXPECT_EQ(_veltodm_GetConnectOption(s.conn(), SQL_CURRENT_QUALIFIER, buf, r.kind, 4), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "01004");
    // The capacity of 4 counts characters, not bytes. With a 4-byte SQLWCHAR the first 16 bytes
    // may change and bytes 16 to 63 must keep the marker; for narrow text the limit is byte 4. The
    // terminator takes one place, leaving the three letters "mai".
    const size_t unit = r.kind == char_kind_wide ? sizeof(SQLWCHAR) : 1;
    for (size_t i = 4 * unit; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0xA5) << i;
    if (r.kind == char_kind_wide) {
      EXPECT_STREQ(reinterpret_cast<wchar_t*>(buf), L"mai");
    } else
      EXPECT_STREQ(reinterpret_cast<char*>(buf), "mai");
  }
}

TEST(ConnectOption, DriverOptionAfterDisconnectIsKeptForTheNextConnect) {
  Session s(TESTDRV3_PATH, 3);
  ASSERT_EQ(SQLDisconnect(s.dbc), SQL_SUCCESS);
  // The driver's record outlives the disconnect, so a non-null driver_env does not mean connected.
  // The option set next must be stored, not sent.
  ASSERT_NE(s.conn()->driver_env, nullptr);
  EXPECT_EQ(SQLSetConnectOption(s.dbc, VELTO_ATTR_APPLICATION_NAME, as_value("later")), SQL_SUCCESS);
  EXPECT_EQ(stored_options(s.conn(), VELTO_ATTR_APPLICATION_NAME), 1u);
  // Clears the log so that the call found below can only come from the connect, which replays the
  // stored option. The replay uses SQLSetConnectOption even though this application is version 3.
  s.driver.command("clear-log");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(s.dbc, text("ds"), SQL_NTS, nullptr, 0, nullptr, 0)));
  EXPECT_EQ(s.driver.arg("SQLSetConnectOption", "option"), "1051");
  EXPECT_EQ(s.driver.arg("SQLSetConnectOption", "value"), "\"later\"");
}

}  // namespace
