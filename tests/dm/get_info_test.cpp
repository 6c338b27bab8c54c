// SQLGetInfo: the manager's own answers and the conversion of the driver's
// string answers between character kinds, with their lengths in the units
// each caller and driver kind uses.
#include <cstring>
#include <cwchar>

#include "info_session.h"
#include "stmt/descriptor.h"

using namespace info_test;
using velto_test::TestDriver;

namespace {

// Neither zero nor an ASCII character, so a written terminator or any letter of the expected
// answers is told apart from an untouched byte.
constexpr unsigned char sentinel = 0xA5;

struct answer {
  SQLRETURN rc;
  std::string text;  // narrowed for a wide caller
  // Exactly what the call reported, in bytes or characters as the case may be; -99 if the call
  // wrote no length.
  SQLSMALLINT length;
  bool buffer_kept;  // nothing written past buffer_length bytes
};

// Calls SQLGetInfo (narrow) or SQLGetInfoW into a buffer larger than the
// length it announces, to see that nothing lands beyond it.
answer get_info(SQLHDBC dbc, bool wide, SQLUSMALLINT type, SQLSMALLINT buffer_length, bool with_value = true) {
  unsigned char buf[512];
  std::memset(buf, sentinel, sizeof buf);
  SQLSMALLINT length = -99;
  SQLPOINTER value = with_value ? buf : nullptr;
  answer a{};
  a.rc = wide ? SQLGetInfoW(dbc, type, value, buffer_length, &length)
              : SQLGetInfo(dbc, type, value, buffer_length, &length);
  a.length = length;
  a.buffer_kept = true;
  // Starts at the announced length, so the bytes the call was allowed to use are not judged. A
  // length of -1 becomes a huge size_t, the loop does not run and buffer_kept stays true.
  for (size_t i = size_t(buffer_length); i < sizeof buf; ++i) a.buffer_kept &= buf[i] == sentinel;
  // An untouched first byte means no answer was written, and the text stays empty instead of being
  // read from the fill.
  if (with_value && buffer_length > 0 && buf[0] != sentinel) {
    if (wide) {
      // Narrowing by a plain cast is enough because the expected answers are ASCII.
      for (auto* w = reinterpret_cast<SQLWCHAR*>(buf); *w != 0 && a.text.size() < 200; ++w) a.text += char(*w);
    } else {
      a.text = reinterpret_cast<char*>(buf);
    }
  }
  return a;
}

TEST(GetInfo, VersionAnswersCountCharacters) {
  // The session stays unconnected, since the manager gives both versions without a driver.
  Session s(TESTDRV3_PATH, 3, false);
  const std::string dm = velto_version;
  // The counts in the rows are worked out for a version of 15 characters. If its length changes,
  // this stops the test before the rows fail one by one.
  ASSERT_EQ(dm.size(), 15u);
  struct row {
    bool wide;
    SQLUSMALLINT type;
    SQLSMALLINT buffer_length;  // bytes, also for the wide caller
    SQLRETURN rc;
    // Expected both as the number of characters in the text and as the reported length.
    size_t chars;
  };
  const row rows[] = {
      {false, SQL_DM_VER, 100, SQL_SUCCESS, 15},
      {false, SQL_DM_VER, 16, SQL_SUCCESS, 15},
      {false, SQL_DM_VER, 15, SQL_SUCCESS_WITH_INFO, 14},
      {false, SQL_DM_VER, 10, SQL_SUCCESS_WITH_INFO, 9},
      {false, SQL_DM_VER, 0, SQL_SUCCESS, 0},
      {false, SQL_ODBC_VER, 11, SQL_SUCCESS, 10},
      {false, SQL_ODBC_VER, 10, SQL_SUCCESS_WITH_INFO, 9},
      {true, SQL_DM_VER, 64, SQL_SUCCESS, 15},
      {true, SQL_DM_VER, 60, SQL_SUCCESS_WITH_INFO, 14},
      {true, SQL_DM_VER, 40, SQL_SUCCESS_WITH_INFO, 9},
      {true, SQL_DM_VER, 3, SQL_SUCCESS_WITH_INFO, 0},
      {true, SQL_DM_VER, 0, SQL_SUCCESS, 0},
      {true, SQL_ODBC_VER, 44, SQL_SUCCESS, 10},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << (r.wide ? "W " : "A ") << r.type << " buffer " << r.buffer_length);
    answer a = get_info(s.dbc, r.wide, r.type, r.buffer_length);
    const std::string full = r.type == SQL_DM_VER ? dm : "03.50.0000";
    EXPECT_EQ(a.rc, r.rc);
    EXPECT_EQ(a.text, full.substr(0, r.chars));
    // The length counts the characters stored, not those available, and is not in bytes for a wide
    // caller. With 60 bytes there is room for 15 wide characters of 4 bytes, one of them the
    // terminator, so 14 is reported with 01004. With 3 bytes not one character fits and the length
    // is 0.
    EXPECT_EQ(a.length, SQLSMALLINT(r.chars));
    EXPECT_TRUE(a.buffer_kept);
    EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), r.rc == SQL_SUCCESS_WITH_INFO ? "01004" : "none");
  }
  // Without a value buffer the manager's own version reports 0, not the 15 characters it would
  // need.
  EXPECT_EQ(get_info(s.dbc, false, SQL_DM_VER, 100, false).length, 0);
  EXPECT_EQ(get_info(s.dbc, false, SQL_DM_VER, -1).rc, SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "S1090");
  // The driver's name needs a driver, so on an unconnected handle it fails with 08003 where the
  // versions succeeded.
  EXPECT_EQ(get_info(s.dbc, false, SQL_DRIVER_NAME, 100).rc, SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "08003");
}

TEST(GetInfo, DriverHandlesFromTheManager) {
  Session s(TESTDRV3_PATH, 3);
  // Read before the second session connects, so that the last connection handle the driver made is
  // the one of this session.
  const std::string driver_hdbc = s.driver.command("last-handle dbc");
  Session other(TESTDRV3_PATH, 3);
  SQLHSTMT mine = s.statement();
  // A valid statement, but of another connection: it is used below to show that being a live
  // handle is not enough.
  SQLHSTMT foreign = other.statement();
  SQLHANDLE explicit_desc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &explicit_desc), SQL_SUCCESS);
  descriptor_rec* implicit_desc = static_cast<statement_rec*>(mine)->implicit_desc[desc_ird];

  // For statements and descriptors the value is both input and output: it carries the manager's
  // handle in and the driver's handle back. The other types ignore what comes in, so they are
  // asked with null.
  auto ask = [&](SQLUSMALLINT type, void* input, SQLRETURN* rc) {
    void* value = input;
    SQLSMALLINT length = 0;
    *rc = SQLGetInfo(s.dbc, type, &value, sizeof value, &length);
    if (*rc == SQL_SUCCESS) {
      // The length is the size of a pointer in bytes.
      EXPECT_EQ(length, 8);
    }
    return value;
  };
  SQLRETURN rc;
  EXPECT_EQ(TestDriver::ptr(ask(SQL_DRIVER_HDBC, nullptr, &rc)), driver_hdbc);
  EXPECT_EQ(ask(SQL_DRIVER_HENV, nullptr, &rc), s.conn()->driver_env->driver_henv);
  EXPECT_EQ(ask(SQL_DRIVER_HLIB, nullptr, &rc), s.conn()->driver_env->library);
  EXPECT_EQ(ask(SQL_DRIVER_HSTMT, mine, &rc), static_cast<statement_rec*>(mine)->driver_hstmt);
  EXPECT_EQ(ask(SQL_DRIVER_HDESC, explicit_desc, &rc), static_cast<descriptor_rec*>(explicit_desc)->driver_hdesc);
  EXPECT_EQ(ask(SQL_DRIVER_HDESC, implicit_desc, &rc), implicit_desc->driver_hdesc);
  EXPECT_EQ(rc, SQL_SUCCESS);
  // All the handles above come from the manager's own records; the driver's SQLGetInfo has not
  // been entered.
  EXPECT_FALSE(s.driver.called("SQLGetInfo"));

  // Both a statement of another connection and null must be refused with HY009, for the statement
  // question as well as for the descriptor question.
  for (void* stranger : {foreign, static_cast<void*>(nullptr)}) {
    ask(SQL_DRIVER_HSTMT, stranger, &rc);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "HY009");
    ask(SQL_DRIVER_HDESC, stranger, &rc);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "HY009");
  }
  // With no value pointer there is no input handle to look up, so the call fails.
  EXPECT_EQ(SQLGetInfo(s.dbc, SQL_DRIVER_HSTMT, nullptr, 8, nullptr), SQL_ERROR);
}

TEST(GetInfo, StringAnswersAcrossKinds) {
  struct row {
    const char* driver;
    bool wide;                  // the caller
    SQLSMALLINT buffer_length;  // bytes
    const char* driver_buflen;  // what the driver is told: an 8-bit one bytes for every character
                                // (six in C.UTF-8) and a terminator, none when no character fits
    SQLRETURN rc;
    std::string text;
    SQLSMALLINT length;
  };
  const std::string name = "Velto Test DBMS";  // 15 characters
  // An 8-bit driver serving a wide caller: 64 bytes are 16 wide characters, so it is told 16 * 6 +
  // 1 = 97. A wide driver serving a narrow caller gets 4 bytes for each: 16 becomes 64, and 10000
  // would become 40000, which a signed 16-bit length cannot hold, so it is held at 32764, the
  // largest multiple of 4 that fits. A cut answer still reports the full length, 15 characters or
  // 60 bytes.
  const row rows[] = {
      {TESTDRV3_PATH, true, 64, "97", SQL_SUCCESS, name, 60},
      {TESTDRV3_PATH, true, 60, "91", SQL_SUCCESS_WITH_INFO, name.substr(0, 14), 60},
      {TESTDRV3_PATH, true, 32, "49", SQL_SUCCESS_WITH_INFO, name.substr(0, 7), 60},
      {TESTDRV3_PATH, true, 3, "0", SQL_SUCCESS_WITH_INFO, "", 60},
      {TESTDRV3_PATH, false, 16, "16", SQL_SUCCESS, name, 15},
      {TESTDRV3_PATH, false, 15, "15", SQL_SUCCESS_WITH_INFO, name.substr(0, 14), 15},
      {TESTDRVW_PATH, false, 16, "64", SQL_SUCCESS, name, 15},
      {TESTDRVW_PATH, false, 15, "60", SQL_SUCCESS_WITH_INFO, name.substr(0, 14), 15},
      {TESTDRVW_PATH, false, 10, "40", SQL_SUCCESS_WITH_INFO, name.substr(0, 9), 15},
      {TESTDRVW_PATH, false, 10000, "32764", SQL_SUCCESS, name, 15},
      {TESTDRVW_PATH, true, 64, "64", SQL_SUCCESS, name, 60},
      {TESTDRVW_PATH, true, 60, "60", SQL_SUCCESS_WITH_INFO, name.substr(0, 14), 60},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.driver << (r.wide ? " W " : " A ") << r.buffer_length);
    Session s(r.driver, 3);
    // Sets the driver's answer for information type 17, SQL_DBMS_NAME.
    s.driver.command("info 17 " + name);
    answer a = get_info(s.dbc, r.wide, SQL_DBMS_NAME, r.buffer_length);
    // The manager calls the entry point of the driver's character kind, whichever kind the caller
    // used.
    const std::string entry = std::string(r.driver) == TESTDRVW_PATH ? "SQLGetInfoW" : "SQLGetInfo";
    EXPECT_EQ(s.driver.arg(entry, "buflen"), r.driver_buflen);
    EXPECT_EQ(a.rc, r.rc);
    EXPECT_EQ(a.text, r.text);
    EXPECT_EQ(a.length, r.length);
    // The 10000-byte row announces more than the 512 bytes get_info really has, so no tail is left
    // to check; it relies on the answer being short.
    EXPECT_TRUE(a.buffer_kept || r.buffer_length > 500);
  }
}

TEST(GetInfo, LengthOnlyQuestionInTheCallersUnits) {
  Session narrow(TESTDRV3_PATH, 3);
  narrow.driver.command("info 17 Velto");
  // The driver counts 5 characters and the wide caller is told 5 * 4 = 20 bytes; below, the wide
  // driver's answer is turned back into 5 for a narrow caller.
  EXPECT_EQ(get_info(narrow.dbc, true, SQL_DBMS_NAME, 0, false).length, 20);
  Session unicode(TESTDRVW_PATH, 3);
  unicode.driver.command("info 17 Velto");
  EXPECT_EQ(get_info(unicode.dbc, false, SQL_DBMS_NAME, 0, false).length, 5);
}

TEST(GetInfo, Odbc2DriverMappingsAndFallback) {
  Session s(TESTDRV2_PATH, 3);
  s.driver.command("info32 65003 7");
  SQLUINTEGER oj = 0;
  EXPECT_EQ(SQLGetInfo(s.dbc, SQL_OJ_CAPABILITIES, &oj, sizeof oj, nullptr), SQL_SUCCESS);
  // An ODBC 2 driver knows the outer join question as 65003, so the manager translates the type.
  // The ODBC 3 driver further down is asked with 115 unchanged.
  EXPECT_EQ(s.driver.arg("SQLGetInfo", "type"), "65003");
  EXPECT_EQ(oj, 7u);
  Session odbc3(TESTDRV3_PATH, 3);
  odbc3.driver.command("info32 115 7");
  EXPECT_EQ(SQLGetInfo(odbc3.dbc, SQL_OJ_CAPABILITIES, &oj, sizeof oj, nullptr), SQL_SUCCESS);
  EXPECT_EQ(odbc3.driver.arg("SQLGetInfo", "type"), "115");

  // No answer of its own for SQL_DRIVER_ODBC_VER: the manager says "01.00",
  // wide lengths in bytes.
  struct row {
    bool wide;
    SQLSMALLINT buffer_length;
    SQLRETURN rc;
    const char* text;
    SQLSMALLINT length;
  };
  // When cut, the two kinds report different lengths: a narrow caller with 4 bytes gets "01." and
  // the stored length 3, while a wide caller with 12 bytes gets two characters and a terminator
  // but the full length, 5 * 4 = 20.
  const row rows[] = {
      {false, 6, SQL_SUCCESS, "01.00", 5},
      {false, 4, SQL_SUCCESS_WITH_INFO, "01.", 3},
      {true, 24, SQL_SUCCESS, "01.00", 20},
      {true, 12, SQL_SUCCESS_WITH_INFO, "01", 20},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << (r.wide ? "W " : "A ") << r.buffer_length);
    // The manager's own text is a fallback, so the driver has to be told to fail for it to be
    // used.
    s.driver.command("rc SQLGetInfo SQL_ERROR");
    answer a = get_info(s.dbc, r.wide, SQL_DRIVER_ODBC_VER, r.buffer_length);
    EXPECT_EQ(a.rc, r.rc);
    EXPECT_EQ(a.text, r.text);
    EXPECT_EQ(a.length, r.length);
    EXPECT_TRUE(a.buffer_kept);
  }
}

TEST(GetInfo, DriverWithoutGetInfo) {
  Session s(INFO_DRV_NOINFO_PATH, 3);
  // SQL_DRIVER_ODBC_VER too: the manager answers only for a driver that failed.
  for (SQLUSMALLINT type : {SQL_DBMS_NAME, SQL_DRIVER_ODBC_VER}) {
    for (bool wide : {false, true}) {
      SCOPED_TRACE(testing::Message() << (wide ? "W " : "A ") << type);
      answer a = get_info(s.dbc, wide, type, 64);
      EXPECT_EQ(a.rc, SQL_ERROR);
      EXPECT_EQ(a.text, "");
      // Comparing the whole list shows that IM001 is the single record, with no second one from a
      // fallback.
      EXPECT_EQ(queued(SQL_HANDLE_DBC, s.dbc), std::vector<std::string>{"IM001"});
    }
  }
}

}  // namespace
