// Text between a caller and a driver of the other character kind: the
// caller's text converted whole for the driver, and the driver's answer,
// written into a buffer of the driver's kind, copied back within the
// caller's buffer. C and D are SQLCHAR or SQLWCHAR: the caller's kind and the
// driver's.
#pragma once

#include <sql.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <type_traits>

#include "handle.h"
#include "inst/text_conv.h"
#include "owned.h"
#include "text_across.h"

namespace velto {

template <class C>
constexpr bool is_wide = std::is_same_v<C, SQLWCHAR>;
template <class C>
constexpr char_kind kind_of = is_wide<C> ? char_kind_wide : char_kind_narrow;

// Zeroed room for units characters; throws std::bad_alloc without memory.
template <class C>
owned<C> allocate_text(size_t units) {
  owned<C> text(static_cast<C*>(std::calloc(units, sizeof(C))));
  if (!text) throw std::bad_alloc();
  return text;
}

// Characters before the terminator, never looking past max of them.
template <class C>
size_t bounded_length(const C* text, size_t max) {
  size_t n = 0;
  while (n < max && text[n] != 0) n++;
  return n;
}

// A driver that filled its buffer without a terminator gets one in the last
// place, so that nothing reads past the buffer.
template <class C>
void terminate_within(C* buffer, size_t capacity) {
  if (capacity > 0 && bounded_length(buffer, capacity) == capacity) buffer[capacity - 1] = 0;
}

// The caller's text (length in characters, or SQL_NTS) in the driver's kind,
// terminated; null without memory.
template <class D, class C>
D* in_driver_kind(const C* text, SQLLEN length) {
  if constexpr (is_wide<D>)
    return dm_SQL_A2W(text, length);
  else
    return dm_SQL_W2A(text, length);
}

// The driver's answer converted into the caller's buffer of capacity
// characters.
template <class C, class D>
void copy_converted(const D* from, C* to, SQLSMALLINT capacity) {
  if constexpr (is_wide<C>)
    dm_StrCopyOut2_A2W(from, to, capacity, nullptr);
  else
    dm_StrCopyOut2_W2A(from, to, capacity, nullptr);
}

// What a driver of kind D is handed for a caller of kind C, with lengths of
// type L: the caller's own text and buffer when the kinds agree; otherwise the
// text converted whole (its length then SQL_NTS) and a zeroed buffer of the
// driver's kind one character longer than the capacity the driver is told,
// so that its answer always ends inside. An 8-bit driver answering a wide
// caller is told of room for the bytes of every character the caller's
// buffer holds (text_across.h).
template <class C, class D, class L>
struct driver_text {
  const D* in = nullptr;
  L in_len = SQL_NTS;
  D* out = nullptr;  // null when the caller gave none and the kinds agree
  size_t out_units = 0;
  L told = 0;  // the capacity the driver is told, in its units
  owned<D> converted, temp;

  // Throws std::bad_alloc without memory.
  void prepare(const C* text, L length, C* caller_out, size_t capacity) {
    if constexpr (std::is_same_v<C, D>) {
      in = text;
      in_len = length;
      out = caller_out;
      out_units = capacity;
      told = static_cast<L>(capacity);
    } else {
      if (text != nullptr) {
        converted.reset(in_driver_kind<D>(text, length));
        if (!converted) throw std::bad_alloc();
      }
      in = converted.get();
      const auto chars = static_cast<SQLINTEGER>(std::min<size_t>(capacity, 32767));
      told = static_cast<L>(is_wide<C> ? narrow_room_for_wide(chars, 32767) : chars);
      out_units = static_cast<size_t>(told) + 1;
      temp = allocate_text<D>(out_units);
      out = temp.get();
    }
  }
  // The buffer the driver writes the caller's answer into: none when the
  // caller gave none or one without room for a character, so that the driver
  // answers the length of its text.
  D* answer_buffer(const C* caller_out) const { return caller_out != nullptr && told > 0 ? out : nullptr; }
  // Ends the driver's answer in the temporary buffer inside it.
  void terminate() {
    if (temp) terminate_within(temp.get(), out_units);
  }
  // The driver's answer (rc) into the caller's buffer of capacity characters
  // when the kinds differ; length, when given, holds the driver's count and
  // gets a wide caller's characters (see widen_driver_answer). True when a
  // wide caller's buffer could not take a text the driver gave whole.
  bool copy_back(C* caller_out, SQLSMALLINT capacity, SQLRETURN rc, L* length = nullptr) {
    if constexpr (std::is_same_v<C, D>) {
      return false;
    } else if constexpr (is_wide<C>) {
      terminate();
      const char* given = caller_out != nullptr && told > 0 ? reinterpret_cast<const char*>(temp.get()) : nullptr;
      const widened_answer w =
          widen_driver_answer(given, length != nullptr ? SQLINTEGER(*length) : -1, rc, caller_out, capacity);
      if (length != nullptr) *length = static_cast<L>(w.length);
      return w.cut;
    } else {
      if (caller_out == nullptr) return false;
      terminate();
      copy_converted(temp.get(), caller_out, capacity);
      return false;
    }
  }
};

}  // namespace velto
