// Length rules shared by the two families of text conversions.
#pragma once

#include <sqltypes.h>

#include <cstddef>

namespace velto_text {

// SQL_NTS measures the text; any other negative length counts as 0.
size_t length_of(const SQLCHAR* s, SQLLEN len);
size_t length_of(const SQLWCHAR* s, SQLLEN len);
// 16-bit length outputs stop at the largest value they can hold instead of wrapping.
SQLSMALLINT saturate16(size_t n);

}  // namespace velto_text
