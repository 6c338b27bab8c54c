// The descriptor functions. The manager keeps no descriptor fields of its
// own: each call goes to the driver with the descriptor's driver handle, text
// fields converted between the caller's kind and the driver's on the way. What
// the manager copies of a statement's descriptors for its own work (the array
// geometry, the wide-bound columns) follows a change made through them.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "dm/frame.h"
#include "dm/owned.h"
#include "dm/text_across.h"
#include "statement.h"

namespace {

using GetDescFieldFn = SQLRETURN(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
using SetDescFieldFn = SQLRETURN(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER);
using GetDescRecFn = SQLRETURN(SQLHDESC, SQLSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*,
                               SQLSMALLINT*, SQLLEN*, SQLSMALLINT*, SQLSMALLINT*, SQLSMALLINT*);
using SetDescRecFn = SQLRETURN(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLLEN, SQLSMALLINT, SQLSMALLINT,
                               SQLPOINTER, SQLLEN*, SQLLEN*);
using CopyDescFn = SQLRETURN(SQLHDESC, SQLHDESC);

using owned_buffer = velto::owned<void>;

// The fields whose values are text.
bool text_field(SQLSMALLINT field) {
  switch (field) {
    case SQL_DESC_TYPE_NAME: case SQL_DESC_TABLE_NAME: case SQL_DESC_SCHEMA_NAME: case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_LABEL: case SQL_DESC_BASE_COLUMN_NAME: case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_LITERAL_PREFIX: case SQL_DESC_LITERAL_SUFFIX: case SQL_DESC_LOCAL_TYPE_NAME: case SQL_DESC_NAME:
      return true;
    default:
      return false;
  }
}

bool kinds_differ(const descriptor_rec* d, char_kind kind) { return driver_char_kind(d->conn->driver_env) != kind; }

SQLRETURN refuse(descriptor_rec* d, sqlstate_id code) {
  dm_push_diag(&d->head, code);
  return SQL_ERROR;
}

// A zero-filled buffer for text the driver writes in its kind: room for
// `driver_bytes` and a terminator of either kind.
owned_buffer scratch_for(SQLLEN driver_bytes) {
  return owned_buffer(calloc(static_cast<size_t>(driver_bytes) + wchar_size, 1));
}

// The largest byte count a wide text of whole characters can be told in 32 bits.
constexpr SQLLEN max_wide_bytes = INT32_MAX / static_cast<SQLLEN>(wchar_size) * static_cast<SQLLEN>(wchar_size);

// Text the driver wrote into `from` (null when it was given no buffer),
// answering rc, copied to a caller of the other kind. `capacity` counts the
// caller's characters (bytes for 8-bit text), `driver_count` the driver's
// units (bytes of 8-bit text, wide characters), `room` those it was given.
// The length answered counts the caller's characters: the converted text's
// own when the driver gave it whole, else a bound from the driver's count, so
// that the caller can size a retry; `cut` when the caller's buffer could not
// take what the driver gave whole.
copied_text copy_to_caller(const void* from, SQLLEN room, SQLLEN driver_count, SQLRETURN rc, void* to,
                           SQLLEN capacity, char_kind kind) {
  if (kind == char_kind_wide) {
    const widened_answer w = widen_driver_answer(static_cast<const char*>(from), static_cast<SQLINTEGER>(driver_count),
                                                 rc, static_cast<SQLWCHAR*>(to),
                                                 static_cast<SQLINTEGER>(std::min<SQLLEN>(capacity, SHRT_MAX)));
    return {w.cut, w.length};
  }
  // Without the text itself only the driver's count of it is known.
  const bool driver_cut = from == nullptr || driver_count + 1 > room;
  copied_text out = copy_driver_text(from, driver_cut, static_cast<SQLINTEGER>(driver_count), to,
                                     static_cast<SQLINTEGER>(std::min<SQLLEN>(capacity, SHRT_MAX)), kind);
  // A buffer without room for a character is cut by any text at all.
  out.cut = to != nullptr && (from == nullptr ? driver_count > 0 : out.cut && !driver_cut);
  return out;
}

// Text for the driver in its kind, converted whole, or null with errno set
// (EILSEQ: a character the driver's kind cannot hold; else no memory).
// `length` counts the caller's characters, or is SQL_NTS.
owned_buffer convert_for_driver(const void* text, SQLLEN length, char_kind kind) {
  errno = 0;
  conv_var converted{};  // empty: the text gets a buffer of its own
  return owned_buffer(_veltodm_conv_text(&converted, text, static_cast<int>(length), kind));
}

// A success whose text the manager had to cut for the caller is a warning.
SQLRETURN cut_warns(descriptor_rec* d, SQLRETURN rc, bool cut) {
  if (!cut || rc != SQL_SUCCESS) return rc;
  dm_push_diag(&d->head, ss_01004);
  return SQL_SUCCESS_WITH_INFO;
}

// The statements that use a descriptor as one of their four, with its slot.
template <class F>
void for_each_user(descriptor_rec* d, F f) {
  if (statement_rec* owner = d->owner_stmt) {
    for (int slot = 0; slot < desc_slots; ++slot)
      if (owner->implicit_desc[slot] == d && owner->explicit_desc[slot] == nullptr) f(owner, slot);
    return;
  }
  for (statement_rec* s = d->conn->statements; s != nullptr; s = s->next)
    for (int slot = 0; slot < desc_slots; ++slot)
      if (s->explicit_desc[slot] == d) f(s, slot);
}

// What a successful change of one field (record 0: the header) means for a
// statement's copies. Geometry goes where the matching statement attribute
// would put it; a column changed through the ARD is no longer the wide
// binding the manager recorded. A statement in a call of its own meanwhile
// is told to drop its wide bindings when it next fetches.
void follow_field(statement_rec* s, int slot, SQLSMALLINT record, SQLSMALLINT field, SQLULEN value) {
  if (dm_busy(s) != 0) {
    if (slot == desc_ard) __atomic_store_n(&s->ard_changed, uint16_t{1}, __ATOMIC_RELEASE);
    return;
  }
  if (slot == desc_ard && record > 0) {
    const wide_binding column{nullptr, static_cast<SQLUSMALLINT>(record), 0, nullptr, 0, nullptr};
    _veltodm_UnBindColumn(s, &column);
    return;
  }
  auto* pointer = reinterpret_cast<SQLLEN*>(value);
  const auto number = static_cast<uint32_t>(value);
  const bool fits = value <= UINT32_MAX;
  switch (slot) {
    case desc_ard:
      if (field == SQL_DESC_ARRAY_SIZE && fits) s->row_array_size = number;
      if (field == SQL_DESC_BIND_TYPE) s->bind_type = number;
      if (field == SQL_DESC_BIND_OFFSET_PTR) s->row_bind_offset_ptr = pointer;
      if (field == SQL_DESC_COUNT) {
        // Columns beyond the count are unbound.
        for (wide_binding* b = s->wide_bindings; b != nullptr;) {
          wide_binding* next = b->next;
          if (b->column > value) _veltodm_UnBindColumn(s, b);
          b = next;
        }
      }
      break;
    case desc_apd:
      if (field == SQL_DESC_ARRAY_SIZE && fits) s->paramset_size = number;
      if (field == SQL_DESC_BIND_TYPE) s->param_bind_type = number;
      if (field == SQL_DESC_BIND_OFFSET_PTR) s->param_bind_offset_ptr = pointer;
      break;
    case desc_ird:
      if (field == SQL_DESC_ROWS_PROCESSED_PTR) s->rows_fetched_ptr = reinterpret_cast<SQLULEN*>(value);
      if (field == SQL_DESC_ARRAY_STATUS_PTR) _veltodm_stmt_use_row_status(s, reinterpret_cast<SQLPOINTER>(value));
      break;
    case desc_ipd:
      if (field == SQL_DESC_ROWS_PROCESSED_PTR) s->params_processed_ptr = pointer;
      break;
  }
}

void descriptor_changed(descriptor_rec* d, SQLSMALLINT record, SQLSMALLINT field, SQLULEN value) {
  global_lock_guard lock;
  for_each_user(d, [&](statement_rec* s, int slot) { follow_field(s, slot, record, field, value); });
}

// After a copy into a descriptor the statements use, its whole content is new:
// the wide bindings go and the geometry is read back from the driver.
void descriptor_replaced(descriptor_rec* target) {
  bool used = false;
  {
    global_lock_guard lock;
    for_each_user(target, [&](statement_rec*, int) { used = true; });
  }
  if (!used) return;
  driver_entry get = driver_entry_for(target->conn, dmf_SQLGetDescField);
  struct header_field {
    SQLSMALLINT field;
    SQLULEN value;
    bool known;
  } fields[] = {{SQL_DESC_ARRAY_SIZE, 0, false}, {SQL_DESC_BIND_TYPE, 0, false}, {SQL_DESC_BIND_OFFSET_PTR, 0, false}};
  SQLSMALLINT unkept = 0;  // the source's call owns the result; these answers are for the manager
  for (header_field& h : fields) {
    if (get) {
      h.known = driver_invoke<GetDescFieldFn>(target->conn->driver_env, &unkept, get, target->driver_hdesc,
                                              SQLSMALLINT{0}, h.field, SQLPOINTER(&h.value), SQLINTEGER{0},
                                              static_cast<SQLINTEGER*>(nullptr)) == SQL_SUCCESS;
    }
  }
  global_lock_guard lock;
  for_each_user(target, [&](statement_rec* s, int slot) {
    if (slot == desc_ard && dm_busy(s) == 0) _veltodm_RemoveBind(s);
    if (slot == desc_ard && dm_busy(s) != 0) __atomic_store_n(&s->ard_changed, uint16_t{1}, __ATOMIC_RELEASE);
    for (const header_field& h : fields)
      if (h.known) follow_field(s, slot, 0, h.field, h.value);
  });
}

}  // namespace

extern "C" SQLRETURN SQLGetDescField_Internal(descriptor_rec* desc, SQLSMALLINT record, SQLSMALLINT field,
                                             SQLPOINTER value, SQLINTEGER buffer_length, SQLINTEGER* string_length,
                                             char_kind kind) {
  driver_entry e = driver_entry_for(desc->conn, dmf_SQLGetDescField);
  if (!e) return refuse(desc, ss_IM001);
  driver_env_rec* drv = desc->conn->driver_env;
  if (!kinds_differ(desc, kind) || !text_field(field)) {
    return driver_invoke<GetDescFieldFn>(drv, &desc->head.last_rc, e, desc->driver_hdesc, record, field, value,
                                         buffer_length, string_length);
  }
  if (buffer_length < 0) return refuse(desc, ss_S1090);
  // The driver's text in its own kind: the bytes of every character a wide
  // caller's buffer holds for an 8-bit driver, four times as many bytes as
  // an 8-bit caller's for a Unicode one.
  const SQLLEN capacity = kind == char_kind_wide ? buffer_length / static_cast<SQLLEN>(wchar_size) : buffer_length;
  const SQLLEN driver_length =
      kind == char_kind_wide ? narrow_room_for_wide(static_cast<SQLINTEGER>(std::min<SQLLEN>(capacity, SHRT_MAX)), SHRT_MAX)
                             : std::min(SQLLEN{buffer_length} * SQLLEN(wchar_size), max_wide_bytes);
  // A caller asking the length alone gets the driver asked the same: handed a
  // buffer, it would warn of a cut no one made, or count nothing.
  owned_buffer scratch;
  if (value != nullptr && driver_length > 0) {
    scratch = scratch_for(driver_length);
    if (!scratch) return refuse(desc, ss_HY001);
  }
  SQLINTEGER driver_said = 0;
  SQLRETURN rc = driver_invoke<GetDescFieldFn>(drv, &desc->head.last_rc, e, desc->driver_hdesc, record, field,
                                               scratch.get(), static_cast<SQLINTEGER>(driver_length), &driver_said);
  if (!rc_succeeded(rc)) return rc;
  const SQLLEN driver_unit = kind == char_kind_wide ? 1 : static_cast<SQLLEN>(wchar_size);
  const copied_text out =
      copy_to_caller(scratch.get(), driver_length / driver_unit, driver_said / driver_unit, rc, value, capacity, kind);
  if (string_length != nullptr) {
    const SQLLEN bytes = kind == char_kind_wide ? out.length * static_cast<SQLLEN>(wchar_size) : out.length;
    *string_length = static_cast<SQLINTEGER>(std::min<SQLLEN>(bytes, max_wide_bytes));
  }
  return cut_warns(desc, rc, out.cut);
}

extern "C" SQLRETURN SQLSetDescField_Internal(descriptor_rec* desc, SQLSMALLINT record, SQLSMALLINT field,
                                             SQLPOINTER value, SQLINTEGER buffer_length, char_kind kind) {
  driver_entry e = driver_entry_for(desc->conn, dmf_SQLSetDescField);
  if (!e) return refuse(desc, ss_IM001);
  owned_buffer converted;
  if (kinds_differ(desc, kind) && text_field(field) && value != nullptr) {
    if (buffer_length < 0 && buffer_length != SQL_NTS) return refuse(desc, ss_S1090);
    const SQLLEN chars = buffer_length == SQL_NTS ? SQL_NTS
                         : kind == char_kind_wide ? buffer_length / static_cast<SQLLEN>(wchar_size)
                                                  : buffer_length;
    converted = convert_for_driver(value, chars, kind);
    // A value cut short, or none at all, would change the field to something
    // the caller never gave.
    if (!converted) return refuse(desc, errno == EILSEQ ? ss_S1000 : ss_HY001);
    value = converted.get();
    buffer_length = SQL_NTS;
  }
  SQLRETURN rc = driver_invoke<SetDescFieldFn>(desc->conn->driver_env, &desc->head.last_rc, e, desc->driver_hdesc,
                                               record, field, value, buffer_length);
  if (rc_succeeded(rc)) descriptor_changed(desc, record, field, reinterpret_cast<SQLULEN>(value));
  return rc;
}

extern "C" SQLRETURN SQLGetDescRec_Internal(descriptor_rec* desc, SQLSMALLINT record, SQLPOINTER name,
                                           SQLSMALLINT buffer_length, SQLSMALLINT* name_length, SQLSMALLINT* type,
                                           SQLSMALLINT* subtype, SQLLEN* length, SQLSMALLINT* precision,
                                           SQLSMALLINT* scale, SQLSMALLINT* nullable, char_kind kind) {
  driver_entry e = driver_entry_for(desc->conn, dmf_SQLGetDescRec);
  if (!e) return refuse(desc, ss_IM001);
  driver_env_rec* drv = desc->conn->driver_env;
  if (!kinds_differ(desc, kind)) {
    return driver_invoke<GetDescRecFn>(drv, &desc->head.last_rc, e, desc->driver_hdesc, record, name, buffer_length,
                                       name_length, type, subtype, length, precision, scale, nullable);
  }
  if (buffer_length < 0) return refuse(desc, ss_S1090);
  // The driver counts the buffer in its own characters: the bytes of every
  // character of a wide caller's for an 8-bit driver, as many wide characters
  // as an 8-bit caller's bytes for a Unicode one.
  const SQLSMALLINT room =
      kind == char_kind_wide ? static_cast<SQLSMALLINT>(narrow_room_for_wide(buffer_length, SHRT_MAX)) : buffer_length;
  owned_buffer scratch;
  if (name != nullptr && room > 0) {
    scratch = scratch_for(SQLLEN{room} * (kind == char_kind_wide ? 1 : SQLLEN(wchar_size)));
    if (!scratch) return refuse(desc, ss_HY001);
  }
  SQLSMALLINT driver_said = 0;
  SQLRETURN rc = driver_invoke<GetDescRecFn>(drv, &desc->head.last_rc, e, desc->driver_hdesc, record, scratch.get(),
                                             room, &driver_said, type, subtype, length, precision, scale, nullable);
  if (!rc_succeeded(rc)) return rc;
  const copied_text out = copy_to_caller(scratch.get(), room, driver_said, rc, name, buffer_length, kind);
  if (name_length != nullptr) *name_length = static_cast<SQLSMALLINT>(std::min<SQLLEN>(out.length, SHRT_MAX));
  return cut_warns(desc, rc, out.cut);
}

extern "C" SQLRETURN SQLSetDescRec_Internal(descriptor_rec* desc, SQLSMALLINT record, SQLSMALLINT type,
                                           SQLSMALLINT subtype, SQLLEN length, SQLSMALLINT precision,
                                           SQLSMALLINT scale, SQLPOINTER data, SQLLEN* string_length,
                                           SQLLEN* indicator) {
  driver_entry e{dmf_SQLSetDescRec, _veltodm_getproc(desc->conn, dmf_SQLSetDescRec)};
  if (!e) return refuse(desc, ss_IM001);
  SQLRETURN rc = driver_invoke<SetDescRecFn>(desc->conn->driver_env, &desc->head.last_rc, e, desc->driver_hdesc,
                                             record, type, subtype, length, precision, scale, data, string_length,
                                             indicator);
  if (rc_succeeded(rc)) descriptor_changed(desc, record, SQL_DESC_DATA_PTR, reinterpret_cast<SQLULEN>(data));
  return rc;
}

extern "C" SQLRETURN SQLCopyDesc_Internal(descriptor_rec* source, SQLHDESC target_handle) {
  descriptor_rec* target;
  SQLHDESC target_hdesc;
  {
    // The target is looked for among the descriptors of the source's
    // environment first, and read as any handle is only when it is none.
    global_lock_guard lock;
    target = _veltodm_known_desc(source->conn->env, target_handle);
    if (target == nullptr) target = dm_checked_handle<descriptor_rec>(target_handle);
    if (target == nullptr) return SQL_INVALID_HANDLE;
    // One driver's descriptor handle means nothing to another driver.
    const driver_env_rec* from = source->conn->driver_env;
    const driver_env_rec* to = target->conn->driver_env;
    if (from == nullptr || to == nullptr || from->library != to->library) {
      dm_push_diag(&source->head, ss_HYC00);
      return SQL_ERROR;
    }
    target_hdesc = target->driver_hdesc;
  }
  driver_entry e{dmf_SQLCopyDesc, _veltodm_getproc(source->conn, dmf_SQLCopyDesc)};
  if (!e) return refuse(source, ss_IM001);
  SQLRETURN rc = driver_invoke<CopyDescFn>(source->conn->driver_env, &source->head.last_rc, e, source->driver_hdesc,
                                           target_hdesc);
  if (rc_succeeded(rc)) descriptor_replaced(target);
  return rc;
}

#define VELTO_DESC_FRAME(...) \
  dm_released_frame<descriptor_rec>(hdesc, velto_trace, [&](descriptor_rec* d) { return __VA_ARGS__; })

VELTO_TEXT_ENTRIES(SQLGetDescField,
                   (SQLHDESC hdesc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER buffer_length,
                    SQLINTEGER* string_length),
                   (hdesc, record, field, value, buffer_length, string_length),
                   VELTO_DESC_FRAME(SQLGetDescField_Internal(d, record, field, value, buffer_length, string_length,
                                                             velto_kind)))

VELTO_TEXT_ENTRIES(SQLSetDescField,
                   (SQLHDESC hdesc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER buffer_length),
                   (hdesc, record, field, value, buffer_length),
                   VELTO_DESC_FRAME(SQLSetDescField_Internal(d, record, field, value, buffer_length, velto_kind)))

VELTO_TEXT_ENTRIES(SQLGetDescRec,
                   (SQLHDESC hdesc, SQLSMALLINT record, velto_char* name, SQLSMALLINT buffer_length,
                    SQLSMALLINT* name_length, SQLSMALLINT* type, SQLSMALLINT* subtype, SQLLEN* length,
                    SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable),
                   (hdesc, record, name, buffer_length, name_length, type, subtype, length, precision, scale,
                    nullable),
                   VELTO_DESC_FRAME(SQLGetDescRec_Internal(d, record, name, buffer_length, name_length, type, subtype,
                                                           length, precision, scale, nullable, velto_kind)))

VELTO_ENTRY(SQLSetDescRec,
            (SQLHDESC hdesc, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subtype, SQLLEN length,
             SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN* string_length, SQLLEN* indicator),
            (hdesc, record, type, subtype, length, precision, scale, data, string_length, indicator),
            VELTO_DESC_FRAME(SQLSetDescRec_Internal(d, record, type, subtype, length, precision, scale, data,
                                                    string_length, indicator)))

VELTO_ENTRY(SQLCopyDesc, (SQLHDESC hdesc, SQLHDESC target), (hdesc, target),
            VELTO_DESC_FRAME(SQLCopyDesc_Internal(d, target)))
