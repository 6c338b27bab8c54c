// The value SQLGetData placed in the application's buffer, formatted by the C
// type the application asked for.
#include <cstdio>
#include <iterator>

#include "print_lines.h"
#include "printers.h"
#include "text_lengths.h"

namespace {

using velto::trace::read_value;

// Formats the value of a fixed-size type into `out`; false for a type shown
// by its pointer alone.
bool format_value(SQLSMALLINT c_type, const void* value, char* out, size_t size) {
  switch (c_type) {
    case SQL_C_BIT:
      snprintf(out, size, "%d", read_value<signed char>(value) > 0 ? 1 : 0);
      return true;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
      snprintf(out, size, "%d", read_value<signed char>(value));
      return true;
    case SQL_C_UTINYINT:
      snprintf(out, size, "%u", read_value<unsigned char>(value));
      return true;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
      snprintf(out, size, "%d", read_value<SQLSMALLINT>(value));
      return true;
    case SQL_C_USHORT:
      snprintf(out, size, "%u", read_value<SQLUSMALLINT>(value));
      return true;
    case SQL_C_LONG:
    case SQL_C_SLONG:
      snprintf(out, size, "%ld", static_cast<long>(read_value<SQLINTEGER>(value)));
      return true;
    case SQL_C_ULONG:
      snprintf(out, size, "%lu", static_cast<unsigned long>(read_value<SQLUINTEGER>(value)));
      return true;
    case SQL_C_SBIGINT:
      snprintf(out, size, "%lld", read_value<SQLBIGINT>(value));
      return true;
    case SQL_C_UBIGINT:
      snprintf(out, size, "%llu", read_value<SQLUBIGINT>(value));
      return true;
    case SQL_C_FLOAT:
      snprintf(out, size, "%f", static_cast<double>(read_value<SQLREAL>(value)));
      return true;
    case SQL_C_DOUBLE:
      snprintf(out, size, "%f", read_value<SQLDOUBLE>(value));
      return true;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: {
      auto d = read_value<DATE_STRUCT>(value);
      snprintf(out, size, "%04d-%02d-%02d", d.year, d.month, d.day);
      return true;
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
      auto t = read_value<TIME_STRUCT>(value);
      snprintf(out, size, "%02d:%02d:%02d", t.hour, t.minute, t.second);
      return true;
    }
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: {
      // The fraction as stored (billionths), padded to six digits.
      auto ts = read_value<TIMESTAMP_STRUCT>(value);
      snprintf(out, size, "%04d-%02d-%02d %02d:%02d:%02d.%06ld", ts.year, ts.month, ts.day, ts.hour, ts.minute,
               ts.second, static_cast<long>(ts.fraction));
      return true;
    }
    case SQL_C_GUID: {
      auto g = read_value<SQLGUID>(value);
      snprintf(out, size, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned long>(g.Data1),
               g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
               g.Data4[7]);
      return true;
    }
    default:
      break;
  }
  if (c_type < SQL_C_INTERVAL_YEAR || c_type > SQL_C_INTERVAL_MINUTE_TO_SECOND) return false;
  // The named fields from the type's first to its last: neither the sign nor
  // the fraction is shown.
  auto iv = read_value<SQL_INTERVAL_STRUCT>(value);
  enum field { years, months, days, hours, minutes, seconds };
  const unsigned long values[] = {iv.intval.year_month.year,   iv.intval.year_month.month,
                                  iv.intval.day_second.day,    iv.intval.day_second.hour,
                                  iv.intval.day_second.minute, iv.intval.day_second.second};
  static constexpr const char* units[] = {"years", "months", "days", "hours", "minutes", "seconds"};
  // The first and the last field of each type, in the order of the type codes
  // from SQL_C_INTERVAL_YEAR to SQL_C_INTERVAL_MINUTE_TO_SECOND.
  static constexpr struct {
    field first, last;
  } spans[] = {
      {years, years}, {months, months}, {days, days}, {hours, hours}, {minutes, minutes}, {seconds, seconds},
      {years, months}, {days, hours}, {days, minutes}, {days, seconds}, {hours, minutes}, {hours, seconds},
      {minutes, seconds},
  };
  static_assert(std::size(spans) == SQL_C_INTERVAL_MINUTE_TO_SECOND - SQL_C_INTERVAL_YEAR + 1);
  const auto span = spans[c_type - SQL_C_INTERVAL_YEAR];
  size_t used = 0;
  for (int f = span.first; f <= span.last && used < size; ++f)
    used += static_cast<size_t>(
        snprintf(out + used, size - used, "%s%lu %s", f == span.first ? "" : " ", values[f], units[f]));
  return true;
}

}  // namespace

extern "C" void _trace_data(SQLSMALLINT c_type, const void* value, SQLLEN buffer_length, const SQLLEN* indicator,
                            int output) {
  velto::trace::address_value_line("SQLPOINTER", value);
  if (value == nullptr || !output) return;
  if (c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR || c_type == SQL_C_BINARY) {
    // What the indicator reports, but never more than the buffer holds.
    SQLLEN length = indicator != nullptr ? *indicator : buffer_length;
    if (length > buffer_length) length = buffer_length;
    if (length <= 0) return;
    if (c_type == SQL_C_CHAR) {
      trace_emit_string(static_cast<const SQLCHAR*>(value), length, 0);
    } else if (c_type == SQL_C_BINARY) {
      trace_emit_binary(value, length);
    } else {
      // Up to the terminator, within the buffer.
      const auto* wide = static_cast<const SQLWCHAR*>(value);
      const SQLLEN chars = length / static_cast<SQLLEN>(sizeof(SQLWCHAR));
      velto::trace::emit_wide_text(wide, chars);
    }
    return;
  }
  char text[1024];
  if (format_value(c_type, value, text, sizeof text)) trace_emit_string(reinterpret_cast<const SQLCHAR*>(text), SQL_NTS, 0);
}
