// Scratch storage for text that crosses between the caller's character kind and
// the driver's: eight conversion slots per statement that hold converted input
// text for one call, and the list of columns a wide application bound on a
// driver without Unicode, which the driver fills as 8-bit text and which are
// widened in place after every successful fetch.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>

#include "dm/handle.h"

struct statement_rec;

// One slot; the slot number is the position of the text argument in its call.
struct conv_var {
  void* buffer;   // owned, null when empty
  int32_t size;   // bytes allocated in buffer
};
inline constexpr int conv_var_slots = 8;

// A column bound as SQL_C_WCHAR on an 8-bit driver. At most one node per column,
// kept in the order the columns were first bound. The buffers are the
// application's; the node describes its first row.
struct wide_binding {
  wide_binding* next;
  SQLUSMALLINT column;
  SQLSMALLINT c_type;
  SQLPOINTER data;
  SQLLEN buffer_length;   // bytes, also the stride of a column-wise array
  SQLLEN* indicator_ptr;  // may be null
};

extern "C" {

// A buffer of at least size bytes in the slot (reused while big enough), or
// null: for size 0, for a slot out of range, or without memory.
void* _veltodm_alloc_var(statement_rec* stmt, int slot, int size);
// The slot's buffer holding text converted whole and terminated, or null
// (null text, no memory, or a character the target kind cannot hold: the text
// is never handed on cut short). len is SQL_NTS or a count of the source's
// units: bytes for 8-bit text, characters for wide text.
SQLWCHAR* _veltodm_conv_var_A2W(statement_rec* stmt, int slot, const char* text, int len);
char* _veltodm_conv_var_W2A(statement_rec* stmt, int slot, const SQLWCHAR* text, int len);
// The same for text of `kind` into the other kind in v's buffer, which an
// empty v gets of its own (the caller then frees it).
void* _veltodm_conv_text(conv_var* v, const void* text, int len, char_kind kind);
void _veltodm_FreeStmtVars(statement_rec* stmt);
void _veltodm_FreeStmtParams(statement_rec* stmt);

// 0, or -1 when no node could be allocated (the list is then unchanged).
int _veltodm_BindColumn(statement_rec* stmt, const wide_binding* values);
int _veltodm_UnBindColumn(statement_rec* stmt, const wide_binding* values);
void _veltodm_RemoveBind(statement_rec* stmt);

// Widens one 8-bit value in place within buffer_length bytes. Returns true when
// the wide text had to be cut to fit (the indicator then keeps the full length).
bool _veltodm_bindConv_A2W(void* data, SQLLEN* indicator_ptr, SQLLEN buffer_length);
// Widens every wide-bound column for the rows the last fetch delivered.
// Returns true when some value was cut.
bool _veltodm_ConvBindData(statement_rec* stmt);

}  // extern "C"
