// Text between a caller and a driver of the other character kind: the
// caller's text converted whole for the driver, and the driver's answer,
// written into a buffer of the driver's kind, copied back within the
// caller's buffer. C and D are SQLCHAR or SQLWCHAR: the caller's kind and the
// driver's.
#pragma once

#include <sql.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include "handle.h"
#include "inst/text_conv.h"

namespace velto {

struct free_deleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using owned = std::unique_ptr<T, free_deleter>;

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
// so that its answer always ends inside.
template <class C, class D, class L>
struct driver_text {
  const D* in = nullptr;
  L in_len = SQL_NTS;
  D* out = nullptr;  // null when the caller gave none and the kinds agree
  size_t out_units = 0;
  owned<D> converted, temp;

  // Throws std::bad_alloc without memory.
  void prepare(const C* text, L length, C* caller_out, size_t capacity) {
    if constexpr (std::is_same_v<C, D>) {
      in = text;
      in_len = length;
      out = caller_out;
      out_units = capacity;
    } else {
      if (text != nullptr) {
        converted.reset(in_driver_kind<D>(text, length));
        if (!converted) throw std::bad_alloc();
      }
      in = converted.get();
      out_units = capacity + 1;
      temp = allocate_text<D>(out_units);
      out = temp.get();
    }
  }
  // Ends the driver's answer in the temporary buffer inside it.
  void terminate() {
    if (temp) terminate_within(temp.get(), out_units);
  }
  // The driver's answer into the caller's buffer of capacity characters when
  // the kinds differ.
  void copy_back(C* caller_out, SQLSMALLINT capacity) {
    if constexpr (!std::is_same_v<C, D>) {
      if (caller_out == nullptr) return;
      terminate();
      copy_converted(temp.get(), caller_out, capacity);
    }
  }
};

}  // namespace velto
