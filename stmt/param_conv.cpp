// Wide text parameters around an execution on a driver without Unicode: each
// wide input value is saved, then narrowed in place, so that the driver reads
// 8-bit text where it was bound; when the execution ends every input value is
// put back exactly as the application left it, and the output values the
// driver wrote as 8-bit text are widened in place. Narrowing again at every
// execution lets an application bind once and execute with new values.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "conv_buffers.h"
#include "params.h"
#include "statement.h"

// One value narrowed for an execution: where it is and what it held.
struct param_saved_value {
  uint16_t index;      // into param_bindings
  SQLULEN row;
  void* value;
  SQLLEN* indicator;   // may be null
  SQLLEN indicator_was;
  size_t at;           // its bytes wait at param_saves::bytes + at
  size_t length;
};

// The values an execution narrowed, kept from the narrowing to the end of the
// execution; the storage stays with the statement for its next execution.
struct param_saves {
  param_saved_value* values;
  size_t count;
  size_t values_cap;
  char* bytes;
  size_t used;
  size_t bytes_cap;
};

namespace {

// A length that means the value is not in the buffer now: NULL, sent at
// execution, a default or an ignored column. SQL_NTS is a length.
bool no_value_in_buffer(SQLLEN length) { return length < 0 && length != SQL_NTS; }

// The bytes the wide value at `value` takes: length bytes, or for SQL_NTS its
// characters with the terminator; `room`, when above 0, bounds both the scan
// and the result. *chars receives its characters.
size_t wide_extent(const SQLWCHAR* value, SQLLEN length, SQLLEN room, size_t* chars) {
  const size_t limit = room > 0 ? static_cast<size_t>(room) / wchar_size : SIZE_MAX;
  if (length == SQL_NTS) {
    *chars = room > 0 ? wcsnlen(value, limit) : wcslen(value);
    return (*chars < limit ? *chars + 1 : *chars) * wchar_size;
  }
  *chars = std::min(static_cast<size_t>(length) / wchar_size, limit);
  return *chars * wchar_size;
}

// Where row `row` of the binding's value and indicator are: the rows of a
// column-wise array lie an element apart, of a row-wise one a row apart, both
// moved by the bind offset. False when the rows cannot be told apart.
bool row_addresses(const statement_rec* stmt, const param_binding* b, SQLULEN row, char** value, SQLLEN** indicator) {
  const SQLLEN offset = stmt->param_bind_offset_ptr != nullptr ? *stmt->param_bind_offset_ptr : 0;
  const SQLULEN stride = stmt->param_bind_type != 0 ? stmt->param_bind_type : static_cast<SQLULEN>(GetElementSize(b));
  if (row > 0 && stride == 0) return false;
  const SQLULEN indicator_stride = stmt->param_bind_type != 0 ? stmt->param_bind_type : sizeof(SQLLEN);
  *value = b->data == nullptr ? nullptr : static_cast<char*>(b->data) + offset + row * stride;
  *indicator = b->indicator_ptr == nullptr
                   ? nullptr
                   : reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(b->indicator_ptr) + offset +
                                               row * indicator_stride);
  return true;
}

bool grow(void** buffer, size_t* cap, size_t needed, size_t unit) {
  if (needed <= *cap) return true;
  size_t want = *cap < 16 ? 16 : *cap;
  while (want < needed) want *= 2;
  void* grown = realloc(*buffer, want * unit);
  if (grown == nullptr) return false;
  *buffer = grown;
  *cap = want;
  return true;
}

param_saves* saves_of(statement_rec* stmt) {
  if (stmt->param_saved == nullptr) stmt->param_saved = static_cast<param_saves*>(calloc(1, sizeof(param_saves)));
  return stmt->param_saved;
}

// Keeps `length` bytes of the value and its indicator for their restore.
bool save_value(statement_rec* stmt, uint16_t index, SQLULEN row, void* value, SQLLEN* indicator, size_t length) {
  param_saves* s = saves_of(stmt);
  if (s == nullptr) return false;
  void* values = s->values;
  void* bytes = s->bytes;
  const bool room = grow(&values, &s->values_cap, s->count + 1, sizeof(param_saved_value));
  s->values = static_cast<param_saved_value*>(values);
  if (!room || !grow(&bytes, &s->bytes_cap, s->used + length, 1)) return false;
  s->bytes = static_cast<char*>(bytes);
  memcpy(s->bytes + s->used, value, length);
  s->values[s->count++] = {index, row, value, indicator, indicator != nullptr ? *indicator : 0, s->used, length};
  s->used += length;
  return true;
}

const param_saved_value* saved_row(const statement_rec* stmt, const param_binding* b, SQLULEN row) {
  const param_saves* s = stmt->param_saved;
  if (s == nullptr) return nullptr;
  for (size_t i = 0; i < s->count; ++i)
    if (&stmt->param_bindings[s->values[i].index] == b && s->values[i].row == row) return &s->values[i];
  return nullptr;
}

// Puts the saved values back; with `outputs_written`, not those of
// input-output parameters, which now hold what the driver returned.
void put_back(statement_rec* stmt, bool outputs_written) {
  param_saves* s = stmt->param_saved;
  if (s == nullptr) return;
  for (size_t i = 0; i < s->count; ++i) {
    const param_saved_value& v = s->values[i];
    if (outputs_written && stmt->param_bindings[v.index].param_type == SQL_PARAM_INPUT_OUTPUT) continue;
    memcpy(v.value, s->bytes + v.at, v.length);
    if (v.indicator != nullptr) *v.indicator = v.indicator_was;
  }
  s->count = 0;
  s->used = 0;
}

bool wide_on_narrow(const statement_rec* stmt, const param_binding* b) {
  return b->number != 0 && b->c_type == SQL_C_WCHAR && !stmt_unicode_driver(stmt);
}

SQLULEN param_rows(const statement_rec* stmt) { return stmt->paramset_size != 0 ? stmt->paramset_size : 1; }

}  // namespace

extern "C" SQLLEN GetElementSize(const param_binding* binding) {
  if (binding->buffer_length > 0) return binding->buffer_length;
  const SQLULEN chars = binding->column_size;
  const SQLULEN unit = binding->c_type == SQL_C_WCHAR ? wchar_size : 1;
  if (chars == 0 || chars > static_cast<SQLULEN>(LLONG_MAX) / unit) return 0;
  return static_cast<SQLLEN>(chars * unit);
}

extern "C" int _Conv_W2A(void* value, SQLLEN* indicator, SQLLEN room) {
  const SQLLEN length = indicator != nullptr ? *indicator : SQL_NTS;
  if (no_value_in_buffer(length)) return ss_00000;
  size_t chars = 0;
  const size_t extent = wide_extent(static_cast<const SQLWCHAR*>(value), length, room, &chars);
  // Character k is read before its own bytes are written, and the 8-bit text
  // written so far must stay short of the next character still to be read.
  char* out = static_cast<char*>(value);
  mbstate_t st{};
  char mb[MB_LEN_MAX];
  size_t at = 0;
  for (size_t k = 0; k < chars; ++k) {
    SQLWCHAR c;
    memcpy(&c, out + k * wchar_size, sizeof c);
    const size_t n = wcrtomb(mb, c, &st);
    if (n == static_cast<size_t>(-1)) return ss_S1000;
    const size_t bound = k + 1 < chars ? (k + 1) * wchar_size : extent;
    if (at + n > bound) return ss_22001;
    memcpy(out + at, mb, n);
    at += n;
  }
  // The shift back to the initial state, and a terminator where there is room.
  const size_t end = wcrtomb(mb, L'\0', &st);
  if (at + end - 1 > extent || (length == SQL_NTS && at + end > extent)) return ss_22001;
  memcpy(out + at, mb, at + end <= extent ? end : end - 1);
  at += end - 1;
  if (indicator != nullptr && length != SQL_NTS) *indicator = static_cast<SQLLEN>(at);
  return ss_00000;
}

extern "C" int _Conv_A2W(void* value, SQLLEN* indicator, SQLLEN element_size) {
  return _veltodm_bindConv_A2W(value, indicator, element_size) ? 1 : 0;
}

extern "C" int _ConvParam(statement_rec* stmt, param_binding* binding, SQLULEN row, int direction) {
  if (binding->c_type != SQL_C_WCHAR) return 0;
  char* value = nullptr;
  SQLLEN* indicator = nullptr;
  if (!row_addresses(stmt, binding, row, &value, &indicator) || value == nullptr) return 0;
  if (direction == param_widen) {
    // Without a buffer length, an input-output value has the room its input
    // took; nothing else says how far the driver may have written.
    SQLLEN room = binding->buffer_length;
    if (room <= 0) {
      const param_saved_value* saved = saved_row(stmt, binding, row);
      room = saved != nullptr ? static_cast<SQLLEN>(saved->length) : 0;
    }
    return room > 0 ? _Conv_A2W(value, indicator, room) : 0;
  }
  if (direction != param_narrow) return 0;
  const SQLLEN length = indicator != nullptr ? *indicator : SQL_NTS;
  if (no_value_in_buffer(length)) return 0;
  size_t chars = 0;
  const size_t extent = wide_extent(reinterpret_cast<const SQLWCHAR*>(value), length, binding->buffer_length, &chars);
  const auto index = static_cast<uint16_t>(binding - stmt->param_bindings);
  if (!save_value(stmt, index, row, value, indicator, extent)) {
    dm_push_diag(&stmt->head, ss_HY001);
    return -1;
  }
  const int refused = _Conv_W2A(value, indicator, binding->buffer_length);
  if (refused != ss_00000) {
    dm_push_diag(&stmt->head, static_cast<sqlstate_id>(refused));
    return -1;
  }
  return 0;
}

extern "C" int _SQLExecute_ConvParams(statement_rec* stmt, int direction) {
  if (stmt_unicode_driver(stmt) || stmt->param_bindings == nullptr) return 0;
  const SQLULEN rows = param_rows(stmt);
  const size_t count = stmt->param_bindings_cap;
  if (direction == param_narrow) {
    put_back(stmt, false);  // values an execution that never ended left narrowed
    for (size_t i = 0; i < count; ++i) {
      param_binding* b = &stmt->param_bindings[i];
      if (!wide_on_narrow(stmt, b) || b->param_type == SQL_PARAM_OUTPUT) continue;
      b->conv_c_type = SQL_C_CHAR;
      for (SQLULEN row = 0; row < rows; ++row) {
        if (_ConvParam(stmt, b, row, param_narrow) != 0) {
          _SQLExecute_ConvParams(stmt, param_restore);
          return -1;
        }
      }
    }
    return 0;
  }
  int cut = 0;
  for (size_t i = 0; i < count; ++i) {
    param_binding* b = &stmt->param_bindings[i];
    if (!wide_on_narrow(stmt, b)) continue;
    if (direction == param_widen && b->param_type != SQL_PARAM_INPUT)
      for (SQLULEN row = 0; row < rows; ++row) cut |= _ConvParam(stmt, b, row, param_widen);
    b->conv_c_type = SQL_C_WCHAR;
  }
  put_back(stmt, direction == param_widen);
  return cut;
}

extern "C" SQLRETURN _veltodm_params_after_execution(statement_rec* stmt, SQLRETURN rc) {
  if (rc == SQL_STILL_EXECUTING || rc == SQL_NEED_DATA) return rc;
  if (!rc_succeeded(rc)) {
    _SQLExecute_ConvParams(stmt, param_restore);
    return rc;
  }
  if (_SQLExecute_ConvParams(stmt, param_widen) != 0) {
    dm_push_diag(&stmt->head, ss_01004);
    rc = SQL_SUCCESS_WITH_INFO;
  }
  return rc;
}

namespace {

// Whether token is the address of one of the rows of an array whose first
// row is at base, rows `stride` bytes apart.
bool in_rows(SQLPOINTER token, const void* base, SQLLEN offset, SQLULEN rows, SQLULEN stride) {
  if (base == nullptr || stride == 0) return false;
  const uintptr_t first = reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(offset);
  const uintptr_t t = reinterpret_cast<uintptr_t>(token);
  return t >= first && t < first + rows * stride && (t - first) % stride == 0;
}

}  // namespace

extern "C" bool _veltodm_put_data_narrows(statement_rec* stmt, SQLPOINTER token) {
  if (stmt_unicode_driver(stmt)) return false;
  if (stmt->need_data_fn == dmf_SQLSetPos) {
    // A row of the rowset, fetched by either rowset size.
    const SQLLEN offset = stmt->row_bind_offset_ptr != nullptr ? *stmt->row_bind_offset_ptr : 0;
    const SQLULEN rows = std::max(stmt->row_array_size, stmt->rowset_size);
    for (const wide_binding* w = stmt->wide_bindings; w != nullptr; w = w->next) {
      const SQLULEN stride = stmt->bind_type != 0 ? stmt->bind_type : static_cast<SQLULEN>(w->buffer_length);
      if (token == w->data || in_rows(token, w->data, offset, rows, stride)) return true;
    }
    return false;
  }
  // The token is the value pointer the application bound, whatever it is: a
  // parameter whose pointer it is exactly decides; for arrays, the driver may
  // name the row's own address.
  for (size_t i = 0; i < stmt->param_bindings_cap; ++i) {
    const param_binding* b = &stmt->param_bindings[i];
    if (b->number != 0 && b->data == token) return b->c_type == SQL_C_WCHAR;
  }
  const SQLLEN offset = stmt->param_bind_offset_ptr != nullptr ? *stmt->param_bind_offset_ptr : 0;
  for (size_t i = 0; i < stmt->param_bindings_cap; ++i) {
    const param_binding* b = &stmt->param_bindings[i];
    if (!wide_on_narrow(stmt, b)) continue;
    const SQLULEN stride = stmt->param_bind_type != 0 ? stmt->param_bind_type : static_cast<SQLULEN>(GetElementSize(b));
    if (in_rows(token, b->data, offset, param_rows(stmt), stride)) return true;
  }
  return false;
}

extern "C" void _veltodm_release_param_saves(statement_rec* stmt) {
  param_saves* s = stmt->param_saved;
  if (s == nullptr) return;
  free(s->values);
  free(s->bytes);
  free(s);
  stmt->param_saved = nullptr;
}
