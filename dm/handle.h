// What every handle record has in common, and the character kind of text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sql.h"

struct diag_rec;

// Every handle record (environment, connection, statement, descriptor) starts
// with this struct as its first member, named `head`, so that code holding an
// untyped SQLHANDLE can read the tag before it knows the record's type.
struct handle_head {
  // SQL_HANDLE_ENV .. SQL_HANDLE_DESC; 0 just before the record is released,
  // so that a stale handle fails the check.
  int32_t handle_type;
  // The manager's own diagnostics for this handle, newest first; owned.
  diag_rec* diag_list;
  // Result of the last driver call made for this handle.
  SQLRETURN last_rc;
};

// The busy mark (`call_in_progress`) of a connection, statement or descriptor.
// A call may claim a handle without the global mutex (frame.h), and a call
// leaves its handle without it, so the mark is only read and written
// atomically, with or without the mutex.
template <class R>
inline auto dm_busy(const R* rec) {
  return __atomic_load_n(&rec->call_in_progress, __ATOMIC_ACQUIRE);
}
template <class R>
inline void dm_set_busy(R* rec, int mark) {
  __atomic_store_n(&rec->call_in_progress, static_cast<decltype(rec->call_in_progress)>(mark), __ATOMIC_RELEASE);
}
// Sets the mark to 1 when it is 0; false when the handle is busy.
template <class R>
inline bool dm_try_claim(R* rec) {
  decltype(rec->call_in_progress) idle = 0;
  return __atomic_compare_exchange_n(&rec->call_in_progress, &idle, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

inline bool rc_succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The form in which the caller passed its text: the plain and A entry points
// pass char_kind_narrow, the W entry points char_kind_wide. Stored text
// elsewhere is marked with the same values.
using char_kind = char;
// Every "times four" of wide text means this size.
inline constexpr size_t wchar_size = sizeof(SQLWCHAR);
inline constexpr char_kind char_kind_narrow = 'A';
inline constexpr char_kind char_kind_wide = 'W';

// Text entry points and trace records are written once and defined inside each
// of these namespaces, where `velto_char` is the caller's character type. A
// function of C linkage is the same function whatever namespace declares it.
namespace velto_narrow_text {
using velto_char = SQLCHAR;
inline constexpr char_kind velto_kind = char_kind_narrow;
}  // namespace velto_narrow_text

namespace velto_wide_text {
using velto_char = SQLWCHAR;
inline constexpr char_kind velto_kind = char_kind_wide;
}  // namespace velto_wide_text
