// The width a result column takes, by SQL type, size, digits and name.
#include <gtest/gtest.h>

#include "display_width.h"

namespace {

// One column description and the exact width expected for it; size and name_length can each decide
// the result.
struct WidthCase {
  SQLSMALLINT type;
  SQLULEN size;
  SQLSMALLINT digits;
  size_t name_length;
  int width;
};

// Character types take their size, integers add one and the other numeric types two, so
// NUMERIC(10,2) gives 12. SQL_BINARY doubles its size, 8 to 16. Long types give 30 whatever their
// size, unless the name is longer. A longer name widens the column, but 1023 caps both size and
// name; SQL_VARBINARY stays 0 despite its name.
TEST(ColumnDisplayWidth, ByType) {
  const WidthCase cases[] = {
      {SQL_CHAR, 4, 0, 11, 11},  // raised to the name, "description"
      {SQL_CHAR, 5000, 0, 3, 1023},
      {SQL_VARCHAR, 20, 0, 4, 20},
      {SQL_WCHAR, 7, 0, 1, 7},
      {SQL_WVARCHAR, 9, 0, 1, 9},
      {SQL_GUID, 36, 0, 4, 36},
      {SQL_NUMERIC, 10, 2, 1, 12},
      {SQL_DECIMAL, 5, 0, 1, 7},
      {SQL_FLOAT, 15, 0, 1, 17},
      {SQL_REAL, 7, 0, 1, 9},
      {SQL_DOUBLE, 8, 0, 1, 10},
      {SQL_INTEGER, 10, 0, 2, 11},
      {SQL_SMALLINT, 5, 0, 1, 6},
      {SQL_TINYINT, 3, 0, 1, 4},
      {SQL_BIGINT, 19, 0, 1, 20},
      {SQL_DATE, 10, 0, 1, 10},
      {SQL_TYPE_DATE, 10, 0, 1, 10},
      {SQL_TIME, 8, 0, 1, 8},
      {SQL_TYPE_TIME, 8, 0, 1, 8},
      {SQL_TIMESTAMP, 19, 0, 1, 19},
      {SQL_TYPE_TIMESTAMP, 23, 3, 1, 23},
      {SQL_TYPE_TIMESTAMP, 19, 0, 1, 19},
      {SQL_LONGVARCHAR, 65536, 0, 40, 40},
      {SQL_LONGVARBINARY, 65536, 0, 1, 30},
      {SQL_WLONGVARCHAR, 65536, 0, 1, 30},
      {SQL_BIT, 1, 0, 1, 1},
      {SQL_BINARY, 8, 0, 1, 16},
      {SQL_BINARY, ~SQLULEN(0), 0, 1, 1023},  // doubling must not wrap
      {SQL_VARBINARY, 255, 0, 4, 0},          // no text form: empty header too
      {SQL_VARCHAR, ~SQLULEN(0), 0, 1, 1023},
      {SQL_VARCHAR, 0, 0, 2000, 1023},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so the message must identify the row.
  for (const WidthCase& c : cases)
    EXPECT_EQ(column_display_width(c.type, c.size, c.digits, c.name_length), c.width)
        << "type " << c.type << " size " << c.size << " digits " << c.digits << " name " << c.name_length;
}

}  // namespace
