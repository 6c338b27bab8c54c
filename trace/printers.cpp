// The printers of handles, plain values, values behind pointers, lengths,
// text and type codes.
#include "printers.h"

#include <cstdio>

#include "print_lines.h"
#include "text_lengths.h"

using velto::trace::address_line;
using velto::trace::named_value;

namespace {

// Uses the handle type directly as an index, so SQL_HANDLE_STMT (3) gives "SQLHSTMT". The result
// is a string literal that callers may keep without copying.
const char* handle_label(SQLSMALLINT handle_type) {
  // The order must follow the numeric values of SQL_HANDLE_ENV (1) to SQL_HANDLE_SENV (5). Slot 0
  // belongs to no handle type and doubles as the fallback. A label added here also needs the bound
  // of 6 below raised.
  static constexpr const char* labels[] = {"SQLHANDLE", "SQLHENV", "SQLHDBC", "SQLHSTMT", "SQLDESC", "SQLSENV"};
  // A type outside the table, as an application may pass to the generic
  // functions, shows as a plain handle.
  return handle_type >= 0 && handle_type < 6 ? labels[handle_type] : labels[0];
}

constexpr named_value handle_type_names[] = {
    VELTO_NAMED(SQL_HANDLE_ENV), VELTO_NAMED(SQL_HANDLE_DBC), VELTO_NAMED(SQL_HANDLE_STMT),
    VELTO_NAMED(SQL_HANDLE_DESC), VELTO_NAMED(SQL_HANDLE_SENV),
};

// name_of returns the first entry whose value matches, so order matters if two constants share a
// number. An alias shows under the name listed here: SQL_C_VARBOOKMARK has the value of
// SQL_C_BINARY and prints as that.
constexpr named_value c_type_names[] = {
    VELTO_NAMED(SQL_C_CHAR),
    VELTO_NAMED(SQL_C_NUMERIC),
    VELTO_NAMED(SQL_C_LONG),
    VELTO_NAMED(SQL_C_SHORT),
    VELTO_NAMED(SQL_C_FLOAT),
    VELTO_NAMED(SQL_C_DOUBLE),
    VELTO_NAMED(SQL_C_DATE),
    VELTO_NAMED(SQL_C_TIME),
    VELTO_NAMED(SQL_C_TIMESTAMP),
    VELTO_NAMED(SQL_C_TYPE_DATE),
    VELTO_NAMED(SQL_C_TYPE_TIME),
    VELTO_NAMED(SQL_C_TYPE_TIMESTAMP),
    VELTO_NAMED(SQL_C_DEFAULT),
    VELTO_NAMED(SQL_C_INTERVAL_YEAR),
    VELTO_NAMED(SQL_C_INTERVAL_MONTH),
    VELTO_NAMED(SQL_C_INTERVAL_DAY),
    VELTO_NAMED(SQL_C_INTERVAL_HOUR),
    VELTO_NAMED(SQL_C_INTERVAL_MINUTE),
    VELTO_NAMED(SQL_C_INTERVAL_SECOND),
    VELTO_NAMED(SQL_C_INTERVAL_YEAR_TO_MONTH),
    VELTO_NAMED(SQL_C_INTERVAL_DAY_TO_HOUR),
    VELTO_NAMED(SQL_C_INTERVAL_DAY_TO_MINUTE),
    VELTO_NAMED(SQL_C_INTERVAL_DAY_TO_SECOND),
    VELTO_NAMED(SQL_C_INTERVAL_HOUR_TO_MINUTE),
    VELTO_NAMED(SQL_C_INTERVAL_HOUR_TO_SECOND),
    VELTO_NAMED(SQL_C_INTERVAL_MINUTE_TO_SECOND),
    VELTO_NAMED(SQL_ARD_TYPE),
    VELTO_NAMED(SQL_C_UTINYINT),
    VELTO_NAMED(SQL_C_UBIGINT),
    VELTO_NAMED(SQL_C_STINYINT),
    VELTO_NAMED(SQL_C_SBIGINT),
    VELTO_NAMED(SQL_C_ULONG),
    VELTO_NAMED(SQL_C_USHORT),
    VELTO_NAMED(SQL_C_SLONG),
    VELTO_NAMED(SQL_C_SSHORT),
    VELTO_NAMED(SQL_C_GUID),
    VELTO_NAMED(SQL_C_WCHAR),
    VELTO_NAMED(SQL_C_BIT),
    VELTO_NAMED(SQL_C_TINYINT),
    VELTO_NAMED(SQL_C_BINARY),
};

// The shared list leaves out 0, so this table puts its own name for that value in front.
constexpr named_value sql_type_names[] = {VELTO_NAMED(SQL_UNKNOWN_TYPE), VELTO_SQL_DATA_TYPE_NAMES};

// Kept apart from the interval codes because the numbers overlap: 1 is SQL_CODE_DATE here and
// SQL_CODE_YEAR in the next table. Only the SQL type that goes with a subtype tells which table
// applies.
constexpr named_value datetime_subtype_names[] = {
    VELTO_NAMED(SQL_CODE_DATE), VELTO_NAMED(SQL_CODE_TIME), VELTO_NAMED(SQL_CODE_TIMESTAMP)};

constexpr named_value interval_subtype_names[] = {
    VELTO_NAMED(SQL_CODE_YEAR),          VELTO_NAMED(SQL_CODE_MONTH),          VELTO_NAMED(SQL_CODE_DAY),
    VELTO_NAMED(SQL_CODE_HOUR),          VELTO_NAMED(SQL_CODE_MINUTE),         VELTO_NAMED(SQL_CODE_SECOND),
    VELTO_NAMED(SQL_CODE_YEAR_TO_MONTH), VELTO_NAMED(SQL_CODE_DAY_TO_HOUR),    VELTO_NAMED(SQL_CODE_DAY_TO_MINUTE),
    VELTO_NAMED(SQL_CODE_DAY_TO_SECOND), VELTO_NAMED(SQL_CODE_HOUR_TO_MINUTE), VELTO_NAMED(SQL_CODE_HOUR_TO_SECOND),
    VELTO_NAMED(SQL_CODE_MINUTE_TO_SECOND),
};

constexpr named_value parameter_type_names[] = {
    VELTO_NAMED(SQL_PARAM_INPUT), VELTO_NAMED(SQL_PARAM_INPUT_OUTPUT), VELTO_NAMED(SQL_PARAM_OUTPUT)};

// These values run from -3 down to -8, clear of the range below -99 that _trace_bufferlen decodes
// by arithmetic instead of by lookup.
constexpr named_value buffer_length_names[] = {
    VELTO_NAMED(SQL_NTS),          VELTO_NAMED(SQL_IS_POINTER),  VELTO_NAMED(SQL_IS_UINTEGER),
    VELTO_NAMED(SQL_IS_INTEGER),   VELTO_NAMED(SQL_IS_USMALLINT), VELTO_NAMED(SQL_IS_SMALLINT),
};

const char* sql_type_name(SQLSMALLINT sql_type) {
  return velto::trace::name_of(sql_type_names, sql_type, "unknown SQL type");
}

// The line of a value behind a pointer: "* 0x0" for null, the address alone
// without the output flag, else the address and the value ("* %p (%ld)").
template <class T>
void pointed_value_line(const char* label, const T* value, int output) {
  // The null test and the flag test both come before the read of *value. Without the output flag
  // the target may not have been filled in yet, so only its address is shown.
  if (value == nullptr || !output) {
    address_line(label, value);
    return;
  }
  // A SQLINTEGER of 42 at 0x7ffe10 ends the line with " * 0x7ffe10 (42)".
  velto::trace::line_text().argument(label).text(" * ").address(value).text(" (").number(*value).text(")\n").emit();
}

// The address line of a text and, with the output flag, the text boxed;
// an empty one shows as "(empty string)".
template <class Ch>
void text_lines(const char* label, const Ch* text, SQLSMALLINT length, const SQLSMALLINT* returned_length,
                int output) {
  address_line(label, text);
  if (text == nullptr || !output) return;
  // A negative result means there is no text to show, and the record then keeps only the address
  // line already written.
  SQLLEN n = velto::trace::shown_length(text, length, returned_length);
  if (n < 0) return;
  // The length is tested first, so text[0] is not read when the length is 0. The marker is needed
  // because trace_emit_string writes no line at all for a length of 0 or a leading NUL.
  if (n == 0 || text[0] == Ch{}) {
    trace_emit_string(reinterpret_cast<const SQLCHAR*>("(empty string)"), SQL_NTS, 0);
  } else if constexpr (sizeof(Ch) == 1) {
    // The branch is chosen at compile time because trace_emit_string accepts only SQLCHAR. The
    // utf8 argument of 0 gives every byte a column of its own.
    trace_emit_string(text, n, 0);
  } else {
    velto::trace::emit_wide_text(text, n);
  }
}

}  // namespace

extern "C" void _trace_handle(SQLSMALLINT handle_type, SQLHANDLE handle) {
  if (handle == nullptr) velto::trace::value_text_line(handle_label(handle_type), "0x0 (SQL_NULL_HANDLE)");
  else velto::trace::address_value_line(handle_label(handle_type), handle);
}

// Builds one line across the branches; nothing reaches the trace until emit. The handle behind the
// pointer is read only with the output flag, and a null one there shows as "(0x0)" without the
// SQL_NULL_HANDLE name.
extern "C" void _trace_handle_p(SQLSMALLINT handle_type, SQLHANDLE* handle, int output) {
  const char* label = handle_label(handle_type);
  velto::trace::line_text line;
  line.argument(label).text(" * ");
  if (handle == nullptr) line.text("0x0 (SQL_NULL_HANDLE)");
  else if (!output) line.address(handle);
  else line.address(handle).text(" (").address(*handle).text(")");
  line.text("\n").emit();
}

extern "C" void _trace_handletype(SQLSMALLINT handle_type) {
  velto::trace::value_name_line("SQLSMALLINT", handle_type,
                                velto::trace::name_of(handle_type_names, handle_type, "invalid handle type"));
}

// The argument's type selects the formatting: line_text::number writes a sign for negative values
// only, so SQLUSMALLINT 65535 stays 65535, while an SQLLEN of -1 becomes "-" followed by 1.
extern "C" void _trace_smallint(SQLSMALLINT value) { velto::trace::value_line("SQLSMALLINT", value); }
extern "C" void _trace_usmallint(SQLUSMALLINT value) { velto::trace::value_line("SQLUSMALLINT", value); }
extern "C" void _trace_integer(SQLINTEGER value) { velto::trace::value_line("SQLINTEGER", value); }
extern "C" void _trace_uinteger(SQLUINTEGER value) { velto::trace::value_line("SQLUINTEGER", value); }
extern "C" void _trace_len(SQLLEN value) { velto::trace::value_line("SQLLEN", value); }
extern "C" void _trace_ulen(SQLULEN value) { velto::trace::value_line("SQLULEN", value); }
// The address is printed as a value and is not followed, so any pointer may be passed.
extern "C" void _trace_pointer(const void* pointer) { velto::trace::address_value_line("SQLPOINTER", pointer); }

extern "C" void _trace_smallint_p(const SQLSMALLINT* value, int output) {
  pointed_value_line("SQLSMALLINT", value, output);
}
extern "C" void _trace_usmallint_p(const SQLUSMALLINT* value, int output) {
  pointed_value_line("SQLUSMALLINT", value, output);
}
extern "C" void _trace_integer_p(const SQLINTEGER* value, int output) {
  pointed_value_line("SQLINTEGER", value, output);
}
extern "C" void _trace_uinteger_p(const SQLUINTEGER* value, int output) {
  pointed_value_line("SQLUINTEGER", value, output);
}
extern "C" void _trace_len_p(const SQLLEN* value, int output) { pointed_value_line("SQLLEN", value, output); }
extern "C" void _trace_ulen_p(const SQLULEN* value, int output) { pointed_value_line("SQLULEN", value, output); }

// Only SQL_NTS gets a name; other negative lengths print as plain numbers.
extern "C" void _trace_stringlen(const char* label, SQLINTEGER length) {
  if (length == SQL_NTS) velto::trace::value_name_line(label, length, "SQL_NTS");
  else velto::trace::value_line(label, length);
}

extern "C" void _trace_bufferlen(SQLINTEGER length) {
  // The null fallback marks an ordinary length such as 256, which is then printed without
  // parentheses.
  const char* name = velto::trace::name_of(buffer_length_names, length, nullptr);
  // Declared outside the if because name may point into it until the line is built. The longest
  // result, for the smallest SQLINTEGER, has ten digits and takes 32 bytes with its terminator.
  char binary_name[48];
  // The macro computes -100 - n, and the same subtraction undoes it: -120 gives -100 + 120 = 20,
  // and -100 gives 0.
  if (length < -99) {
    // The inverse of SQL_LEN_BINARY_ATTR.
    snprintf(binary_name, sizeof binary_name, "SQL_LEN_BINARY_ATTR(%ld)", -100L - length);
    name = binary_name;
  }
  velto::trace::line_text line;
  line.argument("SQLINTEGER").text(" * ").number(length);
  if (name != nullptr) line.text(" (").text(name).text(")");
  line.text("\n").emit();
}

extern "C" void _trace_string(const SQLCHAR* text, SQLSMALLINT length, const SQLSMALLINT* returned_length,
                              int output) {
  text_lines("SQLCHAR", text, length, returned_length, output);
}

// Differs from _trace_string in its character type, which sends the text to emit_wide_text with a
// length in characters, not bytes.
extern "C" void _trace_string_w(const SQLWCHAR* text, SQLSMALLINT length, const SQLSMALLINT* returned_length,
                                int output) {
  text_lines("SQLWCHAR", text, length, returned_length, output);
}

extern "C" void _trace_c_type(SQLSMALLINT c_type) {
  velto::trace::value_name_line("SQLSMALLINT", c_type, velto::trace::name_of(c_type_names, c_type, "unknown C type"));
}

extern "C" void _trace_sql_type(SQLSMALLINT sql_type) {
  velto::trace::value_name_line("SQLSMALLINT", sql_type, sql_type_name(sql_type));
}

// The type code is read only when the pointer is non-null and the output flag is set.
extern "C" void _trace_sql_type_p(const SQLSMALLINT* sql_type, int output) {
  if (sql_type == nullptr || !output) address_line("SQLSMALLINT", sql_type);
  else velto::trace::address_name_line("SQLSMALLINT", sql_type, sql_type_name(*sql_type));
}

// A subtype code has a meaning only together with its type, so both pointers are needed before
// either is read.
extern "C" void _trace_sql_subtype(const SQLSMALLINT* sql_type, const SQLSMALLINT* subtype, int output) {
  if (sql_type == nullptr || subtype == nullptr) {
    address_line("SQLSMALLINT", nullptr);
    return;
  }
  if (!output) {
    address_line("SQLSMALLINT", subtype);
    return;
  }
  // Subtype 3 is SQL_CODE_TIMESTAMP under SQL_DATETIME but SQL_CODE_DAY under SQL_INTERVAL. For
  // other types, or a code missing from the chosen table, name stays null and the number is
  // printed in its place.
  const char* name = nullptr;
  if (*sql_type == SQL_DATETIME) name = velto::trace::name_of(datetime_subtype_names, *subtype, nullptr);
  else if (*sql_type == SQL_INTERVAL) name = velto::trace::name_of(interval_subtype_names, *subtype, nullptr);
  if (name != nullptr) velto::trace::address_name_line("SQLSMALLINT", subtype, name);
  else pointed_value_line("SQLSMALLINT", subtype, output);
}

// The named values are 1, 2 and 4, not a consecutive run, so SQL_RESULT_COL (3) prints with the
// unknown text.
extern "C" void _trace_inouttype(SQLSMALLINT parameter_type) {
  velto::trace::value_name_line("SQLSMALLINT", parameter_type,
                                velto::trace::name_of(parameter_type_names, parameter_type, "unknown Input/Output type"));
}
