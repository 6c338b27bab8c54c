#include "catalog.h"

#include <tuple>
#include <type_traits>
#include <utility>

#include <sqlext.h>

#include "dm/diag.h"
#include "dm/driver_call.h"
#include "dm/frame.h"
#include "statement.h"

namespace {

// A worker's name argument: its text arrives as void*, followed by its length.
template <class A>
inline constexpr bool is_name = std::is_same_v<A, void*>;

// Calls fn(slot, text, length) for each name argument of the tuple, in order.
template <class Tuple, class Fn, size_t... I>
void for_each_name(Tuple& args, Fn&& fn, std::index_sequence<I...>) {
  int slot = 0;
  (
      [&] {
        if constexpr (is_name<std::tuple_element_t<I, Tuple>>) fn(slot++, std::get<I>(args), std::get<I + 1>(args));
      }(),
      ...);
}

template <class... A, class Fn>
void for_each_name(std::tuple<A...>& args, Fn&& fn) {
  for_each_name(args, fn, std::index_sequence_for<A...>{});
}

// The option checks of the two functions that have options.
template <int F, class Tuple>
sqlstate_id own_check(const Tuple& args) {
  if constexpr (F == dmf_SQLSpecialColumns) {
    const SQLUSMALLINT identifier_type = std::get<0>(args);
    if (identifier_type != SQL_BEST_ROWID && identifier_type != SQL_ROWVER) return ss_S1097;
    if (std::get<7>(args) > SQL_SCOPE_SESSION) return ss_S1098;
    if (std::get<8>(args) > SQL_NULLABLE) return ss_S1099;
  } else if constexpr (F == dmf_SQLStatistics) {
    if (std::get<6>(args) > SQL_INDEX_ALL) return ss_S1100;
    if (std::get<7>(args) > SQL_ENSURE) return ss_S1101;
  }
  return ss_00000;
}

// A refusal before the driver call keeps the slots a pending asynchronous
// call still has the driver read.
SQLRETURN refuse_early(statement_rec* s, sqlstate_id code) {
  if (s->async_fn == 0) _veltodm_FreeStmtVars(s);
  if (code != ss_00000) dm_push_diag(&s->head, code);
  return SQL_ERROR;
}

// The one catalog worker: F is the plain function index, args the API's
// arguments after the statement handle.
template <int F, class... A>
SQLRETURN catalog_run(statement_rec* s, char_kind kind, A... arg) {
  constexpr bool has_names = (is_name<A> || ...);
  std::tuple<A...> args{arg...};
  if constexpr (has_names) {
    bool bad_length = false;
    for_each_name(args, [&](int, void*, SQLSMALLINT length) { bad_length |= length < 0 && length != SQL_NTS; });
    if (bad_length) return refuse_early(s, ss_S1090);
  }
  if (sqlstate_id own = own_check<F>(args); own != ss_00000) return refuse_early(s, own);
  if (_veltodm_cata_state_ok(s, F) != 0) return SQL_ERROR;

  if constexpr (has_names) {
    if (stmt_kinds_differ(s, kind)) {
      // A name that cannot be converted is refused, never passed on as absent:
      // an absent name matches everything.
      bool converted_all = true;
      for_each_name(args, [&](int slot, void*& text, SQLSMALLINT& length) {
        if (!converted_all || text == nullptr) return;
        SQLINTEGER n = length;
        text = _veltodm_stmt_text_in(s, slot, text, &n, kind);
        converted_all = text != nullptr;
        length = SQL_NTS;
      });
      if (!converted_all) return refuse_early(s, ss_00000);
    }
  }

  driver_entry e = driver_entry_for(s->conn, static_cast<dm_func_index>(F));
  if (!e) {
    if constexpr (has_names) return stmt_no_entry(s);
    return stmt_refuse(s, ss_IM001);
  }
  SQLRETURN rc = std::apply([&](auto... a) { return stmt_call<SQLRETURN(SQLHSTMT, A...)>(s, e, a...); }, args);
  // The driver may still read the converted names while it runs on.
  if (has_names && rc != SQL_STILL_EXECUTING) _veltodm_FreeStmtVars(s);
  return _veltodm_cata_state_tr(s, F, rc);
}

}  // namespace

// The catalog functions' rows of the state table say which states refuse
// them; a pending call of the same function is the one resumed.
extern "C" SQLRETURN _veltodm_cata_state_ok(statement_rec* stmt, int32_t function) {
  return _veltodm_stmt_admit(stmt, function) == admit_refused ? SQL_ERROR : 0;
}

extern "C" SQLRETURN _veltodm_cata_state_tr(statement_rec* stmt, int32_t function, SQLRETURN rc) {
  _veltodm_stmt_settle(stmt, function, stmt->async_fn == function ? admit_resumed : admit_fresh, rc);
  return rc;
}

#define T void
#define VELTO_CATALOG(name, params, args)                                                           \
  extern "C" SQLRETURN name##_Internal(statement_rec* stmt, VELTO_UNPAREN params, char_kind kind) { \
    return catalog_run<dmf_##name>(stmt, kind, VELTO_UNPAREN args);                                 \
  }
#include "catalog.def"
#undef VELTO_CATALOG
#undef T

#define T velto_char
#define VELTO_CATALOG(name, params, args)                                                         \
  VELTO_TEXT_ENTRIES(name, (SQLHSTMT hstmt, VELTO_UNPAREN params), (hstmt, VELTO_UNPAREN args),   \
                     dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) { \
                       return name##_Internal(s, VELTO_UNPAREN args, velto_kind);                 \
                     }))
#include "catalog.def"
#undef VELTO_CATALOG
#undef T
