// The conversion cores and length rules shared by the two families of text
// conversions.
#pragma once

#include <sqltypes.h>

#include <cstddef>

namespace velto_text {

struct conversion {
  size_t written;  // units stored in the destination (no terminator)
  bool whole;      // the source converted completely
};

// The locale conversions behind text_conv.h. narrow_to_wide converts at most
// len bytes of src into at most capacity wide characters and stops at a NUL
// byte, a byte sequence the locale rejects or an incomplete one;
// wide_to_narrow converts at most chars characters into at most capacity
// bytes and writes no character whose bytes would not fit. dst may be NULL to
// count only.
conversion narrow_to_wide(const char* src, size_t len, SQLWCHAR* dst, size_t capacity);
conversion wide_to_narrow(const SQLWCHAR* src, size_t chars, char* dst, size_t capacity);

// The same at their slowest: one C library call a character from the first on.
// The two above give exactly what these give (stored units and whether the
// text went over whole).
conversion narrow_to_wide_by_character(const char* src, size_t len, SQLWCHAR* dst, size_t capacity);
conversion wide_to_narrow_by_character(const SQLWCHAR* src, size_t chars, char* dst, size_t capacity);

// SQL_NTS measures the text; any other negative length counts as 0.
size_t length_of(const SQLCHAR* s, SQLLEN len);
size_t length_of(const SQLWCHAR* s, SQLLEN len);
// 16-bit length outputs stop at the largest value they can hold instead of wrapping.
SQLSMALLINT saturate16(size_t n);

}  // namespace velto_text
