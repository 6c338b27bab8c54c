// Conversion slots and the widening of wide-bound columns.
//
// Text is converted whole or not at all: statement text cut short can change
// what the statement does, so a text the target kind cannot hold gives null,
// and the caller refuses the call. Sizes are measured, never estimated from a
// count of characters taken as bytes.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "inst/text_conv.h"
#include "params.h"
#include "statement.h"

namespace {

conv_var* slot_of(statement_rec* stmt, int slot) {
  if (slot < 0 || slot >= conv_var_slots) return nullptr;
  stmt->conv_vars_used = 1;
  return &stmt->conv_vars[slot];
}

void release(conv_var* v) {
  free(v->buffer);
  v->buffer = nullptr;
  v->size = 0;
}

// A buffer of at least bytes in v, reusing the old one while it is big enough.
void* reserve(conv_var* v, size_t bytes) {
  if (bytes > INT_MAX) {
    release(v);
    return nullptr;
  }
  if (v->buffer != nullptr && static_cast<size_t>(v->size) >= bytes) return v->buffer;
  release(v);
  v->buffer = malloc(bytes);
  if (v->buffer != nullptr) v->size = static_cast<int32_t>(bytes);
  return v->buffer;
}

}  // namespace

extern "C" void* _veltodm_alloc_var(statement_rec* stmt, int slot, int size) {
  conv_var* v = slot_of(stmt, slot);
  if (v == nullptr) return nullptr;
  if (size <= 0) {
    release(v);
    return nullptr;
  }
  return reserve(v, static_cast<size_t>(size));
}

namespace {

// The slot a text is converted into; null for a slot out of range, and for
// null text, which empties the slot.
conv_var* text_slot(statement_rec* stmt, int slot, const void* text) {
  conv_var* v = slot_of(stmt, slot);
  if (v != nullptr && text == nullptr) {
    release(v);
    return nullptr;
  }
  return v;
}

SQLWCHAR* widen_whole(conv_var* v, const char* text, int len) {
  const size_t bytes = len == SQL_NTS ? strlen(text) : static_cast<size_t>(len < 0 ? 0 : len);
  // Never more characters than bytes, and mbsnrtowcs reads no further than
  // bytes, so a caller's text need not be terminated.
  auto* out = static_cast<SQLWCHAR*>(reserve(v, (bytes + 1) * wchar_size));
  if (out == nullptr) return nullptr;
  const char* src = text;
  mbstate_t st{};
  size_t n = bytes == 0 ? 0 : mbsnrtowcs(out, &src, bytes, bytes, &st);
  if (n == static_cast<size_t>(-1)) {
    release(v);
    return nullptr;
  }
  out[n] = L'\0';
  return out;
}

char* narrow_whole(conv_var* v, const SQLWCHAR* text, int len) {
  const size_t chars = len == SQL_NTS ? wcslen(text) : static_cast<size_t>(len < 0 ? 0 : len);
  const SQLWCHAR* src = text;
  mbstate_t st{};
  const size_t bytes = chars == 0 ? 0 : wcsnrtombs(nullptr, &src, chars, 0, &st);
  if (bytes == static_cast<size_t>(-1)) {
    release(v);
    return nullptr;
  }
  auto* out = static_cast<char*>(reserve(v, bytes + 1));
  if (out == nullptr) return nullptr;
  src = text;
  st = mbstate_t{};
  const size_t n = chars == 0 ? 0 : wcsnrtombs(out, &src, chars, bytes, &st);
  out[n] = '\0';
  return out;
}

}  // namespace

extern "C" void* _veltodm_conv_text(conv_var* v, const void* text, int len, char_kind kind) {
  if (kind == char_kind_wide) return narrow_whole(v, static_cast<const SQLWCHAR*>(text), len);
  return widen_whole(v, static_cast<const char*>(text), len);
}

extern "C" SQLWCHAR* _veltodm_conv_var_A2W(statement_rec* stmt, int slot, const char* text, int len) {
  conv_var* v = text_slot(stmt, slot, text);
  return v != nullptr ? widen_whole(v, text, len) : nullptr;
}

extern "C" char* _veltodm_conv_var_W2A(statement_rec* stmt, int slot, const SQLWCHAR* text, int len) {
  conv_var* v = text_slot(stmt, slot, text);
  return v != nullptr ? narrow_whole(v, text, len) : nullptr;
}

extern "C" void _veltodm_FreeStmtVars(statement_rec* stmt) {
  for (conv_var& v : stmt->conv_vars) release(&v);
  stmt->conv_vars_used = 0;
}

extern "C" void _veltodm_FreeStmtParams(statement_rec* stmt) {
  _veltodm_release_param_saves(stmt);
  free(stmt->param_bindings);
  stmt->param_bindings = nullptr;
  stmt->param_bindings_cap = 0;
}

extern "C" int _veltodm_BindColumn(statement_rec* stmt, const wide_binding* values) {
  auto* node = new (std::nothrow) wide_binding(*values);
  if (node == nullptr) return -1;
  node->next = nullptr;
  wide_binding** link = &stmt->wide_bindings;
  for (; *link != nullptr; link = &(*link)->next) {
    if ((*link)->column == values->column) {
      node->next = (*link)->next;
      **link = *node;  // keeps its place in the list
      delete node;
      return 0;
    }
  }
  *link = node;
  return 0;
}

extern "C" int _veltodm_UnBindColumn(statement_rec* stmt, const wide_binding* values) {
  for (wide_binding** link = &stmt->wide_bindings; *link != nullptr; link = &(*link)->next) {
    if ((*link)->column == values->column) {
      wide_binding* gone = *link;
      *link = gone->next;
      delete gone;
      break;
    }
  }
  return 0;
}

extern "C" void _veltodm_RemoveBind(statement_rec* stmt) {
  while (wide_binding* node = stmt->wide_bindings) {
    stmt->wide_bindings = node->next;
    delete node;
  }
}

namespace {

// The length of the terminated ASCII text at data (bytes 1 to 127) within
// limit bytes: limit when no terminator comes first, SIZE_MAX when another
// byte does. Eight bytes at a time while eight are left.
size_t ascii_length(const unsigned char* data, size_t limit) {
  constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  size_t i = 0;
  for (uint64_t w; i + sizeof w <= limit; i += sizeof w) {
    memcpy(&w, data + i, sizeof w);
    const uint64_t zero = (w - ones) & ~w & highs;  // its lowest bit marks the first zero byte
    const uint64_t high = w & highs;
    if (zero != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctzll(zero)) / 8;
      return (high & ((uint64_t{1} << (8 * at)) - 1)) == 0 ? i + at : SIZE_MAX;
    }
    if (high != 0) return SIZE_MAX;
  }
  while (i < limit && static_cast<unsigned>(data[i] - 1) < 0x7F) ++i;
  return i == limit || data[i] == '\0' ? i : SIZE_MAX;
}

// Widens n bytes of ASCII at the start of a buffer of limit bytes in place,
// with a terminator after them. Byte i becomes the character at four times
// its place, so from the last byte back none is overwritten before it is
// read; eight at a time, each eight read before any of them is written, the
// last eight reaching past the text while the buffer has room for them.
void widen_ascii(void* buffer, size_t n, size_t limit) {
  auto* bytes = static_cast<const unsigned char*>(buffer);
  auto* wide = static_cast<SQLWCHAR*>(buffer);
  size_t i = (n + 7) & ~size_t{7};
  if (i * wchar_size > limit) {
    for (i = n; i % 8 != 0; --i) wide[i - 1] = bytes[i - 1];
  }
  while (i > 0) {
    i -= 8;
    unsigned char eight[8];
    memcpy(eight, bytes + i, sizeof eight);
    for (size_t k = 0; k < 8; ++k) wide[i + k] = eight[k];
  }
  wide[n] = L'\0';
}

// Widens one 8-bit value in place within buffer_length bytes, as
// _veltodm_bindConv_A2W says; `ascii_copies` tells that the locale widens
// ASCII as a copy (asked once for a whole fetch: this runs for every value).
inline bool widen_value(void* data, SQLLEN* indicator_ptr, SQLLEN buffer_length, bool ascii_copies) {
  if (indicator_ptr != nullptr && *indicator_ptr == SQL_NULL_DATA) return false;
  if (data == nullptr || buffer_length < static_cast<SQLLEN>(wchar_size)) return false;
  const size_t limit = static_cast<size_t>(buffer_length);
  auto* bytes = static_cast<unsigned char*>(data);
  auto* wide = static_cast<SQLWCHAR*>(data);
  const size_t room = limit / wchar_size - 1;
  const size_t ascii = ascii_copies ? ascii_length(bytes, limit) : SIZE_MAX;
  // A value without a terminator inside its buffer was not written by the
  // driver (a row beyond the rowset); scanning on would read past the buffer.
  const size_t narrow = ascii != SIZE_MAX ? ascii : strnlen(static_cast<const char*>(data), limit);
  if (narrow == limit) return false;
  size_t wide_len;
  bool cut = false;
  if (ascii != SIZE_MAX) {
    wide_len = narrow;
    cut = narrow > room;
    widen_ascii(data, cut ? room : narrow, limit);
  } else if (narrow <= room) {
    // Never more characters than bytes: the value fits whole, converted in
    // place without a copy on the heap.
    const SQLLEN widened = dm_widen_in_place(data, narrow, room + 1);
    if (widened < 0) return false;
    wide_len = static_cast<size_t>(widened);
  } else {
    // It may have to be cut: its whole wide length is wanted for the indicator.
    SQLWCHAR* whole = dm_SQL_A2W(static_cast<const SQLCHAR*>(data), static_cast<SQLLEN>(narrow));
    if (whole == nullptr) return false;
    wide_len = wcslen(whole);
    cut = wide_len > room;
    const size_t kept = cut ? room : wide_len;
    memcpy(data, whole, kept * wchar_size);
    wide[kept] = L'\0';
    free(whole);
  }
  if (indicator_ptr != nullptr && *indicator_ptr >= 0) {
    // A value the driver delivered whole is measured; one it cut is known only
    // by its narrow length, of which four bytes a character is the bound.
    const bool whole = static_cast<size_t>(*indicator_ptr) <= narrow;
    *indicator_ptr = whole ? static_cast<SQLLEN>(wide_len * wchar_size) : *indicator_ptr * static_cast<SQLLEN>(wchar_size);
  }
  return cut;
}

}  // namespace

extern "C" bool _veltodm_bindConv_A2W(void* data, SQLLEN* indicator_ptr, SQLLEN buffer_length) {
  return widen_value(data, indicator_ptr, buffer_length, dm_ascii_one_to_one());
}

extern "C" bool _veltodm_ConvBindData(statement_rec* stmt) {
  const SQLLEN offset = stmt->row_bind_offset_ptr != nullptr ? *stmt->row_bind_offset_ptr : 0;
  const uint64_t rows = stmt->fetched_rows >= 0 ? static_cast<uint64_t>(stmt->fetched_rows) : stmt->rowset_size;
  const bool ascii_copies = dm_ascii_one_to_one();
  bool cut = false;
  for (const wide_binding* b = stmt->wide_bindings; b != nullptr; b = b->next) {
    const size_t value_stride = stmt->bind_type != 0 ? stmt->bind_type : static_cast<size_t>(b->buffer_length);
    const size_t indicator_stride = stmt->bind_type != 0 ? stmt->bind_type : sizeof(SQLLEN);
    for (uint64_t i = 0; i < rows; ++i) {
      if (stmt->fetched_status != nullptr && stmt->fetched_status[i] == SQL_ROW_NOROW) continue;
      char* value = static_cast<char*>(b->data) + offset + i * value_stride;
      SQLLEN* indicator = b->indicator_ptr == nullptr
                              ? nullptr
                              : reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(b->indicator_ptr) + offset +
                                                          i * indicator_stride);
      cut |= widen_value(value, indicator, b->buffer_length, ascii_copies);
    }
  }
  return cut;
}

SQLPOINTER _veltodm_stmt_text_in(statement_rec* s, int slot, SQLPOINTER text, SQLINTEGER* len, char_kind kind) {
  if (!stmt_kinds_differ(s, kind)) return text;
  errno = 0;
  SQLPOINTER converted = kind == char_kind_wide
                             ? static_cast<SQLPOINTER>(_veltodm_conv_var_W2A(s, slot, static_cast<SQLWCHAR*>(text), *len))
                             : static_cast<SQLPOINTER>(_veltodm_conv_var_A2W(s, slot, static_cast<char*>(text), *len));
  if (converted == nullptr) {
    dm_push_diag(&s->head, errno == EILSEQ ? ss_S1000 : ss_HY001);
    return nullptr;
  }
  *len = SQL_NTS;
  return converted;
}
