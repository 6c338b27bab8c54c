// How many characters a result column takes in the program's text tables.
#pragma once

#include <sqlext.h>

#include <cstddef>

// The widest a column is shown: SQLGetData reads values into 1024 characters.
constexpr int max_display_width = 1023;

// The width of a column from its description. A type without a text form of
// known size shows as an empty column of width 0, whatever its name.
// The arithmetic stays in SQLULEN: a driver may answer any size, and a binary
// column doubles it, before the result is capped to fit an int.
inline int column_display_width(SQLSMALLINT type, SQLULEN size, SQLSMALLINT digits, size_t name_length) {
  SQLULEN width = 0;
  switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_GUID:
      width = size;
      break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
      width = size + 2;
      break;
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
      width = size + 1;
      break;
    case SQL_DATE:
    case SQL_TYPE_DATE:
      width = 10;
      break;
    case SQL_TIME:
    case SQL_TYPE_TIME:
      width = 8;
      break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
      width = digits > 0 ? SQLULEN(digits) + 20 : 19;
      break;
    case SQL_LONGVARCHAR:
    case SQL_LONGVARBINARY:
    case SQL_WLONGVARCHAR:
      width = 30;
      break;
    case SQL_BIT:
      width = 1;
      break;
    case SQL_BINARY:
      width = size > SQLULEN(max_display_width) ? SQLULEN(max_display_width) : size * 2;
      break;
    default:
      return 0;
  }
  if (width < name_length) width = name_length;
  if (width > SQLULEN(max_display_width)) width = max_display_width;
  return int(width);
}
