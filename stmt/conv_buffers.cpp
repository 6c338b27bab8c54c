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

extern "C" SQLWCHAR* _veltodm_conv_var_A2W(statement_rec* stmt, int slot, const char* text, int len) {
  conv_var* v = slot_of(stmt, slot);
  if (v == nullptr) return nullptr;
  if (text == nullptr) {
    release(v);
    return nullptr;
  }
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

extern "C" char* _veltodm_conv_var_W2A(statement_rec* stmt, int slot, const SQLWCHAR* text, int len) {
  conv_var* v = slot_of(stmt, slot);
  if (v == nullptr) return nullptr;
  if (text == nullptr) {
    release(v);
    return nullptr;
  }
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

extern "C" bool _veltodm_bindConv_A2W(void* data, SQLLEN* indicator_ptr, SQLLEN buffer_length) {
  if (indicator_ptr != nullptr && *indicator_ptr == SQL_NULL_DATA) return false;
  if (data == nullptr || buffer_length < static_cast<SQLLEN>(wchar_size)) return false;
  // A value without a terminator inside its buffer was not written by the
  // driver (a row beyond the rowset); scanning on would read past the buffer.
  const size_t narrow = strnlen(static_cast<const char*>(data), static_cast<size_t>(buffer_length));
  if (narrow == static_cast<size_t>(buffer_length)) return false;
  SQLWCHAR* wide = dm_SQL_A2W(static_cast<const SQLCHAR*>(data), static_cast<SQLLEN>(narrow));
  if (wide == nullptr) return false;
  const size_t wide_len = wcslen(wide);
  const size_t room = static_cast<size_t>(buffer_length) / wchar_size - 1;
  const bool cut = wide_len > room;
  const size_t kept = cut ? room : wide_len;
  memcpy(data, wide, kept * wchar_size);
  static_cast<SQLWCHAR*>(data)[kept] = L'\0';
  free(wide);
  if (indicator_ptr != nullptr && *indicator_ptr >= 0) {
    // A value the driver delivered whole is measured; one it cut is known only
    // by its narrow length, of which four bytes a character is the bound.
    const bool whole = static_cast<size_t>(*indicator_ptr) <= narrow;
    *indicator_ptr = whole ? static_cast<SQLLEN>(wide_len * wchar_size) : *indicator_ptr * static_cast<SQLLEN>(wchar_size);
  }
  return cut;
}

extern "C" bool _veltodm_ConvBindData(statement_rec* stmt) {
  const SQLLEN offset = stmt->row_bind_offset_ptr != nullptr ? *stmt->row_bind_offset_ptr : 0;
  const uint64_t rows = stmt->fetched_rows >= 0 ? static_cast<uint64_t>(stmt->fetched_rows) : stmt->rowset_size;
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
      cut |= _veltodm_bindConv_A2W(value, indicator, b->buffer_length);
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
