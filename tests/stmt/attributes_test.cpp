// SQLSetStmtAttr and SQLGetStmtAttr over the test drivers: which driver call
// each attribute becomes for an ODBC 3 and an ODBC 2 driver, what the manager
// keeps, and the application descriptors.
#include <cstring>
#include <string>
#include <vector>

#include "connected.h"

namespace {

using velto_test::Connected;
using velto_test::put_in;

// What the driver's log shows for one call of the manager.
enum seen {
  attr,     // the driver's SQLSetStmtAttr / SQLGetStmtAttr with the same number
  option,   // the driver's SQLSetStmtOption / SQLGetStmtOption with the same number
  option9,  // the driver's SQLSetStmtOption(SQL_ROWSET_SIZE)
  params,   // the driver's SQLParamOptions
  kept,     // no driver call: the manager keeps or answers it
};

const char* set_entry(seen s) {
  switch (s) {
    case attr: return "SQLSetStmtAttr";
    case option: case option9: return "SQLSetStmtOption";
    case params: return "SQLParamOptions";
    default: return nullptr;
  }
}

const char* get_entry(seen s) {
  switch (s) {
    case attr: return "SQLGetStmtAttr";
    case option: return "SQLGetStmtOption";
    default: return nullptr;
  }
}

// Every attribute, set and read back, on an ODBC 3 and an ODBC 2 driver.
TEST(StatementAttributes, EachAttributeReachesTheDriverOrTheRecordByDriverVersion) {
  static SQLULEN targets[8];  // what the pointer-valued attributes point at
  auto ptr = [](int i) { return reinterpret_cast<SQLULEN>(&targets[i]); };
  struct Case {
    SQLINTEGER attribute;
    SQLULEN value;
    seen set3, set2, get3, get2;
  };
  const Case cases[] = {
      {SQL_ATTR_QUERY_TIMEOUT, 30, attr, option, attr, option},
      {SQL_ATTR_ROW_BIND_TYPE, 64, attr, option, attr, option},
      {SQL_ROWSET_SIZE, 10, attr, option, attr, option},
      {SQL_GET_BOOKMARK, 1, option, option, attr, attr},
      {SQL_ATTR_ROW_NUMBER, 2, attr, option, attr, option},
      {SQL_ATTR_CURSOR_SCROLLABLE, 1, attr, attr, attr, attr},
      {SQL_ATTR_FETCH_BOOKMARK_PTR, ptr(0), attr, kept, attr, kept},
      {SQL_ATTR_PARAM_BIND_OFFSET_PTR, ptr(1), attr, attr, attr, attr},
      {SQL_ATTR_PARAM_BIND_TYPE, 48, attr, attr, attr, attr},
      {SQL_ATTR_PARAM_OPERATION_PTR, ptr(2), attr, attr, attr, attr},
      {SQL_ATTR_PARAMS_PROCESSED_PTR, ptr(3), attr, params, attr, kept},
      {SQL_ATTR_PARAMSET_SIZE, 5, attr, params, attr, kept},
      {SQL_ATTR_ROW_BIND_OFFSET_PTR, ptr(4), attr, attr, attr, attr},
      {SQL_ATTR_ROW_STATUS_PTR, ptr(5), attr, kept, attr, kept},
      {SQL_ATTR_ROWS_FETCHED_PTR, ptr(6), attr, kept, attr, kept},
      {SQL_ATTR_ROW_ARRAY_SIZE, 20, attr, option9, attr, kept},
      {SQL_ATTR_METADATA_ID, 1, attr, attr, attr, kept},
      {SQL_ATTR_IMP_ROW_DESC, 0, option, option, kept, kept},
      {12345, 7, attr, option, attr, attr},
  };
  for (const Case& k : cases) {
    for (int version : {3, 2}) {
      Connected c(version == 3 ? TESTDRV3_PATH : TESTDRV2_ATTRS_PATH, 3);
      const std::string what = "attribute " + std::to_string(k.attribute) + " on an ODBC " +
                               std::to_string(version) + " driver";
      const seen set = version == 3 ? k.set3 : k.set2, get = version == 3 ? k.get3 : k.get2;
      EXPECT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(c.hstmt, k.attribute, SQLPOINTER(k.value), 0))) << what << c.state();
      if (set == kept) {
        EXPECT_TRUE(c.driver.log().empty()) << what;
      } else {
        ASSERT_EQ(c.driver.log().size(), 1u) << what;
        const char* entry = set_entry(set);
        const std::string number = set == option9 ? "9" : std::to_string(k.attribute);
        if (set == params) {
          EXPECT_EQ(c.driver.arg(entry, "rows"), k.attribute == SQL_ATTR_PARAMSET_SIZE ? "5" : "1") << what;
        } else {
          EXPECT_EQ(c.driver.arg(entry, set == attr ? "attr" : "option"), number) << what;
          EXPECT_EQ(c.driver.arg(entry, "value"), std::to_string(k.value)) << what;
        }
      }
      c.driver.command("clear-log");
      SQLULEN got;
      memset(&got, 0xff, sizeof got);  // a 32-bit answer would leave half of it
      SQLINTEGER length = 0;
      EXPECT_EQ(SQLGetStmtAttr(c.hstmt, k.attribute, &got, sizeof got, &length), SQL_SUCCESS) << what;
      if (get == kept) {
        EXPECT_TRUE(c.driver.log().empty()) << what;
      } else {
        const char* entry = get_entry(get);
        EXPECT_EQ(c.driver.arg(entry, get == attr ? "attr" : "option"), std::to_string(k.attribute)) << what;
      }
      if (k.attribute == SQL_ATTR_IMP_ROW_DESC) {
        EXPECT_EQ(got, reinterpret_cast<SQLULEN>(c.stmt()->implicit_desc[desc_ird])) << what;
        EXPECT_EQ(length, SQL_IS_POINTER);
      } else {
        EXPECT_EQ(got, k.attribute == SQL_ATTR_METADATA_ID && version == 2 ? 0 : k.value) << what;
      }
    }
  }
}

// What the manager copies of accepted settings for its own conversions.
TEST(StatementAttributes, ColumnsAndParametersKeepStridesAndOffsetsOfTheirOwn) {
  for (const char* path : {TESTDRV3_PATH, TESTDRV2_ATTRS_PATH}) {
    Connected c(path, 3);
    SQLLEN row_offset = 0, param_offset = 0;
    ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_ROW_BIND_TYPE, SQLPOINTER(64), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_PARAM_BIND_TYPE, SQLPOINTER(48), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &row_offset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &param_offset, 0), SQL_SUCCESS);
    EXPECT_EQ(c.stmt()->bind_type, 64u) << path;
    EXPECT_EQ(c.stmt()->param_bind_type, 48u) << path;
    EXPECT_EQ(c.stmt()->row_bind_offset_ptr, &row_offset);
    EXPECT_EQ(c.stmt()->param_bind_offset_ptr, &param_offset);
    c.driver.command("rc SQLSetStmtAttr SQL_ERROR 2\nrc SQLSetStmtOption SQL_ERROR");
    EXPECT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_ROW_BIND_TYPE, SQLPOINTER(8), 0), SQL_ERROR);
    EXPECT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_PARAM_BIND_TYPE, SQLPOINTER(8), 0), SQL_ERROR);
    EXPECT_EQ(c.stmt()->bind_type, 64u) << path;
    EXPECT_EQ(c.stmt()->param_bind_type, 48u) << path;
  }
}

// The two rowsets: SQL_ROWSET_SIZE (SQLExtendedFetch) and the row array size
// (SQLFetch, SQLFetchScroll) are counted apart.
TEST(StatementAttributes, RowsetSizeAndRowArraySizeAreTwoCounts) {
  Connected c(TESTDRV3_PATH, 3);
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ROWSET_SIZE, SQLPOINTER(3), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(7), 0), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->rowset_size, 3u);
  EXPECT_EQ(c.stmt()->row_array_size, 7u);
  c.driver.command("substitute 27 4");
  EXPECT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(700), 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(c.stmt()->row_array_size, 4u);
  EXPECT_EQ(c.stmt()->rowset_size, 3u);
  // Zero is the driver's to judge; a count the manager cannot hold is no one's.
  c.driver.command("clear-log");
  EXPECT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(0), 0), SQL_SUCCESS);
  EXPECT_TRUE(c.driver.called("SQLSetStmtAttr"));
  c.driver.command("clear-log");
  for (SQLINTEGER attribute : {SQL_ATTR_ROW_ARRAY_SIZE, SQL_ROWSET_SIZE, SQL_ATTR_PARAMSET_SIZE}) {
    for (SQLULEN bad : {SQLULEN(-1), SQLULEN(1) << 40}) {
      EXPECT_EQ(SQLSetStmtAttr(c.hstmt, attribute, SQLPOINTER(bad), 0), SQL_ERROR) << attribute;
      EXPECT_EQ(c.state(), "HY024");
    }
  }
  EXPECT_TRUE(c.driver.log().empty());
  EXPECT_EQ(c.stmt()->rowset_size, 3u);
}

// On an ODBC 2 driver the row array size is the driver's rowset, with a
// row-status array the manager owns, and answers are the manager's.
TEST(StatementAttributes, Odbc2RowArraySizeSetsTheDriversRowsetAndTheManagersArray) {
  Connected c(TESTDRV2_PATH, 3);
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(20), 0), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLSetStmtOption", "option"), "9");
  EXPECT_EQ(c.driver.arg("SQLSetStmtOption", "value"), "20");
  EXPECT_EQ(c.stmt()->rowset_size, 20u);
  EXPECT_TRUE(c.stmt()->row_status_owned);
  EXPECT_GE(c.stmt()->row_status_cap, 20u);
  SQLULEN rows = 0;
  SQLPOINTER status = &rows;
  EXPECT_EQ(SQLGetStmtAttr(c.hstmt, SQL_ATTR_ROW_ARRAY_SIZE, &rows, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(rows, 20u);
  EXPECT_EQ(SQLGetStmtAttr(c.hstmt, SQL_ATTR_ROW_STATUS_PTR, &status, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(status, nullptr);

  c.driver.command("substitute 9 5");
  EXPECT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(30), 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(c.stmt()->rowset_size, 5u);
  EXPECT_EQ(c.stmt()->row_array_size, 30u);

  // The application's own array stays when the row array size changes.
  SQLUSMALLINT mine[40];
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_ROW_STATUS_PTR, mine, 0), SQL_SUCCESS);
  EXPECT_FALSE(c.stmt()->row_status_owned);
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(40), 0), SQL_SUCCESS);
  EXPECT_EQ(SQLGetStmtAttr(c.hstmt, SQL_ATTR_ROW_STATUS_PTR, &status, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(status, mine);

  c.driver.command("clear-log");
  EXPECT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(0), 0), SQL_ERROR);
  EXPECT_EQ(c.state(), "HY024");
  // The ODBC 3 attributes the driver would take through SQLSetStmtAttr, which
  // it lacks, and numbers no option can carry.
  EXPECT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_METADATA_ID, SQLPOINTER(1), 0), SQL_ERROR);
  EXPECT_EQ(c.state(), "IM001");
  EXPECT_EQ(SQLSetStmtAttr(c.hstmt, 70000, SQLPOINTER(1), 0), SQL_ERROR);
  EXPECT_EQ(c.state(), "HY092");
  EXPECT_TRUE(c.driver.log().empty());
  EXPECT_EQ(c.stmt()->row_array_size, 40u);
}

// An ODBC 2 driver executes arrays of parameters only through SQLParamOptions.
TEST(StatementAttributes, Odbc2ParameterArraysReachTheDriversParamOptions) {
  Connected c(TESTDRV2_PATH, 3);
  SQLULEN processed = 0;
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_PARAMSET_SIZE, SQLPOINTER(8), 0), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLParamOptions", "rows"), "8");
  EXPECT_EQ(c.stmt()->paramset_size, 8u);
  EXPECT_EQ(c.stmt()->params_processed_ptr, &processed);

  Connected bare(TESTDRV2_BARE_PATH, 3);
  EXPECT_EQ(SQLSetStmtAttr(bare.hstmt, SQL_ATTR_PARAMSET_SIZE, SQLPOINTER(1), 0), SQL_SUCCESS);
  EXPECT_EQ(SQLSetStmtAttr(bare.hstmt, SQL_ATTR_PARAMSET_SIZE, SQLPOINTER(8), 0), SQL_ERROR);
  EXPECT_EQ(bare.state(), "HYC00");
  EXPECT_EQ(bare.stmt()->paramset_size, 1u);
}

// The fetch bookmark of an ODBC 2 driver: kept by the manager, read by the
// emulated fetch by bookmark.
TEST(StatementAttributes, Odbc2FetchBookmarkIsReadByTheEmulatedFetch) {
  Connected c(TESTDRV2_PATH, 3);
  c.open_result("columns v:VARCHAR(10)\nrow a\nrow b\nrow c");
  SQLINTEGER bookmark = 3;
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark, 0), SQL_SUCCESS);
  EXPECT_FALSE(c.driver.called("SQLSetStmtOption"));
  SQLFetchScroll(c.hstmt, SQL_FETCH_BOOKMARK, 0);  // the driver has no bookmarks: what it was asked is the point
  EXPECT_EQ(c.driver.arg("SQLExtendedFetch", "orientation"), "8");
  EXPECT_EQ(c.driver.arg("SQLExtendedFetch", "offset"), "3");
}

TEST(StatementAttributes, OnlyNeedDataRefusesASetting) {
  Connected c(TESTDRV3_PATH, 3);
  {
    auto placed = put_in(c, st_need_data, 1, 0, dmf_SQLExecute);
    EXPECT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_QUERY_TIMEOUT, SQLPOINTER(5), 0), SQL_ERROR);
    EXPECT_EQ(c.state(), "HY010");
    EXPECT_TRUE(c.driver.log().empty());
  }
  auto placed = put_in(c, st_must_put, 1, dmf_SQLParamData, dmf_SQLExecute);
  EXPECT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_QUERY_TIMEOUT, SQLPOINTER(5), 0), SQL_SUCCESS);
  SQLULEN value = 0;
  EXPECT_EQ(SQLGetStmtAttr(c.hstmt, SQL_ATTR_QUERY_TIMEOUT, &value, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value, 5u);
}

// The application descriptors: installed by their driver handles, answered
// from the statement's slots, refused when they are not this connection's own.
TEST(StatementAttributes, ApplicationDescriptorsAreCheckedInstalledAndAnswered) {
  Connected c(TESTDRV3_PATH, 3);
  SQLHDESC answer = nullptr;
  SQLINTEGER length = 0;
  ASSERT_EQ(SQLGetStmtAttr(c.hstmt, SQL_ATTR_APP_ROW_DESC, &answer, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(answer, c.stmt()->implicit_desc[desc_ard]);
  EXPECT_EQ(length, SQL_IS_POINTER);
  EXPECT_TRUE(c.driver.log().empty());

  SQLHDESC mine = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, c.dbc, &mine), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_APP_ROW_DESC, mine, 0), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLSetStmtAttr", "value"),
            std::to_string(reinterpret_cast<SQLULEN>(static_cast<descriptor_rec*>(mine)->driver_hdesc)));
  ASSERT_EQ(SQLGetStmtAttr(c.hstmt, SQL_ATTR_APP_ROW_DESC, &answer, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(answer, mine);
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_APP_ROW_DESC, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLSetStmtAttr", "value"), "0");
  ASSERT_EQ(SQLGetStmtAttr(c.hstmt, SQL_ATTR_APP_ROW_DESC, &answer, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(answer, c.stmt()->implicit_desc[desc_ard]);
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_APP_PARAM_DESC, mine, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_APP_PARAM_DESC, c.stmt()->implicit_desc[desc_apd], 0), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLSetStmtAttr", "value"),
            std::to_string(reinterpret_cast<SQLULEN>(c.stmt()->implicit_desc[desc_apd]->driver_hdesc)));
  EXPECT_EQ(c.stmt()->explicit_desc[desc_apd], nullptr);

  // The driver's refusal is an error; its warning a success.
  c.driver.command("rc SQLSetStmtAttr SQL_SUCCESS_WITH_INFO");
  EXPECT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_APP_ROW_DESC, mine, 0), SQL_SUCCESS);
  c.driver.command("rc SQLSetStmtAttr SQL_NO_DATA");
  EXPECT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_APP_ROW_DESC, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(c.stmt()->explicit_desc[desc_ard], mine);

  // Freeing the descriptor gives the statement its implicit one back.
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, mine), SQL_SUCCESS);
  ASSERT_EQ(SQLGetStmtAttr(c.hstmt, SQL_ATTR_APP_ROW_DESC, &answer, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(answer, c.stmt()->implicit_desc[desc_ard]);
}

TEST(StatementAttributes, ADescriptorNotThisConnectionsOwnIsRefusedUnread) {
  Connected c(TESTDRV3_PATH, 3);
  SQLHDBC other = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, c.env, &other), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(other, (SQLCHAR*)"ds", SQL_NTS, nullptr, 0, nullptr, 0)));
  SQLHSTMT second = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &second), SQL_SUCCESS);
  SQLHDESC foreign = nullptr, freed = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, other, &foreign), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, c.dbc, &freed), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, freed), SQL_SUCCESS);
  SQLHDESC second_apd = static_cast<statement_rec*>(second)->implicit_desc[desc_apd];
  SQLHDESC own_ird = c.stmt()->implicit_desc[desc_ird];
  struct Case {
    SQLPOINTER value;
    const char* expected;
  };
  // The freed handle, among them, would be read after its release if it were
  // taken for a record: the sanitizer builds catch that.
  const Case cases[] = {{second_apd, "HY017"}, {own_ird, "HY017"}, {second, "HY024"}, {foreign, "HY017"},
                        {freed, "HY024"},      {c.dbc, "HY024"}};
  c.driver.command("clear-log");
  for (const Case& k : cases) {
    EXPECT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_APP_PARAM_DESC, k.value, 0), SQL_ERROR);
    EXPECT_EQ(c.state(), k.expected);
  }
  EXPECT_TRUE(c.driver.log().empty());
  EXPECT_EQ(c.stmt()->explicit_desc[desc_apd], nullptr);
  SQLFreeHandle(SQL_HANDLE_STMT, second);
  SQLFreeHandle(SQL_HANDLE_DESC, foreign);
  SQLDisconnect(other);
  SQLFreeHandle(SQL_HANDLE_DBC, other);
}

// An explicit descriptor outlives a disconnect, but its driver's descriptor
// does not: installed after a reconnect it would stand for nothing.
TEST(StatementAttributes, ADescriptorWhoseDriverHandleWentIsRefused) {
  Connected c(TESTDRV3_PATH, 3);
  SQLHDESC mine = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, c.dbc, &mine), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(c.dbc), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(c.dbc, (SQLCHAR*)"ds", SQL_NTS, nullptr, 0, nullptr, 0)));
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &c.hstmt), SQL_SUCCESS);
  c.driver.command("clear-log");
  EXPECT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_APP_ROW_DESC, mine, 0), SQL_ERROR);
  EXPECT_EQ(c.state(), "HY024");
  EXPECT_TRUE(c.driver.log().empty());
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, mine), SQL_SUCCESS);
}

// A new ARD has its own columns and array geometry: the wide bindings of the
// old one go, and the manager's counts follow the new one.
TEST(StatementAttributes, InstallingAnArdDropsTheWideBindingsAndFollowsItsGeometry) {
  Connected c(TESTDRV3_PATH, 3);
  SQLWCHAR value[16];
  SQLLEN ind = 0;
  const wide_binding bound{nullptr, 1, SQL_C_WCHAR, value, sizeof value, &ind};
  ASSERT_EQ(_veltodm_BindColumn(c.stmt(), &bound), 0);
  SQLHDESC mine = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, c.dbc, &mine), SQL_SUCCESS);
  c.driver.command("substitute 27 6");  // what the driver reads back for the new ARD
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(2), 0), SQL_SUCCESS_WITH_INFO);
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_APP_ROW_DESC, mine, 0), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->wide_bindings, nullptr);
  EXPECT_TRUE(c.driver.called("SQLGetStmtAttr"));
  EXPECT_EQ(c.driver.arg("SQLGetStmtAttr", "attr"), std::to_string(SQL_ATTR_ROW_BIND_OFFSET_PTR));
  EXPECT_EQ(c.stmt()->row_array_size, 6u);
}

}  // namespace

namespace {

// A column a wide application bound on an 8-bit driver, bound at the driver
// as 8-bit text the way SQLBindCol binds it, and recorded for the widening.
void bind_wide(Connected& c, SQLUSMALLINT column, SQLWCHAR* values, SQLLEN element_bytes, SQLLEN* indicators) {
  using BindColFn = SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
  ASSERT_EQ(c.driver.entry<BindColFn>("SQLBindCol")(c.stmt()->driver_hstmt, column, SQL_C_CHAR, values,
                                                    element_bytes, indicators),
            SQL_SUCCESS);
  const wide_binding bound{nullptr, column, SQL_C_WCHAR, values, element_bytes, indicators};
  ASSERT_EQ(_veltodm_BindColumn(c.stmt(), &bound), 0);
}

// The widening after a fetch walks the rowset that fetch asked for: the row
// array size for SQLFetchScroll, SQL_ROWSET_SIZE for SQLExtendedFetch, and no
// further than the rows the driver said it fetched.
TEST(StatementAttributes, WideningWalksTheRowsetOfTheFetchThatRan) {
  Connected c(TESTDRV3_PATH, 3);
  c.open_result("columns v:VARCHAR(10)\nrow a\nrow b\nrow c\nrow d\nrow e");
  SQLWCHAR values[5][8];
  SQLLEN indicators[5];
  auto forget = [&] {
    memset(values, 'x', sizeof values);  // unterminated: left alone unless written
    for (SQLLEN& i : indicators) i = -7;
  };
  bind_wide(c, 1, values[0], sizeof values[0], indicators);
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(3), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ROWSET_SIZE, SQLPOINTER(2), 0), SQL_SUCCESS);

  forget();
  ASSERT_EQ(SQLFetchScroll(c.hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_STREQ(values[0], L"a");
  EXPECT_STREQ(values[2], L"c");
  EXPECT_EQ(indicators[2], SQLLEN(sizeof(SQLWCHAR)));

  SQLULEN fetched = 0;
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  forget();
  ASSERT_EQ(SQLFetchScroll(c.hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);  // d and e: two of the three
  EXPECT_EQ(fetched, 2u);
  EXPECT_STREQ(values[1], L"e");
  EXPECT_EQ(indicators[2], -7);

  SQLUSMALLINT status[5];
  forget();
  ASSERT_EQ(SQLExtendedFetch(c.hstmt, SQL_FETCH_FIRST, 0, &fetched, status), SQL_SUCCESS);
  EXPECT_EQ(fetched, 2u);
  EXPECT_STREQ(values[1], L"b");
  EXPECT_EQ(indicators[2], -7);  // beyond SQL_ROWSET_SIZE: not the driver's, not widened
}

}  // namespace
