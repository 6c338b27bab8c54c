// The SQLGetInfo printer: the name of every information type, the form of
// every kind of value, the size of every name table, and the cases that show
// what a value looks like in the trace.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "guard_page.h"
#include "tests/inst/locale_guard.h"
#include "trace/printers.h"
#include "trace_capture.h"

namespace {

// Checks what the SQLGetInfo printer writes for an information type and its value. One table lists
// the types with their kinds, and the kind decides how the expected text is formed: no value, a
// decimal number, a number with one name, or a hexadecimal mask with a name per bit. The tests
// walk that table with zero, with the last named value and the one after it, and with extreme
// values. Further tests pin single values, the width of a read and the end of text buffers. An
// answer buffer goes through a capture, and the returned text is compared with lines built by the
// helpers.
enum kind { text, number16, number32, handle, enum16, enum32, bitmask };

// Every information type: its number, its name, its kind and, for a kind with
// a name table, the table's number of entries and the name of its entry 0.
struct InfoType {
  SQLUSMALLINT number;
  const char* name;
  kind k;
  // Counts entry 0 as well. Zero means that the kind has no name table, and the test of table ends
  // skips such a type.
  unsigned entries = 0;
  // The name expected for value 0. It stays null for text, plain numbers and handles, where no
  // test reads it.
  const char* entry0 = nullptr;
};

// Names are compared letter for letter with the trace, so a spelling such as SQL_SC_UINKNOWN can
// change here only together with the printer's own table. An entry count includes values without a
// name of their own: SQL_NULL_COLLATION has 5 because its last name belongs to value 4, although
// value 3 shows as UNKNOWN. Number 135 is absent on purpose of the tests below, which expect it to
// print no value.
const InfoType info_types[] = {
    {0, "SQL_MAX_DRIVER_CONNECTIONS", number16},
    {1, "SQL_MAX_CONCURRENT_ACTIVITIES", number16},
    {2, "SQL_DATA_SOURCE_NAME", text},
    {3, "SQL_DRIVER_HDBC", handle},
    {4, "SQL_DRIVER_HENV", handle},
    {5, "SQL_DRIVER_HSTMT", handle},
    {6, "SQL_DRIVER_NAME", text},
    {7, "SQL_DRIVER_VER", text},
    {8, "SQL_FETCH_DIRECTION", bitmask, 9, "SQL_FD_FETCH_UNKNOWN"},
    {9, "SQL_ODBC_API_CONFORMANCE", enum16, 3, "SQL_OAC_NONE"},
    {10, "SQL_ODBC_VER", text},
    {11, "SQL_ROW_UPDATES", text},
    {12, "SQL_ODBC_SAG_CLI_CONFORMANCE", enum16, 2, "SQL_OSCC_NOT_COMPLIANT"},
    {13, "SQL_SERVER_NAME", text},
    {14, "SQL_SEARCH_PATTERN_ESCAPE", text},
    {15, "SQL_ODBC_SQL_CONFORMANCE", enum16, 3, "SQL_OSC_MINIMUM"},
    {16, "SQL_DATABASE_NAME", text},
    {17, "SQL_DBMS_NAME", text},
    {18, "SQL_DBMS_VER", text},
    {19, "SQL_ACCESSIBLE_TABLES", text},
    {20, "SQL_ACCESSIBLE_PROCEDURES", text},
    {21, "SQL_PROCEDURES", text},
    {22, "SQL_CONCAT_NULL_BEHAVIOR", enum16, 2, "SQL_CB_NULL"},
    {23, "SQL_CURSOR_COMMIT_BEHAVIOR", enum16, 3, "SQL_CB_DELETE"},
    {24, "SQL_CURSOR_ROLLBACK_BEHAVIOR", enum16, 3, "SQL_CB_DELETE"},
    {25, "SQL_DATA_SOURCE_READ_ONLY", text},
    {26, "SQL_DEFAULT_TXN_ISOLATION", bitmask, 6, "SQL_TXN_UNKNOWN"},
    {27, "SQL_EXPRESSIONS_IN_ORDERBY", text},
    {28, "SQL_IDENTIFIER_CASE", enum16, 5, "SQL_IC_UNKNOWN"},
    {29, "SQL_IDENTIFIER_QUOTE_CHAR", text},
    {30, "SQL_MAX_COLUMN_NAME_LEN", number16},
    {31, "SQL_MAX_CURSOR_NAME_LEN", number16},
    {32, "SQL_MAX_SCHEMA_NAME_LEN", number16},
    {33, "SQL_MAX_PROCEDURE_NAME_LEN", number16},
    {34, "SQL_MAX_CATALOG_NAME_LEN", number16},
    {35, "SQL_MAX_TABLE_NAME_LEN", number16},
    {36, "SQL_MULT_RESULT_SETS", text},
    {37, "SQL_MULTIPLE_ACTIVE_TXN", text},
    {38, "SQL_OUTER_JOINS", text},
    {39, "SQL_SCHEMA_TERM", text},
    {40, "SQL_PROCEDURE_TERM", text},
    {41, "SQL_CATALOG_NAME_SEPARATOR", text},
    {42, "SQL_CATALOG_TERM", text},
    {43, "SQL_SCROLL_CONCURRENCY", bitmask, 5, "SQL_SCCO_UNKNOWN"},
    {44, "SQL_SCROLL_OPTIONS", bitmask, 6, "SQL_SO_UNKNOWN"},
    {45, "SQL_TABLE_TERM", text},
    {46, "SQL_TXN_CAPABLE", enum16, 5, "SQL_TC_NONE"},
    {47, "SQL_USER_NAME", text},
    {48, "SQL_CONVERT_FUNCTIONS", bitmask, 3, "SQL_FN_CVT_UNKNOWN"},
    {49, "SQL_NUMERIC_FUNCTIONS", bitmask, 25, "SQL_FN_UNKNOWN"},
    {50, "SQL_STRING_FUNCTIONS", bitmask, 25, "SQL_FN_STR_UNKNOWN"},
    {51, "SQL_SYSTEM_FUNCTIONS", bitmask, 4, "SQL_FN_SYS_UNKNOWN"},
    {52, "SQL_TIMEDATE_FUNCTIONS", bitmask, 22, "SQL_FN_TD_UNKNOWN"},
    {53, "SQL_CONVERT_BIGINT", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {54, "SQL_CONVERT_BINARY", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {55, "SQL_CONVERT_BIT", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {56, "SQL_CONVERT_CHAR", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {57, "SQL_CONVERT_DATE", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {58, "SQL_CONVERT_DECIMAL", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {59, "SQL_CONVERT_DOUBLE", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {60, "SQL_CONVERT_FLOAT", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {61, "SQL_CONVERT_INTEGER", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {62, "SQL_CONVERT_LONGVARCHAR", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {63, "SQL_CONVERT_NUMERIC", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {64, "SQL_CONVERT_REAL", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {65, "SQL_CONVERT_SMALLINT", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {66, "SQL_CONVERT_TIME", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {67, "SQL_CONVERT_TIMESTAMP", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {68, "SQL_CONVERT_TINYINT", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {69, "SQL_CONVERT_VARBINARY", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {70, "SQL_CONVERT_VARCHAR", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {71, "SQL_CONVERT_LONGVARBINARY", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {72, "SQL_TXN_ISOLATION_OPTION", bitmask, 6, "SQL_TXN_UNKNOWN"},
    {73, "SQL_INTEGRITY", text},
    {74, "SQL_CORRELATION_NAME", enum16, 3, "SQL_CN_NONE"},
    {75, "SQL_NON_NULLABLE_COLUMNS", enum16, 2, "SQL_NNC_NULL"},
    {76, "SQL_DRIVER_HLIB", handle},
    {77, "SQL_DRIVER_ODBC_VER", text},
    {78, "SQL_LOCK_TYPES", bitmask, 4, "SQL_LCK_UNKNOWN"},
    {79, "SQL_POS_OPERATIONS", bitmask, 6, "SQL_POS_UNKNOWN"},
    {80, "SQL_POSITIONED_STATEMENTS", bitmask, 4, "SQL_PS_UNKNOWN"},
    {81, "SQL_GETDATA_EXTENSIONS", bitmask, 5, "SQL_GD_UNKNOWN"},
    {82, "SQL_BOOKMARK_PERSISTENCE", bitmask, 8, "SQL_BP_UNKNOWN"},
    {83, "SQL_STATIC_SENSITIVITY", bitmask, 4, "SQL_SS_UNKNOWN"},
    {84, "SQL_FILE_USAGE", enum16, 3, "SQL_FILE_NOT_SUPPORTED"},
    {85, "SQL_NULL_COLLATION", enum16, 5, "SQL_NC_HIGH"},
    {86, "SQL_ALTER_TABLE", bitmask, 21, "SQL_AT_UNKNOWN"},
    {87, "SQL_COLUMN_ALIAS", text},
    {88, "SQL_GROUP_BY", enum16, 4, "SQL_GB_NOT_SUPPORTED"},
    {89, "SQL_KEYWORDS", text},
    {90, "SQL_ORDER_BY_COLUMNS_IN_SELECT", text},
    {91, "SQL_SCHEMA_USAGE", bitmask, 6, "SQL_SU_UNKNOWN"},
    {92, "SQL_CATALOG_USAGE", bitmask, 6, "SQL_CU_UNKNOWN"},
    {93, "SQL_QUOTED_IDENTIFIER_CASE", enum16, 5, "SQL_IC_UNKNOWN"},
    {94, "SQL_SPECIAL_CHARACTERS", text},
    {95, "SQL_SUBQUERIES", bitmask, 6, "SQL_SQ_UNKNOWN"},
    {96, "SQL_UNION", bitmask, 3, "SQL_U_UNION_UNKNOWN"},
    {97, "SQL_MAX_COLUMNS_IN_GROUP_BY", number16},
    {98, "SQL_MAX_COLUMNS_IN_INDEX", number16},
    {99, "SQL_MAX_COLUMNS_IN_ORDER_BY", number16},
    {100, "SQL_MAX_COLUMNS_IN_SELECT", number16},
    {101, "SQL_MAX_COLUMNS_IN_TABLE", number16},
    {102, "SQL_MAX_INDEX_SIZE", number32},
    {103, "SQL_MAX_ROW_SIZE_INCLUDES_LONG", text},
    {104, "SQL_MAX_ROW_SIZE", number32},
    {105, "SQL_MAX_STATEMENT_LEN", number32},
    {106, "SQL_MAX_TABLES_IN_SELECT", number16},
    {107, "SQL_MAX_USER_NAME_LEN", number16},
    {108, "SQL_MAX_CHAR_LITERAL_LEN", number32},
    {109, "SQL_TIMEDATE_ADD_INTERVALS", bitmask, 10, "SQL_FN_TSI_UNKNOWN"},
    {110, "SQL_TIMEDATE_DIFF_INTERVALS", bitmask, 10, "SQL_FN_TSI_UNKNOWN"},
    {111, "SQL_NEED_LONG_DATA_LEN", text},
    {112, "SQL_MAX_BINARY_LITERAL_LEN", number32},
    {113, "SQL_LIKE_ESCAPE_CLAUSE", text},
    {114, "SQL_CATALOG_LOCATION", enum16, 3, "SQL_CL_UNKNOWN"},
    {115, "SQL_OJ_CAPABILITIES", bitmask, 8, "SQL_OJ_UNKNOWN"},
    {116, "SQL_ACTIVE_ENVIRONMENTS", number16},
    {117, "SQL_ALTER_DOMAIN", bitmask, 10, "SQL_AD_CONSTRAINT_UNKNOWN"},
    {118, "SQL_SQL_CONFORMANCE", bitmask, 5, "SQL_SC_UINKNOWN"},
    {119, "SQL_DATETIME_LITERALS", bitmask, 16, "SQL_DL_SQL92_DATE"},
    {120, "SQL_BATCH_ROW_COUNT", bitmask, 4, "SQL_BRC_UNKNOWN"},
    {121, "SQL_BATCH_SUPPORT", bitmask, 5, "SQL_BS_UNKNOWN"},
    {122, "SQL_CONVERT_WCHAR", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {123, "SQL_CONVERT_INTERVAL_DAY_TIME", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {124, "SQL_CONVERT_INTERVAL_YEAR_MONTH", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {125, "SQL_CONVERT_WLONGVARCHAR", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {126, "SQL_CONVERT_WVARCHAR", bitmask, 25, "SQL_CVT_UNKNOWN"},
    {127, "SQL_CREATE_ASSERTION", bitmask, 9, "SQL_CA_UNKNOWN"},
    {128, "SQL_CREATE_CHARACTER_SET", bitmask, 4, "SQL_CSS_UNKNOWN"},
    {129, "SQL_CREATE_COLLATION", bitmask, 2, "SQL_CCOL_UNKNOWN"},
    {130, "SQL_CREATE_DOMAIN", bitmask, 10, "SQL_CDO_UNKNOWN"},
    {131, "SQL_CREATE_SCHEMA", bitmask, 4, "SQL_CS_UNKNOWN"},
    {132, "SQL_CREATE_TABLE", bitmask, 15, "SQL_CT_UNKNOWN"},
    {133, "SQL_CREATE_TRANSLATION", bitmask, 2, "SQL_CTR_UNKNOWN"},
    {134, "SQL_CREATE_VIEW", bitmask, 5, "SQL_CV_UNKNOWN"},
    {136, "SQL_DROP_ASSERTION", bitmask, 2, "SQL_DA_UNKNOWN"},
    {137, "SQL_DROP_CHARACTER_SET", bitmask, 2, "SQL_DCS_UNKNOWN"},
    {138, "SQL_DROP_COLLATION", bitmask, 2, "SQL_DC_UNKNOWN"},
    {139, "SQL_DROP_DOMAIN", bitmask, 4, "SQL_DD_UNKNOWN"},
    {140, "SQL_DROP_SCHEMA", bitmask, 4, "SQL_DS_UNKNOWN"},
    {141, "SQL_DROP_TABLE", bitmask, 4, "SQL_DT_UNKNOWN"},
    {142, "SQL_DROP_TRANSLATION", bitmask, 2, "SQL_DTR_UNKNOWN"},
    {143, "SQL_DROP_VIEW", bitmask, 4, "SQL_DV_UNKNOWN"},
    {144, "SQL_DYNAMIC_CURSOR_ATTRIBUTES1", bitmask, 21, "SQL_CA1_UNKNOWN"},
    {145, "SQL_DYNAMIC_CURSOR_ATTRIBUTES2", bitmask, 18, "SQL_CA2_UNKNOWN"},
    {146, "SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1", bitmask, 21, "SQL_CA1_UNKNOWN"},
    {147, "SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2", bitmask, 18, "SQL_CA2_UNKNOWN"},
    {148, "SQL_INDEX_KEYWORDS", bitmask, 3, "SQL_IK_NONE"},
    {149, "SQL_INFO_SCHEMA_VIEWS", bitmask, 24, "SQL_ISV_UNKNOWN"},
    {150, "SQL_KEYSET_CURSOR_ATTRIBUTES1", bitmask, 21, "SQL_CA1_UNKNOWN"},
    {151, "SQL_KEYSET_CURSOR_ATTRIBUTES2", bitmask, 18, "SQL_CA2_UNKNOWN"},
    {152, "SQL_ODBC_INTERFACE_CONFORMANCE", enum32, 4, "SQL_OIC_UNKNOWN"},
    {153, "SQL_PARAM_ARRAY_ROW_COUNTS", enum32, 3, "SQL_PARC_UNKNOWN"},
    {154, "SQL_PARAM_ARRAY_SELECTS", enum32, 4, "SQL_PAS_UNKNOWN"},
    {155, "SQL_SQL92_DATETIME_FUNCTIONS", bitmask, 4, "SQL_SDF_UNKNOWN"},
    {156, "SQL_SQL92_FOREIGN_KEY_DELETE_RULE", bitmask, 5, "SQL_SFKD_UNKNOWN"},
    {157, "SQL_SQL92_FOREIGN_KEY_UPDATE_RULE", bitmask, 5, "SQL_SFKU_UNKNOWN"},
    {158, "SQL_SQL92_GRANT", bitmask, 14, "SQL_SG_UNKNOWN"},
    {159, "SQL_SQL92_NUMERIC_VALUE_FUNCTIONS", bitmask, 7, "SQL_SNVF_UNKNOWN"},
    {160, "SQL_SQL92_PREDICATES", bitmask, 15, "SQL_SP_UNKNOWN"},
    {161, "SQL_SQL92_RELATIONAL_JOIN_OPERATORS", bitmask, 11, "SQL_SRJO_UNKOWN"},
    {162, "SQL_SQL92_REVOKE", bitmask, 16, "SQL_SR_UNKNOWN"},
    {163, "SQL_SQL92_ROW_VALUE_CONSTRUCTOR", bitmask, 5, "SQL_SRVC_UNKOWN"},
    {164, "SQL_SQL92_STRING_FUNCTIONS", bitmask, 9, "SQL_SSF_UNKNOWN"},
    {165, "SQL_SQL92_VALUE_EXPRESSIONS", bitmask, 5, "SQL_SVE_UNKNOWN"},
    {166, "SQL_STANDARD_CLI_CONFORMANCE", bitmask, 3, "SQL_SCC_UNKNOWN"},
    {167, "SQL_STATIC_CURSOR_ATTRIBUTES1", bitmask, 21, "SQL_CA1_UNKNOWN"},
    {168, "SQL_STATIC_CURSOR_ATTRIBUTES2", bitmask, 18, "SQL_CA2_UNKNOWN"},
    {169, "SQL_AGGREGATE_FUNCTIONS", bitmask, 8, "SQL_AF_UNKNOWN"},
    {170, "SQL_DDL_INDEX", bitmask, 3, "SQL_DI_UNKNOWN"},
    {171, "SQL_DM_VER", text},
    {172, "SQL_INSERT_STATEMENT", bitmask, 4, "SQL_IS_UNKNOWN"},
    {1750, "SQL_DTC_TRANSITION_COST", bitmask, 3, "SQL_DTC_UNKNOWN"},
    {10000, "SQL_XOPEN_CLI_YEAR", text},
    {10001, "SQL_CURSOR_SENSITIVITY", enum32, 3, "SQL_UNSPECIFIED"},
    {10002, "SQL_DESCRIBE_PARAMETER", text},
    {10003, "SQL_CATALOG_NAME", text},
    {10004, "SQL_COLLATION_SEQ", text},
    {10005, "SQL_MAX_IDENTIFIER_LEN", number16},
    {10021, "SQL_ASYNC_MODE", enum32, 3, "SQL_AM_NONE"},
    {10022, "SQL_MAX_ASYNC_CONCURRENT_STATEMENTS", number32},
};

using velto_test::box;
using velto_test::line;
// Builds the first line of every expected record, for example "   30 (SQL_MAX_COLUMN_NAME_LEN)"
// after the type label.
std::string type_line(unsigned number, const std::string& name) {
  return line("SQLUSMALLINT", "   " + std::to_string(number) + " (" + name + ")");
}

// The value buffer of a call: 64 bytes, the answer stored at its start.
struct Answer {
  // Aligned to 8 so that the start can be read as a handle as well as a 16-bit or 32-bit number.
  alignas(8) unsigned char bytes[64] = {};
  // With the default of 0 a text answer shows no box. A test that wants the text read sets a
  // length first.
  SQLSMALLINT length = 0;
  template <class T>
  explicit Answer(T value, unsigned char fill = 0) {
    // The fill goes in before the value, so the bytes behind the value keep it. A fill of 0xFF
    // makes a read that is too wide visible in the printed number.
    memset(bytes, fill, sizeof bytes);
    // The type of the argument sets how many bytes are stored: 2 for SQLUSMALLINT, 4 for
    // SQLUINTEGER. Callers therefore spell the type out.
    memcpy(bytes, &value, sizeof value);
  }
};

// Passes the whole 64-byte buffer and the stored length to the printer. With output 0 only the
// address is expected, with 1 the value too. The last argument is 'A' for narrow text and 'W' for
// wide text.
std::string printed(velto_test::TraceCapture& capture, SQLUSMALLINT type, const Answer& answer, int output,
                    char kind = 'A') {
  return capture([&] { _trace_getinfo(type, answer.bytes, sizeof answer.bytes, &answer.length, output, kind); });
}

// The line for an address without a value. Real addresses change from run to run, so the compared
// text has <p> in their place.
const std::string pointer = line("SQLPOINTER", "   <p>");

TEST(TraceGetInfo, EveryInformationTypeByNameAndKind) {
  velto_test::TraceCapture capture;
  for (const InfoType& t : info_types) {
    // A zero as wide as a handle reads as zero at every width that the kinds use, so one answer
    // serves the whole table.
    Answer zero(SQLULEN{0});
    // With the output flag at 0 the kind makes no difference: the type line and the address are
    // all that may appear.
    EXPECT_EQ(printed(capture, t.number, zero, 0), type_line(t.number, t.name) + pointer) << t.name << " at entry";
    std::string value;
    switch (t.k) {
      case text:
        value = pointer;  // a returned length of 0 shows no box
        break;
      case number16:
      case number32:
      case handle:
        // Numbers and handles show the value in decimal and get no box.
        value = line("SQLPOINTER", "   <p> (0)");
        break;
      case enum16:
      case enum32:
        // An enumeration adds one box with the name of the value, here the name of entry 0.
        value = line("SQLPOINTER", "   <p> (0)") + box(t.entry0);
        break;
      case bitmask:
        // The datetime literals name no value 0.
        value = line("SQLPOINTER", "   <p> (0x0)") + box(t.number == SQL_DATETIME_LITERALS ? "UNKNOWN" : t.entry0);
        break;
    }
    EXPECT_EQ(printed(capture, t.number, zero, 1), type_line(t.number, t.name) + value) << t.name;
  }
}

// Each table names exactly as many bits or values as it has entries.
TEST(TraceGetInfo, TablesEndWhereTheirEntriesEnd) {
  velto_test::TraceCapture capture;
  for (const InfoType& t : info_types) {
    // Text, number and handle types have no table whose end could be tested.
    if (t.entries == 0) continue;
    std::string last, past;
    if (t.k == bitmask) {
      // Entry n names bit n-1, for the datetime literals bit n.
      unsigned last_bit = t.number == SQL_DATETIME_LITERALS ? t.entries - 1 : t.entries - 2;
      // With 25 entries the last one is entry 24, which names bit 23, so the shift is entries - 2.
      // The 16 datetime literals start at bit 0 without an entry for zero, and their last bit is
      // 15.
      last = printed(capture, t.number, Answer(SQLUINTEGER{1U << last_bit}), 1);
      // One bit higher must already be unnamed. For the 25 conversion entries that is bit 24, or
      // 0x1000000.
      past = printed(capture, t.number, Answer(SQLUINTEGER{1U << (last_bit + 1)}), 1);
    } else if (t.k == enum16) {
      // For an enumeration the value is the index itself: 3 entries name the values 0 to 2, and 3
      // lies past the end.
      last = printed(capture, t.number, Answer(static_cast<SQLUSMALLINT>(t.entries - 1)), 1);
      past = printed(capture, t.number, Answer(static_cast<SQLUSMALLINT>(t.entries)), 1);
    } else {
      // Same values as in the 16-bit case, stored four bytes wide because that is how these types
      // are read.
      last = printed(capture, t.number, Answer(SQLUINTEGER{t.entries - 1}), 1);
      past = printed(capture, t.number, Answer(SQLUINTEGER{t.entries}), 1);
    }
    // The bar before the word and the blank after it matter: they match a box that says just
    // UNKNOWN, and pass over names that contain the word, such as SQL_CA_UNKNOWN_BIT 2.
    EXPECT_EQ(last.find("| UNKNOWN "), std::string::npos) << t.name << ": the last entry has a name\n" << last;
    EXPECT_NE(past.find("| UNKNOWN "), std::string::npos) << t.name << ": nothing past the last entry\n" << past;
  }
}

TEST(TraceGetInfo, ValuesAsTheyShow) {
  velto_test::TraceCapture capture;
  struct Row {
    const char* what;
    SQLUSMALLINT type;
    // Holds the value at the width that its constructor argument had, so each row chooses the
    // width that fits its type.
    Answer answer;
    // Everything after the type line, which the loop below cuts off.
    std::string value_lines;
  };
  // Names of a mask come in order from the lowest bit: 0x301 has bits 0, 8 and 9 set and gives
  // three boxes. The large numbers are chosen to expose a wrong width or sign: 40000 would turn
  // negative as a signed 16-bit number, 4000000000 as a signed 32-bit one, and 0x123456789 needs
  // more than 32 bits. The last two rows have a value and the output flag, yet without a known
  // type only the address is shown.
  const Row rows[] = {
      {"three conversions", SQL_CONVERT_CHAR, Answer(SQLUINTEGER{0x301}),
       line("SQLPOINTER", "   <p> (0x301)") + box("SQL_CVT_CHAR") + box("SQL_CVT_VARCHAR") +
           box("SQL_CVT_LONGVARCHAR")},
      {"the GUID conversion bit has no name", SQL_CONVERT_CHAR, Answer(SQLUINTEGER{0x1000000}),
       line("SQLPOINTER", "   <p> (0x1000000)") + box("UNKNOWN")},
      {"seven aggregate functions", SQL_AGGREGATE_FUNCTIONS, Answer(SQLUINTEGER{0x7F}),
       line("SQLPOINTER", "   <p> (0x7F)") + box("SQL_AF_AVG") + box("SQL_AF_COUNT") + box("SQL_AF_MAX") +
           box("SQL_AF_MIN") + box("SQL_AF_SUM") + box("SQL_AF_DISTINCT") + box("SQL_AF_ALL")},
      {"null collation 4", SQL_NULL_COLLATION, Answer(SQLUSMALLINT{4}),
       line("SQLPOINTER", "   <p> (4)") + box("SQL_NC_END")},
      {"null collation 3", SQL_NULL_COLLATION, Answer(SQLUSMALLINT{3}), line("SQLPOINTER", "   <p> (3)") + box("UNKNOWN")},
      {"SQL conformance 4", SQL_SQL_CONFORMANCE, Answer(SQLUINTEGER{4}),
       line("SQLPOINTER", "   <p> (0x4)") + box("SQL_SC_SQL92_INTERMEDIATE")},
      {"SQL conformance 0", SQL_SQL_CONFORMANCE, Answer(SQLUINTEGER{0}),
       line("SQLPOINTER", "   <p> (0x0)") + box("SQL_SC_UINKNOWN")},
      {"interface conformance 2", SQL_ODBC_INTERFACE_CONFORMANCE, Answer(SQLUINTEGER{2}),
       line("SQLPOINTER", "   <p> (2)") + box("SQL_OIC_LEVEL1")},
      {"asynchronous mode 1", SQL_ASYNC_MODE, Answer(SQLUINTEGER{1}),
       line("SQLPOINTER", "   <p> (1)") + box("SQL_AM_CONNECTION")},
      {"datetime literal 1", SQL_DATETIME_LITERALS, Answer(SQLUINTEGER{1}),
       line("SQLPOINTER", "   <p> (0x1)") + box("SQL_DL_SQL92_DATE")},
      {"get-data extensions 0", SQL_GETDATA_EXTENSIONS, Answer(SQLUINTEGER{0}),
       line("SQLPOINTER", "   <p> (0x0)") + box("SQL_GD_UNKNOWN")},
      {"bit 31 is never named", SQL_GETDATA_EXTENSIONS, Answer(SQLUINTEGER{0x80000001}),
       line("SQLPOINTER", "   <p> (0x80000001)") + box("SQL_GD_ANY_COLUMN")},
      {"a 16-bit number stays unsigned", SQL_MAX_COLUMN_NAME_LEN, Answer(SQLUSMALLINT{40000}),
       line("SQLPOINTER", "   <p> (40000)")},
      {"a 32-bit number", SQL_MAX_ROW_SIZE, Answer(SQLUINTEGER{4000000000U}), line("SQLPOINTER", "   <p> (4000000000)")},
      {"a handle", SQL_DRIVER_HDBC, Answer(SQLULEN{0x123456789}), line("SQLPOINTER", "   <p> (4886718345)")},
      {"a 16-bit enumeration", SQL_TXN_CAPABLE, Answer(SQLUSMALLINT{2}), line("SQLPOINTER", "   <p> (2)") + box("SQL_TC_ALL")},
      {"a trailing blank", SQL_STRING_FUNCTIONS, Answer(SQLUINTEGER{0x1000}),
       line("SQLPOINTER", "   <p> (0x1000)") + box("SQL_FN_STR_UCASE ")},
      {"a placeholder name", SQL_CREATE_ASSERTION, Answer(SQLUINTEGER{0x2}),
       line("SQLPOINTER", "   <p> (0x2)") + box("SQL_CA_UNKNOWN_BIT 2")},
      {"135 has no row", 135, Answer(SQLULEN{7}), pointer},
      {"173 has no row", 173, Answer(SQLULEN{7}), pointer},
  };
  for (const Row& row : rows) {
    std::string got = printed(capture, row.type, row.answer, 1);
    // Compares from the second line on. Should there be no line break at all, npos + 1 wraps to 0
    // and the whole text is compared, so the row still fails with its output shown.
    EXPECT_EQ(got.substr(got.find('\n') + 1), row.value_lines) << row.what;
  }
}

// Only the kind's width is read: a 16-bit answer in a buffer of 0xFF bytes.
TEST(TraceGetInfo, ReadsExactlyTheKindsWidth) {
  velto_test::TraceCapture capture;
  // Read as 32 bits on a little-endian machine, the buffer would hold 0xFFFF001E and print
  // 4294901790 in place of 30.
  std::string got = printed(capture, SQL_MAX_COLUMN_NAME_LEN, Answer(SQLUSMALLINT{30}, 0xFF), 1);
  EXPECT_EQ(got, type_line(30, "SQL_MAX_COLUMN_NAME_LEN") + line("SQLPOINTER", "   <p> (30)"));
  // The same for an enumeration, where a read that is too wide would also miss the name, since the
  // index would lie far outside the table.
  got = printed(capture, SQL_TXN_CAPABLE, Answer(SQLUSMALLINT{1}, 0xFF), 1);
  EXPECT_EQ(got, type_line(46, "SQL_TXN_CAPABLE") + line("SQLPOINTER", "   <p> (1)") + box("SQL_TC_DML"));
}

// Every type with every kind of value, under the sanitizers: never a read
// past a table, and one line for each bit set below bit 31.
TEST(TraceGetInfo, AnyValueOfAnyType) {
  velto_test::TraceCapture capture;
  std::vector<SQLUSMALLINT> types;
  for (const InfoType& t : info_types) types.push_back(t.number);
  // Adds numbers that are not in the table: two gaps in the numbering and one high value.
  types.insert(types.end(), {135, 173, 65003});
  for (SQLUSMALLINT type : types) {
    // Zero, the lowest bit, all bits below 31, bit 31 alone, and all 32 bits. Between them they
    // reach entry 0, the unnamed bits past each table and the bit that is never shown.
    for (SQLUINTEGER value : {0U, 1U, 0x7FFFFFFFU, 0x80000000U, 0xFFFFFFFFU}) {
      Answer answer(value);
      // Lets the text types read the four value bytes as characters, where a length of 0 would
      // skip them.
      answer.length = 4;
      std::string got = printed(capture, type, answer, 1);
      // Stays null for the three added numbers.
      const InfoType* t = nullptr;
      for (const InfoType& i : info_types)
        if (i.number == type) t = &i;
      // For other kinds the call above is the whole test, as it only has to finish without a bad
      // read. Lines are counted for masks alone.
      if (t == nullptr || t->k != bitmask) continue;
      size_t lines = 0;
      for (char c : got) lines += c == '\n';
      // Zero still gets one box, for entry 0 or UNKNOWN. Otherwise bit 31 is masked off before
      // counting: 0xFFFFFFFF gives 31 boxes, and 0x80000000 gives none.
      size_t named = value == 0 ? 1 : static_cast<size_t>(std::popcount(value & 0x7FFFFFFFU));
      // The 2 stands for the type line and the address line above the boxes. Bits past the end of
      // the table count too, since each has its own UNKNOWN box.
      EXPECT_EQ(lines, 2 + named) << t->name << " " << value;
    }
  }
}

TEST(TraceGetInfo, TextsStayInsideTheBuffer) {
  // The wide text below is expected as UTF-8, with ë as the two bytes C3 AB, so the test asks for
  // a UTF-8 locale.
  velto_test::LocaleGuard utf8("C.UTF-8");
  // Buffers taken from here end directly before an unreadable page, so reading one byte too many
  // stops the test with a fault.
  velto_test::GuardPage guard;
  velto_test::TraceCapture capture;
  const std::string head = type_line(17, "SQL_DBMS_NAME") + pointer;
  // A name cut to its 8-byte buffer, reported at its full length of 20.
  char* cut = guard.last(8, 'n');
  // The buffer is all n without a terminator, and the reported length exceeds its size. Seven
  // characters are expected, not 20 and not 8, because the last of the 8 bytes is kept for a
  // terminator.
  SQLSMALLINT full = 20;
  EXPECT_EQ(capture([&] { _trace_getinfo(SQL_DBMS_NAME, cut, 8, &full, 1, 'A'); }), head + box("nnnnnnn"));
  // Asked only for the length.
  char* none = guard.last(0);
  // A count of 0 yields the address of the unreadable page itself. Reading even one byte would
  // fault, so the buffer size of 0 has to win over the reported 20.
  EXPECT_EQ(capture([&] { _trace_getinfo(SQL_DBMS_NAME, none, 0, &full, 1, 'A'); }), head);
  // Wide text without a returned length, up to its terminator.
  SQLWCHAR* wide = guard.last<SQLWCHAR>(6);
  // Five characters and the terminator fill the six units exactly. This also overwrites the bytes
  // behind the narrow buffer above, since both end at the same page.
  wcscpy(wide, L"ZoëDB");
  // Without a returned length the terminator ends the text. In the expected line the literal is
  // split before DB because D and B are hexadecimal digits and would otherwise be taken into the
  // \xab escape. Five characters leave 35 blanks, although ë takes two bytes.
  EXPECT_EQ(capture([&] { _trace_getinfo(SQL_DBMS_NAME, wide, 6 * sizeof(SQLWCHAR), nullptr, 1, 'W'); }),
            head + "\t\t\t\t  | Zo\xc3\xab" "DB" + std::string(35, ' ') + " |\n");
  // A wide answer whose length is counted in bytes shows the same text.
  SQLSMALLINT bytes = 5 * sizeof(SQLWCHAR);
  // With a four-byte SQLWCHAR the length is 20 for five characters. Taking it as a count of
  // characters would run far beyond the six units.
  EXPECT_EQ(capture([&] { _trace_getinfo(SQL_DBMS_NAME, wide, 6 * sizeof(SQLWCHAR), &bytes, 1, 'W'); }),
            head + "\t\t\t\t  | Zo\xc3\xab" "DB" + std::string(35, ' ') + " |\n");
  SQLSMALLINT zero = 0;
  // A returned length of 0 differs from a missing one: here no box appears, whereas the null
  // length pointer above let the text be read to its terminator.
  EXPECT_EQ(capture([&] { _trace_getinfo(SQL_DBMS_NAME, cut, 8, &zero, 1, 'A'); }), head) << "no box for length 0";
}

TEST(TraceGetInfo, OnlyTheAddressWithoutTheFlagOrAValue) {
  velto_test::TraceCapture capture;
  Answer answer(SQLUINTEGER{1});
  // The stored 1 would be named SQL_CVT_CHAR, so the missing box shows that the flag alone holds
  // the value back.
  EXPECT_EQ(printed(capture, SQL_CONVERT_CHAR, answer, 0), type_line(56, "SQL_CONVERT_CHAR") + pointer);
  // Here the flag is set but there is no buffer. The null address shows as 0x0, and nothing is
  // read through it.
  EXPECT_EQ(capture([] { _trace_getinfo(SQL_CONVERT_CHAR, nullptr, 0, nullptr, 1, 'A'); }),
            type_line(56, "SQL_CONVERT_CHAR") + line("SQLPOINTER", "   0x0"));
  // A number outside the table gets a general description in place of a name. Its kind is unknown,
  // so the value stays unread even with the flag set.
  EXPECT_EQ(printed(capture, 65003, answer, 1), type_line(65003, "unknown or driver specific") + pointer);
}

}  // namespace
