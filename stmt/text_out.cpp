// Text answers of the statement functions (column names and attributes,
// cursor names) from a driver whose character kind is not the caller's: the
// room the driver is given, the buffer it writes into, and the copy out.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "dm/text_across.h"
#include "inst/text_conv.h"
#include "statement.h"

namespace {

// The largest byte count of wide text that still fits the 16-bit length
// argument and is a whole number of characters.
constexpr SQLSMALLINT max_wide_bytes = 32767 / wchar_size * wchar_size;

SQLRETURN cut(statement_rec* s) {
  dm_push_diag(&s->head, ss_01004);
  return SQL_SUCCESS_WITH_INFO;
}

SQLSMALLINT text_room(SQLSMALLINT capacity, char_kind kind, bool wide_length_in_bytes) {
  if (kind == char_kind_wide) return static_cast<SQLSMALLINT>(narrow_room_for_wide(capacity, 32767));
  // A wide character for every byte the caller can hold.
  if (!wide_length_in_bytes) return capacity;
  return static_cast<SQLSMALLINT>(std::min<int>(capacity * static_cast<int>(wchar_size), max_wide_bytes));
}

}  // namespace

bool _veltodm_stmt_text_scratch(statement_rec* s, const void* to, SQLSMALLINT capacity, char_kind kind,
                                bool wide_length_in_bytes, bool own, SQLSMALLINT* room, void** scratch) {
  *room = text_room(capacity, kind, wide_length_in_bytes);
  *scratch = nullptr;
  if (to == nullptr || *room <= 0) return true;
  const size_t unit = kind == char_kind_narrow && !wide_length_in_bytes ? wchar_size : 1;
  const size_t bytes = static_cast<size_t>(*room) * unit + wchar_size;
  void* buffer = own ? calloc(1, bytes) : _veltodm_alloc_var(s, 0, static_cast<int>(bytes));
  if (buffer == nullptr) {
    dm_push_diag(&s->head, ss_HY001);
    return false;
  }
  // A driver told of too little room writes nothing: the copy out then reads
  // an empty text, and never runs past the end whatever the driver left.
  memset(buffer, 0, wchar_size);
  memset(static_cast<char*>(buffer) + bytes - wchar_size, 0, wchar_size);
  *scratch = buffer;
  return true;
}

SQLRETURN _veltodm_stmt_text_out(statement_rec* s, const void* from, SQLPOINTER to, SQLSMALLINT capacity,
                                 char_kind kind, SQLSMALLINT* length, bool wide_length_in_bytes, SQLRETURN rc) {
  if (kind == char_kind_wide) {
    const widened_answer w = widen_driver_answer(static_cast<const char*>(from), length != nullptr ? *length : -1,
                                                   rc, static_cast<SQLWCHAR*>(to), capacity);
    if (length != nullptr) {
      const int unit = wide_length_in_bytes ? static_cast<int>(wchar_size) : 1;
      *length = static_cast<SQLSMALLINT>(std::min<SQLINTEGER>(w.length, 32767 / unit) * unit);
    }
    return w.cut ? cut(s) : rc;
  }
  if (from == nullptr || to == nullptr) {
    // The driver was asked for the length alone; a buffer without room for a
    // character is cut by any text at all.
    return to != nullptr && length != nullptr && *length > 0 ? cut(s) : rc;
  }
  const auto* wide = static_cast<const SQLWCHAR*>(from);
  SQLSMALLINT chars = 0;
  const bool fitted = dm_StrCopyOut2_W2A(wide, static_cast<SQLCHAR*>(to), capacity, &chars) == 0;
  // A text the driver cut is known only by the driver's count of it.
  if (length == nullptr || rc != SQL_SUCCESS) return rc;
  if (fitted) {
    *length = static_cast<SQLSMALLINT>(strlen(static_cast<char*>(to)));
    return rc;
  }
  // The driver gave the text whole but its 8-bit form does not fit the
  // caller's buffer: the full length, never below the buffer, shows the cut.
  mbstate_t st{};
  const SQLWCHAR* src = wide;
  const size_t bytes = wcsrtombs(nullptr, &src, 0, &st);
  if (bytes != static_cast<size_t>(-1)) *length = static_cast<SQLSMALLINT>(std::min<size_t>(bytes, 32767));
  return rc;
}
