// Describing the open result set, binding its columns and moving to the next
// result set.
#include <type_traits>

#include "state.h"
#include "text.h"
#include "values.h"

using namespace testdrv;

namespace {

// The column of a described result, or null with 07009 (or 07005 when no
// result is open) posted.
const Column* described(Stmt& s, SQLUSMALLINT number) {
  // Stays null until a statement has an open result set, so a column lookup before execution or
  // after a close fails with 07005 rather than 07009.
  const ResultSet* r = s.result();
  if (r == nullptr) {
    post(s, "07005", "Prepared statement returns no result set");
    return nullptr;
  }
  // Column numbers start at 1 and the vector at 0: with three columns, 1 to 3 pass and map to
  // elements 0 to 2. Number 0 is refused, which also keeps the subtraction below from wrapping
  // round. A result without columns refuses every number.
  if (number < 1 || number > r->columns.size()) {
    post(s, "07009", "Invalid descriptor index");
    return nullptr;
  }
  return &r->columns[number - 1];
}

// Looks the column up through described(), which has already posted the diagnostic when it returns
// null. Each output pointer is optional, and the name goes last, so a caller whose name buffer is
// short still receives type, size, digits and nullability along with 01004.
template <class C>
SQLRETURN describe_col(const char* name, SQLHSTMT stmt, SQLUSMALLINT number, C* column_name, SQLSMALLINT buffer_length,
                       SQLSMALLINT* name_length, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                       SQLSMALLINT* nullable) {
  return on<Stmt>(name, stmt, fmt("col", number, "buflen", buffer_length), [&](Stmt& s) -> SQLRETURN {
    const Column* c = described(s, number);
    if (c == nullptr) return SQL_ERROR;
    if (type) *type = c->type;
    if (size) *size = c->size;
    if (digits) *digits = c->digits;
    if (nullable) *nullable = c->nullable;
    // Lengths here count characters in both kinds of text. The name "amount" with a buffer_length
    // of 4 gives "amo" plus the terminator, a name_length of 6 and a warning. A null column_name
    // counts as fitting, so asking only for the length succeeds.
    if (copy_out(c->name, column_name, buffer_length, name_length)) return SQL_SUCCESS;
    post(s, "01004", "String data, right truncated");
    return SQL_SUCCESS_WITH_INFO;
  });
}

// The text fields of a column, in both the ODBC 2 and ODBC 3 numbering.
std::optional<std::string> text_field(const Column& c, SQLUSMALLINT field) {
  // The result also tells col_attribute which output to fill: a string, even an empty one, marks a
  // text field, while nullopt sends the field on to numeric_field.
  switch (field) {
    case SQL_COLUMN_NAME:
    case SQL_DESC_NAME:
    case SQL_DESC_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME:
      return c.name;
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_LOCAL_TYPE_NAME:
      return type_name(c.type);
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
      return std::string("t");
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
      return std::string();
    default:
      return std::nullopt;
  }
}

// Reached only for fields that text_field declined. A field unknown to both yields 0 instead of an
// error.
SQLLEN numeric_field(const Column& c, SQLUSMALLINT field) {
  switch (field) {
    case SQL_COLUMN_TYPE:
    case SQL_DESC_TYPE:
      return c.type;
    case SQL_COLUMN_LENGTH:
    case SQL_DESC_LENGTH:
    case SQL_DESC_OCTET_LENGTH:
    case SQL_COLUMN_PRECISION:
    case SQL_DESC_PRECISION:
    case SQL_COLUMN_DISPLAY_SIZE:
      // Length, octet length, precision and display size all report the one scripted size, with no
      // scaling for wide characters.
      return SQLLEN(c.size);
    case SQL_COLUMN_SCALE:
    case SQL_DESC_SCALE:
      return c.digits;
    case SQL_COLUMN_NULLABLE:
    case SQL_DESC_NULLABLE:
      return c.nullable;
    case SQL_COLUMN_SEARCHABLE:
      return SQL_SEARCHABLE;
    default:
      return 0;
  }
}

// SQLColAttribute and SQLColAttributes share one worker: the W forms count
// text in bytes.
template <class C>
SQLRETURN col_attribute(const char* name, SQLHSTMT stmt, SQLUSMALLINT number, SQLUSMALLINT field, SQLPOINTER text,
                        SQLSMALLINT buffer_length, SQLSMALLINT* length, SQLLEN* numeric) {
  return on<Stmt>(name, stmt, fmt("col", number, "field", field, "buflen", buffer_length), [&](Stmt& s) -> SQLRETURN {
    // Handled before described() because the count belongs to the whole result: the column number
    // is ignored, and a statement with no open result answers 0 instead of failing with 07005.
    if (field == SQL_COLUMN_COUNT || field == SQL_DESC_COUNT) {
      const ResultSet* r = s.result();
      if (numeric) *numeric = r ? SQLLEN(r->columns.size()) : 0;
      return SQL_SUCCESS;
    }
    const Column* c = described(s, number);
    if (c == nullptr) return SQL_ERROR;
    if (auto t = text_field(*c, field)) {
      // The last argument switches copy_out to bytes for wide text. With a 4-byte SQLWCHAR, a
      // buffer_length of 16 holds three characters and the terminator, and *length is four times
      // the character count.
      if (copy_out(*t, static_cast<C*>(text), buffer_length, length, std::is_same_v<C, SQLWCHAR>)) return SQL_SUCCESS;
      post(s, "01004", "String data, right truncated");
      return SQL_SUCCESS_WITH_INFO;
    }
    // A numeric field leaves the text buffer and *length untouched, just as a text field leaves
    // *numeric untouched.
    if (numeric) *numeric = numeric_field(*c, field);
    return SQL_SUCCESS;
  });
}

// The parameter names must match the argument list given to TESTDRV_TEXT_ENTRIES below; only the
// character type T varies.
#define DESCRIBE_COL_SIG(T)                                                                                   \
  (SQLHSTMT stmt, SQLUSMALLINT number, T * column_name, SQLSMALLINT buffer_length, SQLSMALLINT * name_length, \
   SQLSMALLINT * type, SQLULEN * size, SQLSMALLINT * digits, SQLSMALLINT * nullable)
// T goes unused since the buffer is an untyped pointer in every form; col_attribute casts it to
// its own character type.
#define COL_ATTRIBUTE_SIG(T)                                                                           \
  (SQLHSTMT stmt, SQLUSMALLINT number, SQLUSMALLINT field, SQLPOINTER text, SQLSMALLINT buffer_length, \
   SQLSMALLINT * length, SQLLEN * numeric)
#define COL_ATTRIBUTE_ARGS (stmt, number, field, text, buffer_length, length, numeric)

}  // namespace

TESTDRV_TEXT_ENTRIES(SQLDescribeCol, describe_col, DESCRIBE_COL_SIG,
                     (stmt, number, column_name, buffer_length, name_length, type, size, digits, nullable))
TESTDRV_TEXT_ENTRIES(SQLColAttribute, col_attribute, COL_ATTRIBUTE_SIG, COL_ATTRIBUTE_ARGS)
TESTDRV_TEXT_ENTRIES(SQLColAttributes, col_attribute, COL_ATTRIBUTE_SIG, COL_ATTRIBUTE_ARGS)

TESTDRV_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
  return on<Stmt>("SQLNumResultCols", stmt, "", [&](Stmt& s) {
    const ResultSet* r = s.result();
    if (count) *count = r ? SQLSMALLINT(r->columns.size()) : 0;
    return SQL_SUCCESS;
  });
}

SQLLEN testdrv::Stmt::row_count() const {
  const ResultSet* r = result();
  // A scripted count wins. Without one, a result with no columns reports 0 rows, while one with
  // columns reports -1 for unknown, as does a statement with no open result.
  return r == nullptr ? -1 : r->row_count.value_or(r->columns.empty() ? 0 : -1);
}

TESTDRV_API SQLRowCount(SQLHSTMT stmt, SQLLEN* count) {
  return on<Stmt>("SQLRowCount", stmt, "", [&](Stmt& s) {
    if (count) *count = s.row_count();
    return SQL_SUCCESS;
  });
}

TESTDRV_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT c_type, SQLPOINTER target, SQLLEN buffer_length,
                       SQLLEN* indicator) {
  const std::string args = fmt("col", number, "ctype", c_type, "target", static_cast<const void*>(target), "buflen",
                               buffer_length, "ind", static_cast<const void*>(indicator));
  return on<Stmt>("SQLBindCol", stmt, args, [&](Stmt& s) {
    // A null target removes the binding together with its indicator; removing a column that was
    // not bound does nothing. The number is not checked against the result, so columns can be
    // bound before execution.
    if (target == nullptr) {
      s.bindings.erase(number);
    } else {
      s.bindings[number] = {c_type, target, buffer_length, indicator};
    }
    return SQL_SUCCESS;
  });
}

TESTDRV_API SQLMoreResults(SQLHSTMT stmt) {
  return on<Stmt>("SQLMoreResults", stmt, "", [](Stmt& s) -> SQLRETURN {
    // With two results, the first call moves current from 0 to 1 and the second finds 1 + 1 >= 2
    // and closes the statement. Adding to current, rather than subtracting from size(), keeps the
    // test right for an empty list.
    if (!s.open || s.current + 1 >= s.results.size()) {
      s.close();
      return SQL_NO_DATA;
    }
    ++s.current;
    // The fetch position and partly read values belong to the result just left and must not carry
    // over. Bindings are left alone, so they apply to the next result too.
    s.position = -1;
    s.rowset = 0;
    s.pieces.clear();
    return SQL_SUCCESS;
  });
}
