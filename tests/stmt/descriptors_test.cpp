// The descriptor functions over the test drivers: text fields converted
// across kinds, what the driver is handed, the handles they accept, and what
// the manager's copies of a statement's descriptors follow.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "connected.h"

namespace {

using velto_test::Connected;
using velto_test::desc_state;

SQLHDESC implicit(Connected& c, int slot) { return c.stmt()->implicit_desc[slot]; }

// An explicit descriptor of the connection with SQL_DESC_NAME of record 1 set
// through the driver's own kind.
SQLHDESC named_desc(Connected& c, const char* name) {
  SQLHDESC d = nullptr;
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, c.dbc, &d), SQL_SUCCESS);
  const bool wide = static_cast<connection_rec*>(c.dbc)->driver_env->unicode_driver;
  std::wstring w(strlen(name) + 1, L'\0');
  w.resize(mbstowcs(w.data(), name, w.size()));
  SQLRETURN rc = wide ? SQLSetDescFieldW(d, 1, SQL_DESC_NAME, const_cast<wchar_t*>(w.c_str()), SQL_NTS)
                      : SQLSetDescField(d, 1, SQL_DESC_NAME, const_cast<char*>(name), SQL_NTS);
  EXPECT_EQ(rc, SQL_SUCCESS);
  c.driver.command("clear-log");
  return d;
}

TEST(DescriptorText, AWideCallerOnAnEightBitDriverGetsTheTextWidened) {
  Connected c(TESTDRV3_PATH, 3);
  SQLHDESC d = named_desc(c, "abcdef");
  SQLWCHAR name[10];
  SQLINTEGER length = 0;
  ASSERT_EQ(SQLGetDescFieldW(d, 1, SQL_DESC_NAME, name, 40, &length), SQL_SUCCESS);
  // Room for the bytes of every character (six in C.UTF-8) and one more.
  EXPECT_EQ(c.driver.arg("SQLGetDescField", "buflen"), "61");
  EXPECT_NE(c.driver.arg("SQLGetDescField", "value"), velto_test::TestDriver::ptr(name));
  EXPECT_STREQ(name, L"abcdef");
  EXPECT_EQ(length, 24);
  // Asked for the length alone, or cut by the driver: the full length, in
  // bytes; the driver is asked the length alone too, and so does not warn.
  length = 0;
  ASSERT_EQ(SQLGetDescFieldW(d, 1, SQL_DESC_NAME, nullptr, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLGetDescField", "value"), "0");
  EXPECT_EQ(length, 24);
  ASSERT_EQ(SQLGetDescFieldW(d, 1, SQL_DESC_NAME, nullptr, 400, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 24);
  ASSERT_EQ(SQLGetDescFieldW(d, 1, SQL_DESC_NAME, name, 12, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(name, L"ab");
  EXPECT_EQ(length, 24);
  // A number passes through untouched.
  SQLLEN count = -1;
  ASSERT_EQ(SQLGetDescFieldW(d, 0, SQL_DESC_COUNT, &count, 8, &length), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLGetDescField", "value"), velto_test::TestDriver::ptr(&count));
  EXPECT_EQ(c.driver.arg("SQLGetDescField", "buflen"), "8");
  SQLFreeHandle(SQL_HANDLE_DESC, d);
}

TEST(DescriptorText, AnEightBitCallerOnAUnicodeDriverGetsTheTextNarrowed) {
  Connected c(TESTDRVW_PATH, 3);
  SQLHDESC d = named_desc(c, "lab\xc3\xa9l");  // "labél", 6 bytes in UTF-8
  char label[10];
  SQLINTEGER length = 0;
  ASSERT_EQ(SQLGetDescFieldA(d, 1, SQL_DESC_NAME, label, 10, &length), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLGetDescFieldW", "buflen"), "40");
  EXPECT_STREQ(label, "lab\xc3\xa9l");
  EXPECT_EQ(length, 6);
  // The driver gave it whole, but its 8-bit form does not fit: cut on a
  // character, with a warning and the full length.
  ASSERT_EQ(SQLGetDescFieldA(d, 1, SQL_DESC_NAME, label, 6, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(label, "lab\xc3\xa9");
  EXPECT_EQ(length, 6);
  EXPECT_EQ(desc_state(d), "01004");
  SQLFreeHandle(SQL_HANDLE_DESC, d);
}

TEST(DescriptorText, TextSetAcrossKindsReachesTheDriverConvertedWhole) {
  Connected c(TESTDRV3_PATH, 3);
  SQLHDESC d = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, c.dbc, &d), SQL_SUCCESS);
  SQLWCHAR name[] = L"columns";
  ASSERT_EQ(SQLSetDescFieldW(d, 1, SQL_DESC_NAME, name, 20), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLSetDescField", "value"), "\"colum\"");
  EXPECT_EQ(c.driver.arg("SQLSetDescField", "len"), "-3");
  c.driver.command("clear-log");
  SQLWCHAR unpaired[] = {L'a', 0xD800, L'b', 0};  // has no 8-bit form
  EXPECT_EQ(SQLSetDescFieldW(d, 1, SQL_DESC_NAME, unpaired, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(desc_state(d), "S1000");
  EXPECT_EQ(SQLSetDescFieldW(d, 1, SQL_DESC_NAME, name, -5), SQL_ERROR);
  EXPECT_EQ(desc_state(d), "S1090");
  EXPECT_TRUE(c.driver.log().empty());
  // A number is the value itself, whatever the length.
  EXPECT_EQ(SQLSetDescFieldW(d, 1, SQL_DESC_TYPE, SQLPOINTER(SQL_INTEGER), -5), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLSetDescField", "value"), std::to_string(SQL_INTEGER));
  SQLFreeHandle(SQL_HANDLE_DESC, d);
}

TEST(DescriptorText, RecordNamesAreConvertedInCharacters) {
  Connected c(TESTDRV3_PATH, 3);
  SQLHDESC d = named_desc(c, "n\xc3\xa4me");  // "näme"
  SQLWCHAR name[16];
  SQLSMALLINT length = 0, type = 0, subtype = 0, precision = 0, scale = 0, nullable = 0;
  SQLLEN octets = 0;
  ASSERT_EQ(SQLGetDescRecW(d, 1, name, 16, &length, &type, &subtype, &octets, &precision, &scale, &nullable),
            SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLGetDescRec", "buflen"), "97");
  EXPECT_NE(c.driver.arg("SQLGetDescRec", "name"), velto_test::TestDriver::ptr(name));
  EXPECT_STREQ(name, L"n\u00e4me");
  EXPECT_EQ(length, 4);
  SQLFreeHandle(SQL_HANDLE_DESC, d);

  Connected w(TESTDRVW_PATH, 3);
  SQLHDESC wd = named_desc(w, "n\xc3\xa4me");
  char narrow[16];
  ASSERT_EQ(SQLGetDescRecA(wd, 1, reinterpret_cast<SQLCHAR*>(narrow), 16, &length, &type, &subtype, &octets,
                           &precision, &scale, &nullable),
            SQL_SUCCESS);
  EXPECT_STREQ(narrow, "n\xc3\xa4me");
  EXPECT_EQ(length, 5);
  // SQLSetDescRec has no text and no wide form.
  ASSERT_EQ(SQLSetDescRec(wd, 1, SQL_C_SLONG, 0, 4, 0, 0, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_TRUE(w.driver.called("SQLSetDescRec"));
  SQLFreeHandle(SQL_HANDLE_DESC, wd);
}

TEST(DescriptorHandles, WhatTheFunctionsRefuse) {
  Connected c(TESTDRV3_PATH, 3);
  SQLLEN count = 0;
  EXPECT_EQ(SQLGetDescField(nullptr, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLGetDescField(c.hstmt, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLCopyDesc(implicit(c, desc_ard), nullptr), SQL_INVALID_HANDLE);
  EXPECT_FALSE(c.driver.called("SQLCopyDesc"));
  // An implicit descriptor cannot be freed and stays usable.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, implicit(c, desc_ard)), SQL_ERROR);
  EXPECT_EQ(desc_state(implicit(c, desc_ard)), "HY017");
  EXPECT_EQ(SQLGetDescField(implicit(c, desc_ard), 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
  // The driver's own refusal of a write into an IRD comes back as it was.
  EXPECT_EQ(SQLSetDescField(implicit(c, desc_ird), 1, SQL_DESC_TYPE, SQLPOINTER(SQL_C_CHAR), 0), SQL_ERROR);
  EXPECT_EQ(desc_state(implicit(c, desc_ird)), "HY016");

  // An ODBC 2 driver's implicit descriptors reach no descriptor function.
  Connected v2(TESTDRV2_PATH, 3);
  SQLHDESC ard = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(v2.hstmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(desc_state(ard), "IM001");
  SQLHDESC explicit_v2 = nullptr;
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, v2.dbc, &explicit_v2), SQL_ERROR);
}

// One driver's descriptor handle means nothing to another's SQLCopyDesc.
TEST(DescriptorHandles, CopyingBetweenDriversIsRefused) {
  Connected c(TESTDRV3_PATH, 3);
  Connected w(TESTDRVW_PATH, 3);
  SQLHDESC source = named_desc(c, "one"), target = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, w.dbc, &target), SQL_SUCCESS);
  EXPECT_EQ(SQLCopyDesc(source, target), SQL_ERROR);
  EXPECT_EQ(desc_state(source), "HYC00");
  EXPECT_FALSE(c.driver.called("SQLCopyDesc"));
  EXPECT_FALSE(w.driver.called("SQLCopyDesc"));
  SQLHDESC same = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, c.dbc, &same), SQL_SUCCESS);
  ASSERT_EQ(SQLCopyDesc(source, same), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLCopyDesc", "target"),
            velto_test::TestDriver::ptr(static_cast<descriptor_rec*>(same)->driver_hdesc));
  char name[8];
  ASSERT_EQ(SQLGetDescField(same, 1, SQL_DESC_NAME, name, sizeof name, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(name, "one");
  SQLFreeHandle(SQL_HANDLE_DESC, source);
  SQLFreeHandle(SQL_HANDLE_DESC, target);
  SQLFreeHandle(SQL_HANDLE_DESC, same);
}

// A change made through a statement's descriptors reaches the manager's own
// copies: the array geometry, the wide-bound columns, the status array.
TEST(DescriptorChanges, TheStatementsCopiesFollowTheDescriptorsItUses) {
  Connected c(TESTDRV3_PATH, 3);
  SQLWCHAR values[2][8];
  SQLLEN ind[2];
  for (SQLUSMALLINT column : {1, 2}) {
    const wide_binding bound{nullptr, column, SQL_C_WCHAR, values[column - 1], sizeof values[0], &ind[column - 1]};
    ASSERT_EQ(_veltodm_BindColumn(c.stmt(), &bound), 0);
  }
  SQLLEN offset = 0;
  ASSERT_EQ(SQLSetDescField(implicit(c, desc_ard), 0, SQL_DESC_ARRAY_SIZE, SQLPOINTER(4), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(implicit(c, desc_ard), 0, SQL_DESC_BIND_TYPE, SQLPOINTER(32), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(implicit(c, desc_ard), 0, SQL_DESC_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(implicit(c, desc_apd), 0, SQL_DESC_ARRAY_SIZE, SQLPOINTER(6), 0), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->row_array_size, 4u);
  EXPECT_EQ(c.stmt()->bind_type, 32u);
  EXPECT_EQ(c.stmt()->row_bind_offset_ptr, &offset);
  EXPECT_EQ(c.stmt()->paramset_size, 6u);
  SQLUSMALLINT status[4];
  ASSERT_EQ(SQLSetDescField(implicit(c, desc_ird), 0, SQL_DESC_ARRAY_STATUS_PTR, status, 0), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->row_status_ptr, status);

  // Column 2 rebound through the ARD is no longer a wide binding; column 1 is.
  ASSERT_EQ(SQLSetDescField(implicit(c, desc_ard), 2, SQL_DESC_TYPE, SQLPOINTER(SQL_C_SLONG), 0), SQL_SUCCESS);
  ASSERT_NE(c.stmt()->wide_bindings, nullptr);
  EXPECT_EQ(c.stmt()->wide_bindings->column, 1);
  EXPECT_EQ(c.stmt()->wide_bindings->next, nullptr);

  // A copy into the ARD in use replaces it whole: the geometry is read back.
  SQLHDESC mine = nullptr, source = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, c.dbc, &mine), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, c.dbc, &source), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_APP_ROW_DESC, mine, 0), SQL_SUCCESS);
  const wide_binding bound{nullptr, 1, SQL_C_WCHAR, values[0], sizeof values[0], &ind[0]};
  ASSERT_EQ(_veltodm_BindColumn(c.stmt(), &bound), 0);
  ASSERT_EQ(SQLSetDescField(source, 0, SQL_DESC_ARRAY_SIZE, SQLPOINTER(9), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLCopyDesc(source, mine), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->wide_bindings, nullptr);
  EXPECT_EQ(c.stmt()->row_array_size, 9u);
  SQLFreeHandle(SQL_HANDLE_DESC, source);
  SQLFreeHandle(SQL_HANDLE_DESC, mine);
}

}  // namespace
