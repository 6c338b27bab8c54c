#include "widen_answer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "inst/text_conv.h"

extern "C" SQLINTEGER _veltodm_narrow_room(SQLINTEGER chars, SQLINTEGER limit) {
  if (chars <= 0) return 0;
  const long long bytes = static_cast<long long>(chars) * static_cast<long long>(MB_CUR_MAX) + 1;
  return static_cast<SQLINTEGER>(std::min<long long>(bytes, limit));
}

extern "C" widened_answer _veltodm_widen_answer(const char* from, SQLINTEGER driver_length, SQLRETURN rc, SQLWCHAR* to,
                                                SQLINTEGER capacity) {
  const SQLINTEGER claimed = std::max<SQLINTEGER>(driver_length, 0);
  if (from == nullptr) {
    // Nothing was written; a buffer without room for a character is cut by
    // any text at all.
    return {claimed, to != nullptr && claimed > 0};
  }
  const SQLINTEGER written = static_cast<SQLINTEGER>(strlen(from));
  // The driver says more was there than it wrote: its cut, its warning.
  const bool driver_cut = rc == SQL_SUCCESS_WITH_INFO && (driver_length < 0 || driver_length > written);
  SQLSMALLINT chars = 0;
  bool fits = true;
  if (to != nullptr && capacity > 0) {
    const auto room = static_cast<SQLSMALLINT>(std::min<SQLINTEGER>(capacity, 32767));
    fits = dm_StrCopyOut2_A2W(reinterpret_cast<const SQLCHAR*>(from), to, room, &chars) == 0;
  } else {
    dm_StrCopyOut2_A2W(reinterpret_cast<const SQLCHAR*>(from), nullptr, 0, &chars);
    fits = to == nullptr || chars == 0;
  }
  const SQLINTEGER length = driver_cut && driver_length > written ? driver_length : chars;
  return {length, !fits && !driver_cut};
}
