// The line shapes the printers share, the lookup of a constant's name, and
// the reading of a value from an application's buffer.
#pragma once

#include <sql.h>

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <span>

#include "emit.h"

namespace velto::trace {

// One named constant: the value and its name as the standard's headers spell it.
struct named_value {
  long value;
  const char* name;
};

// {SQL_X, "SQL_X"} from the constant of our own headers.
#define VELTO_NAMED(constant) \
  ::velto::trace::named_value { (constant), #constant }

// The SQL data types, for the tables that add their own name of 0. The ODBC 2
// date and time types (9, 10 and 11) show under the ODBC 3 names of those
// numbers, SQL_DATETIME, SQL_INTERVAL and SQL_TIMESTAMP.
#define VELTO_SQL_DATA_TYPE_NAMES                                                                               \
  VELTO_NAMED(SQL_CHAR), VELTO_NAMED(SQL_NUMERIC), VELTO_NAMED(SQL_DECIMAL), VELTO_NAMED(SQL_INTEGER),           \
      VELTO_NAMED(SQL_SMALLINT), VELTO_NAMED(SQL_FLOAT), VELTO_NAMED(SQL_REAL), VELTO_NAMED(SQL_DOUBLE),         \
      VELTO_NAMED(SQL_DATETIME), VELTO_NAMED(SQL_INTERVAL), VELTO_NAMED(SQL_TIMESTAMP), VELTO_NAMED(SQL_VARCHAR), \
      VELTO_NAMED(SQL_TYPE_DATE), VELTO_NAMED(SQL_TYPE_TIME), VELTO_NAMED(SQL_TYPE_TIMESTAMP),                   \
      VELTO_NAMED(SQL_LONGVARCHAR), VELTO_NAMED(SQL_BINARY), VELTO_NAMED(SQL_VARBINARY),                         \
      VELTO_NAMED(SQL_LONGVARBINARY), VELTO_NAMED(SQL_BIGINT), VELTO_NAMED(SQL_TINYINT), VELTO_NAMED(SQL_BIT),   \
      VELTO_NAMED(SQL_WCHAR), VELTO_NAMED(SQL_WVARCHAR), VELTO_NAMED(SQL_WLONGVARCHAR), VELTO_NAMED(SQL_GUID)

// Reads exactly a T from an application buffer of any alignment.
template <class T>
T read_value(const void* value) {
  T v;
  memcpy(&v, value, sizeof v);
  return v;
}

inline const char* name_of(std::span<const named_value> names, long value, const char* fallback) {
  for (const named_value& n : names)
    if (n.value == value) return n.name;
  return fallback;
}

// The name of a nullable value (SQL_NO_NULLS, SQL_NULLABLE,
// SQL_NULLABLE_UNKNOWN), "unknown nullable type" for any other.
const char* nullable_name(long value);

// A line put together piece by piece, as printf would format it, and written
// whole. Every record line goes through here: formatting this way costs a
// fraction of printf's.
class line_text {
 public:
  // Provided, so that line_text() starts the line without zeroing its buffer
  // first, as value-initialisation would.
  line_text() {}
  // "\t\t" and the label cut or padded to 15 columns ("\t\t%-15.15s").
  line_text& argument(const char* label) { return text("\t\t").padded(label, label_columns); }
  // Text cut or padded to `columns` ("%-15.15s" for 15).
  line_text& padded(const char* s, size_t columns) {
    size_t n = strnlen(s, columns);
    return bytes(s, n).pad(columns - n);
  }
  line_text& text(const char* s) { return bytes(s, strlen(s)); }
  line_text& bytes(const char* s, size_t n) {
    if (n > capacity - used_) n = capacity - used_;
    memcpy(buffer_ + used_, s, n);
    used_ += n;
    return *this;
  }
  line_text& pad(size_t n) { return fill(' ', n); }
  // "%ld", "%lu"; at least `digits` digits with leading zeros ("%06ld").
  template <std::integral T>
  line_text& number(T v, int digits = 0) {
    if (v < 0) {
      text("-");
      return number_of(0UL - static_cast<unsigned long>(v), 10, digits);
    }
    return number_of(static_cast<unsigned long>(v), 10, digits);
  }
  // "%lX" with `digits` as in "%08lX".
  line_text& hex(unsigned long v, int digits = 0) { return number_of(v, 16, digits, true); }
  // "%p" of a non-null address, and "0x0" (not the C library's "(nil)") for null.
  line_text& address(const void* p) {
    text("0x");
    return number_of(reinterpret_cast<unsigned long>(p), 16, 0);
  }
  void emit() { emit_bytes(buffer_, used_); }

 private:
  static constexpr size_t label_columns = 15;
  static constexpr size_t capacity = 512;

  line_text& number_of(unsigned long v, int base, int digits, bool upper = false) {
    char digits_buffer[24];
    auto [end, ec] = std::to_chars(digits_buffer, digits_buffer + sizeof digits_buffer, v, base);
    size_t n = static_cast<size_t>(end - digits_buffer);
    if (upper)
      for (char* c = digits_buffer; c != end; ++c)
        if (*c >= 'a') *c = static_cast<char>(*c - 'a' + 'A');
    if (static_cast<size_t>(digits) > n) fill('0', static_cast<size_t>(digits) - n);
    return bytes(digits_buffer, n);
  }
  line_text& fill(char c, size_t n) {
    if (n > capacity - used_) n = capacity - used_;
    memset(buffer_ + used_, c, n);
    used_ += n;
    return *this;
  }

  char buffer_[capacity];
  size_t used_ = 0;
};

// "\t\t<label>   <value> (<name>)"
inline void value_name_line(const char* label, long value, const char* name) {
  line_text().argument(label).text("   ").number(value).text(" (").text(name).text(")\n").emit();
}

// "\t\t<label>   <value>"
template <std::integral T>
void value_line(const char* label, T value) {
  line_text().argument(label).text("   ").number(value).text("\n").emit();
}

// "\t\t<label>   <text>"
inline void value_text_line(const char* label, const char* text) {
  line_text().argument(label).text("   ").text(text).text("\n").emit();
}

// "\t\t<label>   <address>", "0x0" for null.
inline void address_value_line(const char* label, const void* address) {
  line_text().argument(label).text("   ").address(address).text("\n").emit();
}

// "\t\t<label> * <address>", "0x0" for null.
inline void address_line(const char* label, const void* address) {
  line_text().argument(label).text(" * ").address(address).text("\n").emit();
}

// "\t\t<label> * <address> (<name>)" of a non-null address.
inline void address_name_line(const char* label, const void* address, const char* name) {
  line_text().argument(label).text(" * ").address(address).text(" (").text(name).text(")\n").emit();
}

// One fixed box line, as the enumerated and bit names of the information
// printer and the "(truncated)" marker are written ("| %-40.40s |").
inline void box_line(const char* text) {
  line_text().text("\t\t\t\t  | ").padded(text, 40).text(" |\n").emit();
}

}  // namespace velto::trace
