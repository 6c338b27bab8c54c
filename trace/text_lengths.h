// How much of an application's text a printer shows, and the showing of wide
// text.
#pragma once

#include <sql.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "emit.h"
#include "inst/text_conv.h"

namespace velto::trace {

inline size_t text_length(const SQLCHAR* text, size_t bound) {
  return strnlen(reinterpret_cast<const char*>(text), bound);
}
inline size_t text_length(const SQLWCHAR* text, size_t bound) { return wcsnlen(text, bound); }

// Units of text to show: of an input text, its length (SQL_NTS: up to the
// terminator); of an output text (returned_length given), the returned length
// but never past the caller's buffer of `length` units, the last of which
// holds the terminator. Negative: show no text.
template <class Ch>
SQLLEN shown_length(const Ch* text, SQLLEN length, const SQLSMALLINT* returned_length) {
  if (returned_length == nullptr) {
    if (length == SQL_NTS) return static_cast<SQLLEN>(text_length(text, SIZE_MAX));
    return length;
  }
  if (length < 1) return -1;
  const SQLLEN bound = length - 1;
  const SQLLEN returned = *returned_length;
  if (returned == SQL_NTS) return static_cast<SQLLEN>(text_length(text, static_cast<size_t>(bound)));
  if (returned < 0) return -1;
  return returned < bound ? returned : bound;
}

// At most `chars` wide characters, up to the terminator, converted to the
// locale's multibyte form and boxed with multibyte characters as one column.
// Nothing when the conversion finds no memory.
inline void emit_wide_text(const SQLWCHAR* text, SQLLEN chars) {
  // A character converts to at least one byte, so the box, which shows at
  // most box_text_limit bytes and marks anything longer, looks the same
  // whether or not the text beyond this is converted.
  if (chars > box_text_limit + 1) chars = box_text_limit + 1;
  SQLCHAR* narrow = dm_SQL_W2A(text, chars);
  if (narrow == nullptr) return;
  trace_emit_string(narrow, SQL_NTS, 1);
  free(narrow);
}

}  // namespace velto::trace
