/*
 * Sizes buffers for, and converts, text passing between a caller and a driver of different
 * character widths. Before a call the room functions bound what the driver may write; afterwards
 * copy_driver_text converts the answer and works out the length to report, with
 * widen_driver_answer preparing 8-bit answers for it. A length is only an upper bound when the
 * driver cut the text.
 */
#include "text_across.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "inst/text_conv.h"
#include "owned.h"

namespace {

constexpr SQLINTEGER max_text_units = 32767;

}  // namespace

// kind is that of text, not of the result, which the caller owns and must free.
void* text_in_other_kind(const void* text, SQLLEN length, char_kind kind) {
  if (kind == char_kind_wide) return dm_SQL_W2A(static_cast<const SQLWCHAR*>(text), length);
  return dm_SQL_A2W(static_cast<const SQLCHAR*>(text), length);
}

SQLINTEGER driver_room_bytes(SQLINTEGER capacity, char_kind caller) {
  // Clamping first keeps the products below small. With a four-byte wchar_size, an 8-bit caller's
  // 40000 becomes 32767, then 8191 whole units, so 32764 bytes.
  const SQLINTEGER units = std::clamp<SQLINTEGER>(capacity, 0, max_text_units);
  if (caller == char_kind_wide) return std::min(units * static_cast<SQLINTEGER>(MB_CUR_MAX), max_text_units);
  return std::min(units, max_text_units / SQLINTEGER(wchar_size)) * SQLINTEGER(wchar_size);
}

SQLINTEGER caller_length_bound(SQLINTEGER driver_count, char_kind caller) {
  return caller == char_kind_wide ? driver_count : driver_count * static_cast<SQLINTEGER>(MB_CUR_MAX);
}

SQLINTEGER narrow_room_for_wide(SQLINTEGER chars, SQLINTEGER limit) {
  if (chars <= 0) return 0;
  // The extra byte leaves room for a terminator: 10 characters at an MB_CUR_MAX of 6 give 61,
  // unless limit is lower.
  return std::min(driver_room_bytes(chars, char_kind_wide) + 1, limit);
}

widened_answer widen_driver_answer(const char* from, SQLINTEGER driver_length, SQLRETURN rc, SQLWCHAR* to,
                                   SQLINTEGER capacity) {
  const SQLINTEGER claimed = std::max<SQLINTEGER>(driver_length, 0);
  // Nothing was written; a buffer without room for a character is cut by
  // any text at all.
  if (from == nullptr) return {claimed, to != nullptr && claimed > 0};
  const auto written = static_cast<SQLINTEGER>(std::strlen(from));
  // The driver says more was there than it wrote: its cut, and its warning.
  const bool driver_cut = rc == SQL_SUCCESS_WITH_INFO && (driver_length < 0 || driver_length > written);
  const copied_text out = copy_driver_text(from, driver_cut, driver_length >= 0 ? driver_length : written, to,
                                           to != nullptr ? capacity : 0, char_kind_wide);
  // A cut by the driver already came with its own warning, so only one made here is reported.
  return {out.length, out.cut && !driver_cut};
}

copied_text copy_driver_text(const void* answer, bool driver_cut, SQLINTEGER driver_count, SQLPOINTER value,
                             SQLINTEGER capacity, char_kind caller) {
  const auto room = static_cast<SQLSMALLINT>(std::clamp<SQLINTEGER>(capacity, 0, max_text_units));
  copied_text out{};
  if (caller == char_kind_wide) {
    SQLSMALLINT chars = 0;
    out.cut = dm_StrCopyOut2_A2W(static_cast<const SQLCHAR*>(answer), static_cast<SQLWCHAR*>(value), room, &chars) != 0;
    out.length = driver_cut ? caller_length_bound(driver_count, caller) : chars;
    return out;
  }
  const auto* wide = static_cast<const SQLWCHAR*>(answer);
  out.cut = dm_StrCopyOut2_W2A(wide, static_cast<SQLCHAR*>(value), room, nullptr) != 0;
  if (driver_cut) {
    out.length = caller_length_bound(driver_count, caller);
  } else {
    // The copy above may have been cut, so the whole answer is converted again to measure it in
    // bytes; if that fails, the length is 0.
    velto::owned<SQLCHAR> narrow(dm_SQL_W2A(wide, SQL_NTS));
    out.length = narrow ? static_cast<SQLINTEGER>(std::strlen(reinterpret_cast<const char*>(narrow.get()))) : 0;
  }
  return out;
}
