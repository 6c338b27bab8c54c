/*
 * Turns scripted column values, held as optional UTF-8 text, into the C type a caller asks for,
 * and turns bound parameters back into text. put_value() resolves the default type, handles NULL,
 * then sends text and binary data to put_units() and everything else through the table of
 * fixed-length types. A Piece carries the progress of one value between calls, so a long value can
 * be read in parts. param_value() uses the same table in the other direction.
 */
#include "values.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "state.h"
#include "text.h"

namespace testdrv {

namespace {

struct TypeName {
  const char* name;
  SQLSMALLINT code;
};

// Searched by name in type_code() and by code in type_name(). Names must match exactly, including
// case.
constexpr TypeName kTypes[] = {
    {"CHAR", SQL_CHAR},
    {"VARCHAR", SQL_VARCHAR},
    {"LONGVARCHAR", SQL_LONGVARCHAR},
    {"WCHAR", SQL_WCHAR},
    {"WVARCHAR", SQL_WVARCHAR},
    {"WLONGVARCHAR", SQL_WLONGVARCHAR},
    {"INTEGER", SQL_INTEGER},
    {"SMALLINT", SQL_SMALLINT},
    {"BIGINT", SQL_BIGINT},
    {"TINYINT", SQL_TINYINT},
    {"BIT", SQL_BIT},
    {"DOUBLE", SQL_DOUBLE},
    {"FLOAT", SQL_FLOAT},
    {"REAL", SQL_REAL},
    {"DECIMAL", SQL_DECIMAL},
    {"NUMERIC", SQL_NUMERIC},
    {"DATE", SQL_TYPE_DATE},
    {"TIME", SQL_TYPE_TIME},
    {"TIMESTAMP", SQL_TYPE_TIMESTAMP},
    {"BINARY", SQL_BINARY},
    {"VARBINARY", SQL_VARBINARY},
    {"LONGVARBINARY", SQL_LONGVARBINARY},
    {"GUID", SQL_GUID},
};

// Types not listed, such as DECIMAL, BIT and the date and time types, are delivered as character
// text.
SQLSMALLINT default_c_type(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      return SQL_C_WCHAR;
    case SQL_INTEGER:
      return SQL_C_SLONG;
    case SQL_SMALLINT:
      return SQL_C_SSHORT;
    case SQL_BIGINT:
      return SQL_C_SBIGINT;
    case SQL_TINYINT:
      return SQL_C_STINYINT;
    case SQL_DOUBLE:
    case SQL_FLOAT:
      return SQL_C_DOUBLE;
    case SQL_REAL:
      return SQL_C_FLOAT;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return SQL_C_BINARY;
    default:
      return SQL_C_CHAR;
  }
}

// Text and binary data: `terminated` text keeps room for a terminator.
template <class C>
SQLRETURN put_units(Handle& h, const std::basic_string<C>& all, bool terminated, SQLPOINTER target,
                    SQLLEN buffer_length, SQLLEN* indicator, Piece& piece) {
  // Reading "abcdef" as SQL_C_CHAR with a 4-byte buffer first gives "abc", indicator 6 and 01004,
  // and moves the offset to 3. The second call gives "def" with indicator 3 and succeeds, and a
  // third is answered SQL_NO_DATA by put_value().
  const size_t remaining = all.size() - piece.offset;
  const size_t room = buffer_length > 0 ? size_t(buffer_length) / sizeof(C) : 0;
  // Testing room first keeps room - 1 from wrapping round for a buffer without space for even one
  // unit.
  size_t n = std::min(remaining, terminated && room > 0 ? room - 1 : room);
  // With no target nothing is consumed: the caller learns the length and can fetch the same data
  // afterwards. An empty value still completes at once.
  if (target == nullptr) n = 0;
  if (target && room > 0) {
    std::memcpy(target, all.data() + piece.offset, n * sizeof(C));
    if (terminated) static_cast<C*>(target)[n] = 0;
  }
  // Reports the bytes left before this call's copy, without the terminator, not the number copied.
  if (indicator) *indicator = SQLLEN(remaining * sizeof(C));
  if (n < remaining) {
    piece.offset += n;
    post(h, "01004", "String data, right truncated");
    return SQL_SUCCESS_WITH_INFO;
  }
  piece.done = true;
  return SQL_SUCCESS;
}

// The fixed-length C types: the value's text read as a number and stored as T.
template <class T>
void store_number(const std::string& text, void* target) {
  // Text that does not start with a number stores 0, and the cast narrows to T: "300" stored as an
  // SQLCHAR becomes 44.
  T v;
  if constexpr (std::is_floating_point_v<T>) {
    v = T(std::strtod(text.c_str(), nullptr));
  } else if constexpr (std::is_signed_v<T>) {
    v = T(std::strtoll(text.c_str(), nullptr, 10));
  } else {
    v = T(std::strtoull(text.c_str(), nullptr, 10));
  }
  // Copying bytes avoids requiring the caller's buffer to be aligned for T.
  std::memcpy(target, &v, sizeof v);
}

// The reverse of store_number. One-byte types print as numbers, not characters, and floating types
// get six decimals, so 1.5 shows as "1.500000".
template <class T>
std::string show_number(const void* source) {
  T v;
  std::memcpy(&v, source, sizeof v);
  if constexpr (sizeof(T) == 1) {
    return std::to_string(int(v));
  } else {
    return std::to_string(v);
  }
}

// Ties a C type code to its size and its two conversions, so that one table drives fetching,
// element sizes and parameter logging.
struct FixedType {
  SQLSMALLINT c_type;
  SQLLEN size;
  void (*store)(const std::string&, void*);
  std::string (*show)(const void*);
};

template <class T>
constexpr FixedType fixed(SQLSMALLINT c_type) {
  return {c_type, sizeof(T), store_number<T>, show_number<T>};
}

constexpr FixedType kFixedTypes[] = {
    fixed<SQLINTEGER>(SQL_C_LONG),   fixed<SQLINTEGER>(SQL_C_SLONG),   fixed<SQLUINTEGER>(SQL_C_ULONG),
    fixed<SQLSMALLINT>(SQL_C_SHORT), fixed<SQLSMALLINT>(SQL_C_SSHORT), fixed<SQLUSMALLINT>(SQL_C_USHORT),
    fixed<SQLSCHAR>(SQL_C_TINYINT),  fixed<SQLSCHAR>(SQL_C_STINYINT),  fixed<SQLCHAR>(SQL_C_UTINYINT),
    fixed<SQLCHAR>(SQL_C_BIT),       fixed<SQLBIGINT>(SQL_C_SBIGINT),  fixed<SQLUBIGINT>(SQL_C_UBIGINT),
    fixed<SQLDOUBLE>(SQL_C_DOUBLE),  fixed<SQLREAL>(SQL_C_FLOAT),
};

// Null means the type is not in the table, which includes the character and binary types; callers
// treat those separately.
const FixedType* fixed_type(SQLSMALLINT c_type) {
  for (const FixedType& f : kFixedTypes) {
    if (f.c_type == c_type) return &f;
  }
  return nullptr;
}

}  // namespace

SQLSMALLINT type_code(const std::string& name) {
  for (const TypeName& t : kTypes) {
    if (name == t.name) return t.code;
  }
  char* end = nullptr;
  // Base 0 accepts decimal, hexadecimal and octal, so "0x5B" gives 91. An empty name or trailing
  // characters throw.
  long n = std::strtol(name.c_str(), &end, 0);
  if (name.empty() || *end != 0) throw std::invalid_argument("unknown SQL type: " + name);
  return SQLSMALLINT(n);
}

std::string type_name(SQLSMALLINT code) {
  for (const TypeName& t : kTypes) {
    if (code == t.code) return t.name;
  }
  // An unlisted code comes back as decimal digits, which type_code() can read again.
  return std::to_string(code);
}

SQLLEN element_size(const Column& column, SQLSMALLINT c_type, SQLLEN buffer_length) {
  // A fixed-length type has its own size whatever buffer length was passed; for text, binary and
  // unknown types the buffer length is the element size.
  const FixedType* f = fixed_type(c_type == SQL_C_DEFAULT ? default_c_type(column.type) : c_type);
  return f ? f->size : buffer_length;
}

SQLRETURN put_value(Handle& h, const Column& column, const Value& value, SQLSMALLINT c_type, SQLPOINTER target,
                    SQLLEN buffer_length, SQLLEN* indicator, Piece& piece) {
  // A finished value, including a NULL already reported, has nothing more to give until its Piece
  // is replaced or reset.
  if (piece.done) return SQL_NO_DATA;
  if (c_type == SQL_C_DEFAULT) c_type = default_c_type(column.type);
  if (!value) {
    // NULL can only be reported through the indicator. The piece stays unfinished, so a retry with
    // an indicator still works.
    if (indicator == nullptr) {
      post(h, "22002", "Indicator variable required but not supplied");
      return SQL_ERROR;
    }
    *indicator = SQL_NULL_DATA;
    piece.done = true;
    return SQL_SUCCESS;
  }
  switch (c_type) {
    case SQL_C_CHAR:
      return put_units(h, *value, true, target, buffer_length, indicator, piece);
    case SQL_C_WCHAR:
      return put_units(h, widen(*value), true, target, buffer_length, indicator, piece);
    case SQL_C_BINARY:
      return put_units(h, *value, false, target, buffer_length, indicator, piece);
  }
  const FixedType* f = fixed_type(c_type);
  if (f == nullptr) {
    post(h, "07006", "Restricted data type attribute violation");
    return SQL_ERROR;
  }
  // Unlike text, a fixed-length value is finished in one call even without a target, and
  // buffer_length is not consulted.
  if (target) f->store(*value, target);
  if (indicator) *indicator = f->size;
  piece.done = true;
  return SQL_SUCCESS;
}

std::string param_value(const Binding& b) {
  const SQLLEN ind = b.indicator ? *b.indicator : SQL_NTS;
  if (ind == SQL_NULL_DATA) return "NULL";
  // Tested before the target is looked at, since for data sent at execution the pointer may be
  // just a token. SQL_LEN_DATA_AT_EXEC(20) is -120, which falls below the offset of -100.
  if (ind == SQL_DATA_AT_EXEC || ind <= SQL_LEN_DATA_AT_EXEC_OFFSET) return "DATA_AT_EXEC";
  if (b.target == nullptr) return "NULL";
  std::optional<std::string> text;
  switch (b.c_type) {
    case SQL_C_CHAR:
    case SQL_C_BINARY:
      text = text_in(static_cast<const SQLCHAR*>(b.target), ind);
      break;
    case SQL_C_WCHAR:
      // The indicator counts bytes but text_in() expects characters: 12 bytes are 3 characters of
      // 4 bytes. Negative values pass unchanged so that SQL_NTS keeps its meaning.
      text = text_in(static_cast<const SQLWCHAR*>(b.target), ind >= 0 ? ind / SQLLEN(sizeof(SQLWCHAR)) : ind);
      break;
    default:
      const FixedType* f = fixed_type(b.c_type);
      return f ? f->show(b.target) : "?";
  }
  // The text is present here because a null target returned earlier. Only character and binary
  // values are quoted; numbers have already returned bare.
  return '"' + *text + '"';
}

}  // namespace testdrv
