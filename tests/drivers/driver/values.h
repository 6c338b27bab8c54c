// Column values as the application receives them, and the SQL type names the
// script and the column descriptions use.
#pragma once

#include "handles.h"

namespace testdrv {

// The SQL type code of a name ("VARCHAR") or of a number in text; throws
// std::invalid_argument for neither.
SQLSMALLINT type_code(const std::string& name);
std::string type_name(SQLSMALLINT code);

// The bytes one value of a C type takes in a column-wise bound array: its
// size for fixed-length types, else the buffer length.
SQLLEN element_size(const Column& column, SQLSMALLINT c_type, SQLLEN buffer_length);

// One bound value's address for a row of an array: rows lie an element apart
// bound column-wise, bind_type bytes apart row-wise, moved by the bind offset.
template <class T>
T* row_address(T* base, SQLLEN row, SQLULEN bind_type, SQLLEN element, SQLLEN offset) {
  if (base == nullptr) return nullptr;
  char* p =
      reinterpret_cast<char*>(base) + offset + row * (bind_type == SQL_BIND_BY_COLUMN ? element : SQLLEN(bind_type));
  return reinterpret_cast<T*>(p);
}

// Writes one value in the C type asked for. `piece` is how much of the value
// earlier SQLGetData calls handed out: text comes in pieces when the buffer is
// short (SQL_SUCCESS_WITH_INFO, 01004), and a value fully handed out answers
// SQL_NO_DATA.
SQLRETURN put_value(Handle& h, const Column& column, const Value& value, SQLSMALLINT c_type, SQLPOINTER target,
                    SQLLEN buffer_length, SQLLEN* indicator, Piece& piece);

// A bound parameter's value as the log shows it: text in quotes, a number,
// NULL or DATA_AT_EXEC; only the first row of a parameter array.
std::string param_value(const Binding& b);

}  // namespace testdrv
