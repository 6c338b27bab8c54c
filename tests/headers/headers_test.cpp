// Another package's ODBC headers may sit in the system include directory, where
// SQLWCHAR is two bytes. Everything here fails to compile unless the project's
// own headers were included and declare every numbered function with C linkage
// and the same argument shape in its plain, A and W forms.
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <sqltypes.h>
#include <sqlucode.h>
#include <velto.h>

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <type_traits>
#include <utility>

#include "headers_c_check.h"

#if !defined(VELTO_SQLTYPES_H) || !defined(VELTO_SQL_H) || !defined(VELTO_SQLEXT_H) || \
    !defined(VELTO_SQLUCODE_H) || !defined(VELTO_ODBCINST_H) || !defined(VELTO_VELTO_H)
#error "an ODBC header from outside the project was included"
#endif

// Redeclaring each numbered function, and the other exported ones, with C
// linkage is ill-formed if a header gave it C++ linkage. This must stay at
// global scope: inside a namespace it would declare new functions.
extern "C" {
// decltype(name) is the function's own type, so the redeclaration matches in everything but
// possibly its linkage. A name that the headers don't declare fails here as well.
#define REDECLARE(name) decltype(name) name;
#define X(name, index) REDECLARE(name)
#include "dm/functions.def"
#undef X
REDECLARE(SQLAllocHandleStd) REDECLARE(Init_Velto) REDECLARE(Done_Velto)
REDECLARE(SQLSetConfigMode) REDECLARE(SQLGetConfigMode)
REDECLARE(SQLGetPrivateProfileString) REDECLARE(SQLGetPrivateProfileStringW)
REDECLARE(SQLWritePrivateProfileString) REDECLARE(SQLWritePrivateProfileStringW)
REDECLARE(GetPrivateProfileString) REDECLARE(WritePrivateProfileString)
REDECLARE(SQLGetKeywordValue) REDECLARE(SQLGetKeywordValueW)
REDECLARE(SQLSetKeywordValue) REDECLARE(SQLSetKeywordValueW)
REDECLARE(SQLReadFileDSN) REDECLARE(SQLReadFileDSNW) REDECLARE(SQLWriteFileDSN) REDECLARE(SQLWriteFileDSNW)
REDECLARE(SQLValidDSN) REDECLARE(SQLValidDSNW) REDECLARE(ValidDSN) REDECLARE(ValidDSNW)
REDECLARE(install_from_ini) REDECLARE(install_from_string) REDECLARE(do_create_dsns)
#undef REDECLARE
}

namespace {

// The platform the manager and its drivers share.
static_assert(sizeof(SQLWCHAR) == 4);
// In C++ wchar_t is a type of its own, so equal size is not enough: only the same type lets an
// L"..." literal or a wchar_t buffer be passed without a cast.
static_assert(std::is_same_v<SQLWCHAR, wchar_t>);
// Lengths and row numbers are 64 bits wide here, while SQLINTEGER below stays at 32. Mixing the
// two up would make a callee write eight bytes into a four-byte variable.
static_assert(sizeof(SQLLEN) == 8 && sizeof(SQLULEN) == 8 && sizeof(SQLSETPOSIROW) == 8);
static_assert(std::is_signed_v<SQLLEN> && std::is_unsigned_v<SQLULEN>);
static_assert(sizeof(SQLINTEGER) == 4 && sizeof(SQLSMALLINT) == 2 && sizeof(SQLRETURN) == 2);
static_assert(sizeof(SQLBIGINT) == 8 && sizeof(SQLHANDLE) == sizeof(void*));
static_assert(std::is_same_v<SQLCHAR, unsigned char>);
static_assert(sizeof(WORD) == 2 && sizeof(DWORD) == 4 && sizeof(BOOL) == 4);
// Layouts a driver writes into: they must match the standard's.
static_assert(sizeof(SQL_DATE_STRUCT) == 6 && sizeof(SQL_TIME_STRUCT) == 6);
// Six two-byte fields from year to second, then a four-byte fraction: 12 + 4 = 16, with no
// padding.
static_assert(sizeof(SQL_TIMESTAMP_STRUCT) == 16);
// Three single bytes for precision, scale and sign, then 16 bytes of value. All members are single
// bytes, so nothing is padded.
static_assert(sizeof(SQL_NUMERIC_STRUCT) == 19);
static_assert(sizeof(SQLGUID) == 16);
// A four-byte type, a two-byte sign, two bytes of padding and five four-byte fields for day to
// fraction: 4 + 2 + 2 + 20 = 28.
static_assert(sizeof(SQL_INTERVAL_STRUCT) == 28);

// Spot values of the standard.
static_assert(SQL_SUCCESS_WITH_INFO == 1 && SQL_NO_DATA == 100 && SQL_NEED_DATA == 99);
static_assert(SQL_ERROR == -1 && SQL_INVALID_HANDLE == -2 && SQL_STILL_EXECUTING == 2);
static_assert(SQL_NTS == -3 && SQL_NULL_DATA == -1 && SQL_DATA_AT_EXEC == -2 && SQL_NO_TOTAL == -4);
static_assert(SQL_ATTR_ODBC_VERSION == 200 && SQL_ATTR_CONNECTION_POOLING == 201 && SQL_ATTR_OUTPUT_NTS == 10001);
static_assert(SQL_C_WCHAR == -8 && SQL_WVARCHAR == -9 && SQL_WLONGVARCHAR == -10);
static_assert(SQL_C_SBIGINT == -25 && SQL_C_UBIGINT == -27 && SQL_C_ULONG == -18 && SQL_C_UTINYINT == -28);
// 250 words of 16 bits hold 4000 bits, one for each function number from 0 to 3999.
static_assert(SQL_API_ODBC3_ALL_FUNCTIONS == 999 && SQL_API_ODBC3_ALL_FUNCTIONS_SIZE == 250);
static_assert(SQL_API_SQLFETCHSCROLL == 1021 && SQL_API_SQLALLOCHANDLESTD == 73 && SQL_API_SQLBINDPARAMETER == 72);
// The length is negated and lowered by a further 100, so 10 gives -10 - 100 = -110. Results from
// -100 down cannot be confused with small negative codes such as SQL_NTS.
static_assert(SQL_LEN_DATA_AT_EXEC(10) == -110 && SQL_LEN_BINARY_ATTR(10) == -110);
static_assert(SQL_DIAG_ROW_NUMBER == -1248 && SQL_DIAG_CURSOR_ROW_COUNT == -1249);
static_assert(SQL_DRIVER_HDESC == 135 && SQL_DM_VER == 171 && SQL_DRIVER_ODBC_VER == 77);
static_assert(SQL_FETCH_FIRST_USER == 31 && SQL_FETCH_FIRST_SYSTEM == 32 && SQL_FETCH_BOOKMARK == 8);
static_assert(SQL_DRIVER_COMPLETE_REQUIRED == 3 && SQL_ATTR_ROW_ARRAY_SIZE == 27);
static_assert(SQL_ATTR_CONNECTION_DEAD == 1209 && SQL_ATTR_ENLIST_IN_DTC == 1207);
static_assert(SQL_CVT_WVARCHAR == 0x00800000L && SQL_FN_STR_UCASE == 0x00001000L);
static_assert(ODBC_BOTH_DSN == 0 && ODBC_USER_DSN == 1 && ODBC_SYSTEM_DSN == 2);
static_assert(ODBC_ERROR_GENERAL_ERR == 1 && ODBC_ERROR_INVALID_PATH == 12 &&
              ODBC_ERROR_OUTPUT_STRING_TRUNCATED == 22);
static_assert(VELTO_ATTR_WCHAR_SIZE == 1056 && VELTO_ATTR_APPLICATION_NAME == 1051);

// Plain names never turn into the wide ones unless an application asks for it.
#ifdef SQLConnect
#error "SQLConnect is mapped to another entry point"
#endif

// Every function of the manager's table, by its number.
template <int Index>
struct numbered_function;
// Each table line becomes a specialisation that maps a number to the function's type and name. Two
// lines with the same number would define it twice and fail to compile; a number that is missing
// has only the undefined primary template, so using it fails.
#define X(name, index)                                  \
  template <>                                           \
  struct numbered_function<index> {                     \
    using type = decltype(name);                        \
    static constexpr std::string_view text = #name;     \
  };
#include "dm/functions.def"
#undef X

// The W forms take numbers 78 to 114 and the A forms 117 to 153, 37 of each and in the same order,
// so a pair is always 39 apart. Plain names are looked up in 1 to 77. These constants must change
// together with the table.
constexpr int first_wide = 78;
constexpr int first_narrow_text = 117;
constexpr int text_function_count = 37;
constexpr int plain_count = 77;

// The sequence counts from 0 and the table from 1, so slot i holds the name of function i + 1.
template <int... I>
constexpr std::array<std::string_view, sizeof...(I)> names_of(std::integer_sequence<int, I...>) {
  return {numbered_function<I + 1>::text...};
}
// Naming all 153 entries also proves that the table has no gap between 1 and 153.
constexpr auto function_names = names_of(std::make_integer_sequence<int, 153>{});

// Returns the function's number, not its slot. 0 can mean "not found" because numbering starts at
// 1.
constexpr int plain_index(std::string_view name) {
  for (int i = 0; i < plain_count; ++i)
    if (function_names[i] == name) return i + 1;
  return 0;
}

// The W form of a function type: every 8-bit text argument becomes wide.
template <class T>
struct widened_arg {
  using type = T;
};
// Only an exact SQLCHAR* is widened. Other arguments, SQLPOINTER buffers among them, keep their
// type in both forms.
template <>
struct widened_arg<SQLCHAR*> {
  using type = SQLWCHAR*;
};
template <class F>
struct widened;
// Takes a function type apart and rebuilds it with each argument mapped: SQLRETURN(SQLHDBC,
// SQLCHAR*, SQLSMALLINT) becomes SQLRETURN(SQLHDBC, SQLWCHAR*, SQLSMALLINT). Length arguments and
// the return type are unchanged.
template <class R, class... A>
struct widened<R(A...)> {
  using type = R(typename widened_arg<A>::type...);
};

// Checks pair K: K = 0 compares functions 78 and 117, K = 36 compares 114 and 153. A mismatch
// stops compilation at the assertion that failed, so the function can only ever return true.
template <int K>
constexpr bool text_forms_agree() {
  using wide = numbered_function<first_wide + K>;
  using narrow = numbered_function<first_narrow_text + K>;
  // The name without its final A must equal the W name without its W, and must itself be a plain
  // function.
  constexpr std::string_view stem = narrow::text.substr(0, narrow::text.size() - 1);
  static_assert(narrow::text.back() == 'A' && wide::text.back() == 'W');
  static_assert(wide::text.substr(0, wide::text.size() - 1) == stem, "W and A forms are numbered alike");
  constexpr int plain = plain_index(stem);
  static_assert(plain > 0, "every text function has a plain form");
  static_assert(std::is_same_v<typename numbered_function<plain>::type, typename narrow::type>);
  static_assert(std::is_same_v<typename widened<typename narrow::type>::type, typename wide::type>);
  return true;
}

// The fold calls the check for each K, which instantiates it and so runs its assertions.
template <int... K>
constexpr bool all_text_forms_agree(std::integer_sequence<int, K...>) {
  return (text_forms_agree<K>() && ...);
}
static_assert(all_text_forms_agree(std::make_integer_sequence<int, text_function_count>{}));

static_assert(std::is_same_v<decltype(SQLSetStmtOptionA), decltype(SQLSetStmtOption)>);
static_assert(std::is_same_v<decltype(SQLGetStmtOptionA), decltype(SQLGetStmtOption)>);

// Argument widths that differ between 32- and 64-bit builds of the standard.
static_assert(std::is_same_v<decltype(&SQLBindParameter),
                             SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN,
                                           SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)>);
// The numeric result goes through an SQLLEN*, so callers must supply an eight-byte variable.
static_assert(std::is_same_v<decltype(&SQLColAttribute), SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLUSMALLINT,
                                                                       SQLPOINTER, SQLSMALLINT, SQLSMALLINT*, SQLLEN*)>);
static_assert(std::is_same_v<decltype(&SQLGetInfo),
                             SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*)>);
static_assert(std::is_same_v<decltype(&SQLSetPos), SQLRETURN (*)(SQLHSTMT, SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT)>);
static_assert(std::is_same_v<decltype(&SQLExtendedFetch),
                             SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLLEN, SQLULEN*, SQLUSMALLINT*)>);
static_assert(std::is_same_v<decltype(&SQLParamOptions), SQLRETURN (*)(SQLHSTMT, SQLULEN, SQLULEN*)>);
static_assert(std::is_same_v<decltype(&SQLFetchScroll), SQLRETURN (*)(SQLHSTMT, SQLSMALLINT, SQLLEN)>);
// The option value is an SQLULEN, eight bytes here, which leaves room for a pointer passed as a
// number.
static_assert(std::is_same_v<decltype(&SQLSetConnectOption), SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLULEN)>);
static_assert(std::is_same_v<decltype(&SQLReadFileDSN), BOOL (*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, WORD, WORD*)>);
static_assert(std::is_same_v<decltype(&SQLGetPrivateProfileStringW),
                             int (*)(LPCWSTR, LPCWSTR, LPCWSTR, LPWSTR, int, LPCWSTR)>);

TEST(Headers, CAndCxxAgreeOnSizesAndMacros) {
  EXPECT_EQ(velto_c_sizeof_wchar(), sizeof(SQLWCHAR));
  EXPECT_EQ(velto_c_sizeof_timestamp(), sizeof(SQL_TIMESTAMP_STRUCT));
  EXPECT_EQ(velto_c_sizeof_interval(), sizeof(SQL_INTERVAL_STRUCT));
  for (SQLRETURN rc : {SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_ERROR, SQL_INVALID_HANDLE, SQL_STILL_EXECUTING,
                       SQL_NEED_DATA, SQL_NO_DATA}) {
    // Worked out without the macro, so that both compilations are held to the same independent
    // answer.
    bool succeeded = rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
    EXPECT_EQ(SQL_SUCCEEDED(rc), succeeded) << rc;
    EXPECT_EQ(velto_c_sql_succeeded(rc) != 0, succeeded) << rc;
  }
  // Zero is the edge case: it still gives -100, not 0.
  EXPECT_EQ(velto_c_len_data_at_exec(0), -100);
  EXPECT_EQ(velto_c_len_data_at_exec(4096), -4196);
}

TEST(Headers, FuncExistsReadsTheOdbc3Bitmap) {
  std::array<SQLUSMALLINT, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE> bitmap{};
  // Bit n % 16 of word n / 16 marks function n.
  bitmap[SQL_API_SQLFETCHSCROLL / 16] |= 1u << (SQL_API_SQLFETCHSCROLL % 16);
  // SQLConnect's number is below 16, so its bit lies in word 0 and needs no division.
  bitmap[0] |= 1u << SQL_API_SQLCONNECT;
  struct Case {
    SQLUSMALLINT function;
    int exists;
  };
  // Function 1021 is bit 13 of word 63. The number before it tests the neighbouring bit, and the
  // one 16 higher tests the same bit in word 64, so a macro that picks the wrong bit or the wrong
  // word is caught.
  for (Case c : {Case{SQL_API_SQLFETCHSCROLL, SQL_TRUE}, Case{SQL_API_SQLFETCHSCROLL - 1, SQL_FALSE},
                 Case{SQL_API_SQLCONNECT, SQL_TRUE}, Case{SQL_API_SQLALLOCENV, SQL_FALSE},
                 Case{SQL_API_SQLFETCHSCROLL + 16, SQL_FALSE}}) {
    // Compared with SQL_TRUE itself, so returning the raw masked bit, here 8192, would fail.
    EXPECT_EQ(SQL_FUNC_EXISTS(bitmap.data(), c.function), c.exists) << c.function;
    EXPECT_EQ(velto_c_func_exists(bitmap.data(), c.function), c.exists) << c.function;
  }
}

}  // namespace
