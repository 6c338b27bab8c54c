// The statement state machine, kept in one place: which states each function
// refuses (a table), how its driver's answer moves the statement (one
// function), and the asynchronous marker rules they share.
#include <sql.h>

#include <array>
#include <cstdint>

#include "dm/diag.h"
#include "statement.h"

namespace {

struct stmt_rule {
  int fn;
  stmt_async_rule async;
  stmt_gate gate[st_count];
};

constexpr stmt_gate O = gate_ok, S = gate_seq, C = gate_cursor, F = gate_open_first,
                    P = gate_if_prepared, Q = gate_cursor_if_prepared;

// States:                                0  1  2  3  4  5  6  7  8  9
constexpr stmt_rule rules[] = {
    {dmf_SQLPrepare, async_resumes,      {O, O, O, O, O, C, C, S, S, S}},
    {dmf_SQLSetCursorName, async_refuses, {O, O, C, C, C, C, C, S, S, S}},
    {dmf_SQLGetCursorName, async_refuses, {O, O, O, O, O, O, O, S, S, S}},
    {dmf_SQLExecute, async_resumes,      {S, O, P, P, P, Q, Q, S, S, S}},
    {dmf_SQLExecDirect, async_resumes,   {O, O, O, O, O, C, C, S, S, S}},
    {dmf_SQLRowCount, async_refuses,     {S, S, O, O, O, O, O, S, S, S}},
    {dmf_SQLNumResultCols, async_resumes, {S, O, O, O, O, O, O, S, S, S}},
    {dmf_SQLDescribeCol, async_ignores,  {O, O, O, O, O, O, O, O, O, O}},
    {dmf_SQLColAttributes, async_resumes, {S, O, O, O, O, O, O, S, S, S}},
    {dmf_SQLColAttribute, async_ignores, {O, O, O, O, O, O, O, O, O, O}},
    {dmf_SQLFetch, async_resumes,        {S, S, F, O, O, O, S, S, S, S}},
    // A rowset fetch after an execution that warned must settle the cursor
    // first, or the rows it fetches could never be read.
    {dmf_SQLExtendedFetch, async_resumes, {S, S, F, O, O, S, O, S, S, S}},
    {dmf_SQLFetchScroll, async_resumes,  {S, S, F, O, O, S, O, S, S, S}},
    {dmf_SQLGetData, async_resumes,      {S, S, C, C, C, O, O, S, S, S}},
    {dmf_SQLMoreResults, async_resumes,  {O, O, F, O, O, O, O, S, S, S}},
    {dmf_SQLCloseCursor, async_refuses,  {O, O, O, O, O, O, O, S, S, S}},
    {dmf_SQLFreeStmt, async_refuses,     {O, O, O, O, O, O, O, S, S, S}},
    {dmf_SQLBindCol, async_refuses,      {O, O, O, O, O, O, O, O, S, S}},
    {dmf_SQLBindParameter, async_refuses, {O, O, O, O, O, O, O, S, S, S}},
    {dmf_SQLParamOptions, async_refuses, {O, O, O, O, O, O, O, S, S, S}},
    {dmf_SQLNumParams, async_resumes,    {S, O, O, O, O, O, O, S, S, S}},
    {dmf_SQLDescribeParam, async_resumes, {S, O, O, O, O, O, O, S, S, S}},
    // Data at execution only inside a need-data cycle.
    {dmf_SQLPutData, async_resumes,      {S, S, S, S, S, S, S, O, O, O}},
    {dmf_SQLParamData, async_resumes,    {S, S, S, S, S, S, S, O, O, O}},
    {dmf_SQLSetPos, async_resumes,       {S, S, C, C, C, O, O, S, S, S}},
    // The catalog functions open a result set of their own.
    {dmf_SQLGetTypeInfo, async_resumes,  {O, O, O, O, O, C, C, S, S, S}},
    {dmf_SQLColumnPrivileges, async_resumes, {O, O, O, O, O, C, C, S, S, S}},
    {dmf_SQLColumns, async_resumes,      {O, O, O, O, O, C, C, S, S, S}},
    {dmf_SQLForeignKeys, async_resumes,  {O, O, O, O, O, C, C, S, S, S}},
    {dmf_SQLPrimaryKeys, async_resumes,  {O, O, O, O, O, C, C, S, S, S}},
    {dmf_SQLProcedureColumns, async_resumes, {O, O, O, O, O, C, C, S, S, S}},
    {dmf_SQLProcedures, async_resumes,   {O, O, O, O, O, C, C, S, S, S}},
    {dmf_SQLSpecialColumns, async_resumes, {O, O, O, O, O, C, C, S, S, S}},
    {dmf_SQLStatistics, async_resumes,   {O, O, O, O, O, C, C, S, S, S}},
    {dmf_SQLTablePrivileges, async_resumes, {O, O, O, O, O, C, C, S, S, S}},
    {dmf_SQLTables, async_resumes,       {O, O, O, O, O, C, C, S, S, S}},
};

// Where each function's rule sits in the table, -1 for a function without one:
// asked on every statement call.
constexpr auto rule_at = [] {
  std::array<int8_t, dmf_end> at{};
  at.fill(-1);
  for (size_t i = 0; i < std::size(rules); ++i) at[static_cast<size_t>(rules[i].fn)] = static_cast<int8_t>(i);
  return at;
}();
static_assert(std::size(rules) < 128, "rule positions fit rule_at");

constexpr const stmt_rule* rule_of(int fn) {
  if (fn <= dmf_UNKNOWN_FUNCTION || fn >= dmf_end || rule_at[static_cast<size_t>(fn)] < 0) return nullptr;
  return &rules[rule_at[static_cast<size_t>(fn)]];
}

constexpr stmt_gate gate_of(int fn, int32_t s) {
  const stmt_rule* r = rule_of(fn);
  if (r == nullptr || s < 0 || s >= st_count) return gate_ok;
  return r->gate[s];
}

// The answers that end a pending call of fn; any other keeps it pending.
bool ends_pending_call(int fn, SQLRETURN rc) {
  if (rc_succeeded(rc) || rc == SQL_ERROR) return true;
  switch (fn) {
    case dmf_SQLExecute:
    case dmf_SQLExecDirect:
      return rc == SQL_NEED_DATA || rc == SQL_NO_DATA;
    case dmf_SQLFetch:
    case dmf_SQLExtendedFetch:
    case dmf_SQLFetchScroll:
    case dmf_SQLGetData:
    case dmf_SQLMoreResults:
      return rc == SQL_NO_DATA;
    case dmf_SQLSetPos:
      // No data (no row at the position) ends it too: left pending, it would
      // hold the statement against every other call.
      return rc == SQL_NEED_DATA || rc == SQL_NO_DATA;
    default:
      return false;
  }
}

bool is_catalog(int fn) {
  return fn == dmf_SQLGetTypeInfo || (fn >= dmf_SQLColumnPrivileges && fn <= dmf_SQLTables);
}

// Where a need-data cycle returns when it ends without a result set.
int32_t after_need_data(const stmt_machine& m) {
  switch (m.need_data_fn) {
    case dmf_SQLExecute: return st_prepared;
    case dmf_SQLSetPos: return st_ext_fetched;
    case dmf_SQLBulkOperations: return m.need_data_from;
    default: return st_allocated;
  }
}

int32_t closed_state(const stmt_machine& m) { return m.prepared ? st_prepared : st_allocated; }

}  // namespace

// Read from the table itself, so that stmt_admit_call admits exactly where
// _veltodm_stmt_admit would.
constinit const std::array<uint16_t, dmf_end> stmt_open_states = [] {
  static_assert(st_count <= 16, "a state a bit");
  std::array<uint16_t, dmf_end> open{};
  for (int fn = 0; fn < dmf_end; ++fn)
    for (int32_t s = 0; s < st_count; ++s)
      if (gate_of(fn, s) == gate_ok) open[static_cast<size_t>(fn)] |= static_cast<uint16_t>(1u << s);
  return open;
}();

extern "C" stmt_gate _veltodm_stmt_gate(int fn, int32_t s) { return gate_of(fn, s); }

extern "C" stmt_async_rule _veltodm_stmt_async_rule(int fn) {
  const stmt_rule* r = rule_of(fn);
  return r ? r->async : async_resumes;
}

extern "C" stmt_admit _veltodm_stmt_admit(statement_rec* stmt, int fn) {
  const int pending = stmt->async_fn;
  if (pending != 0) {
    switch (_veltodm_stmt_async_rule(fn)) {
      case async_refuses:
        dm_push_diag(&stmt->head, ss_S1010);
        return admit_refused;
      case async_resumes:
        if (pending != fn) {
          dm_push_diag(&stmt->head, ss_S1010);
          return admit_refused;
        }
        return admit_resumed;
      case async_ignores:
        return pending == fn ? admit_resumed : admit_fresh;
    }
  }
  switch (_veltodm_stmt_gate(fn, stmt->state)) {
    case gate_ok:
      return admit_fresh;
    case gate_open_first:
      _veltodm_do_cursoropen(stmt);
      return admit_fresh;
    case gate_if_prepared:
      if (stmt->prepared) return admit_fresh;
      break;
    case gate_cursor_if_prepared:
      if (stmt->prepared) {
        dm_push_diag(&stmt->head, ss_24000);
        return admit_refused;
      }
      break;
    case gate_cursor:
      dm_push_diag(&stmt->head, ss_24000);
      return admit_refused;
    case gate_seq:
      break;
  }
  dm_push_diag(&stmt->head, ss_S1010);
  return admit_refused;
}

extern "C" bool _veltodm_stmt_completes(statement_rec* stmt, int fn, stmt_admit admitted, SQLRETURN rc) {
  if (admitted != admit_resumed) return true;
  if (!ends_pending_call(fn, rc)) return false;
  stmt->async_fn = 0;
  return true;
}

stmt_machine _veltodm_stmt_next(int fn, const stmt_machine& now, SQLRETURN rc, bool* cursor_open_step) {
  stmt_machine m = now;
  *cursor_open_step = false;
  const int32_t from = now.state;
  const bool ok = rc_succeeded(rc);
  auto pend = [&]() { m.async_fn = fn; };
  auto need_data = [&]() {
    m.state = st_need_data;
    m.need_data_fn = fn;
  };
  auto need_data_ends = [&]() {
    m.state = after_need_data(now);
    m.need_data_fn = 0;
  };
  // An execution that found no row to touch still ran: its row count (0) can
  // be read, and the statement can run again.
  auto executed_without_rows = [&]() {
    m.state = st_executed;
    m.cursor_state = cur_none;
  };

  switch (fn) {
    case dmf_SQLPrepare:
      if (rc == SQL_STILL_EXECUTING) pend();
      else if (ok) m.state = st_prepared, m.prepared = 1;
      else if (rc == SQL_ERROR && from >= st_prepared && from <= st_executed) m.state = st_allocated, m.prepared = 0;
      break;

    case dmf_SQLSetCursorName:
      if (ok) m.cursor_state = cur_named;
      break;

    case dmf_SQLExecute:
      // Every accepted state but st_prepared moves like st_executed, so that a
      // re-execution that needs data or runs on is always recorded.
      if (rc == SQL_STILL_EXECUTING) pend();
      else if (rc == SQL_NEED_DATA) need_data();
      else if (rc == SQL_NO_DATA) executed_without_rows();
      else if (from == st_prepared) {
        if (rc == SQL_SUCCESS) *cursor_open_step = true;
        else if (rc == SQL_SUCCESS_WITH_INFO) m.state = st_executed_info;
      } else if (rc == SQL_ERROR) {
        m.state = st_prepared, m.cursor_state = cur_none;
      }
      break;

    case dmf_SQLExecDirect:
      if (from > st_cursor_open) break;
      if (rc == SQL_STILL_EXECUTING) pend();
      else if (rc == SQL_NEED_DATA) need_data();
      else if (rc == SQL_NO_DATA) executed_without_rows(), m.prepared = 1;
      else if (rc == SQL_SUCCESS) *cursor_open_step = true, m.prepared = 1;
      else if (rc == SQL_SUCCESS_WITH_INFO) m.state = st_executed_info, m.prepared = 1;
      else if (rc == SQL_ERROR) m.state = st_allocated, m.cursor_state = cur_none, m.prepared = 0;
      break;

    case dmf_SQLNumResultCols:
    case dmf_SQLNumParams:
    case dmf_SQLDescribeParam:
      if (rc == SQL_STILL_EXECUTING) pend();
      break;

    case dmf_SQLDescribeCol:
    case dmf_SQLColAttributes:
      // Never over another function's pending call: that call could not be
      // completed any more.
      if (rc == SQL_STILL_EXECUTING && (now.async_fn == 0 || now.async_fn == fn) &&
          (from == st_prepared || (from >= st_cursor_open && from <= st_ext_fetched)))
        pend();
      break;

    case dmf_SQLFetch:
      if (from != st_cursor_open && from != st_fetched) break;
      if (rc == SQL_STILL_EXECUTING) pend();
      else if (ok) m.state = st_fetched, m.cursor_state = cur_fetched;
      else if (rc == SQL_NO_DATA) m.state = m.prepared ? st_fetched : st_allocated, m.cursor_state = cur_none;
      break;

    case dmf_SQLExtendedFetch:
    case dmf_SQLFetchScroll:
      if (from != st_cursor_open && from != st_ext_fetched) break;
      if (rc == SQL_STILL_EXECUTING) pend();
      else if (ok || rc == SQL_NO_DATA) m.state = st_ext_fetched, m.cursor_state = cur_ext_fetched;
      break;

    case dmf_SQLGetData:
      if (rc == SQL_STILL_EXECUTING && (from == st_fetched || from == st_ext_fetched)) pend();
      break;

    case dmf_SQLSetPos:
      if (from != st_fetched && from != st_ext_fetched) break;
      if (rc == SQL_STILL_EXECUTING) pend();
      else if (rc == SQL_NEED_DATA) need_data();
      break;

    case dmf_SQLMoreResults:
      if (from <= st_prepared) {
        m.state = m.prepared ? st_cursor_open : st_prepared;
      } else if (from >= st_executed && from <= st_ext_fetched) {
        if (rc == SQL_STILL_EXECUTING) pend();
        else if (rc == SQL_NO_DATA && from == st_executed) m.state = m.prepared ? st_prepared : st_cursor_open;
        else if (rc == SQL_NO_DATA) m.state = closed_state(m);
        // The statement now stands on the next result, which is read like
        // the first result of an execution: a cursor when it has columns,
        // else a row count. A warning leaves its diagnostics readable and
        // the cursor-open step to the next fetch.
        else if (rc == SQL_SUCCESS) *cursor_open_step = true;
        else if (rc == SQL_SUCCESS_WITH_INFO) m.state = st_executed_info;
      }
      break;

    case dmf_SQLCloseCursor:  // also SQLFreeStmt with SQL_CLOSE
      if (!ok) break;
      m.cursor_state = cur_none;
      if (from >= st_executed_info && from <= st_ext_fetched) m.state = closed_state(m);
      break;

    case dmf_SQLCancel:
      if (!ok) break;
      if (from >= st_executed_info && from <= st_ext_fetched) m.state = closed_state(m);
      else if (stmt_in_need_data(from)) need_data_ends();
      break;

    case dmf_SQLPutData:
      if (!stmt_in_need_data(from)) break;
      if (rc == SQL_STILL_EXECUTING) pend();
      else if (ok) m.state = st_can_put;
      else if (rc == SQL_ERROR) need_data_ends();
      break;

    case dmf_SQLParamData:
      // A success in any need-data state means the driver finished the
      // operation; finishing it only from st_can_put would strand the rest.
      if (!stmt_in_need_data(from)) break;
      if (rc == SQL_NEED_DATA) {
        m.state = st_must_put;
      } else if (ok || rc == SQL_ERROR || rc == SQL_NO_DATA) {
        if (now.need_data_fn == dmf_SQLSetPos) m.state = st_ext_fetched, m.cursor_state = cur_ext_fetched;
        else if (now.need_data_fn == dmf_SQLBulkOperations) m.state = now.need_data_from;
        else if (ok) *cursor_open_step = true;
        else if (rc == SQL_NO_DATA) executed_without_rows();
        else m.state = after_need_data(now);
        m.need_data_fn = 0;
      }
      break;

    default:
      if (!is_catalog(fn) || from > st_executed) break;
      if (rc == SQL_STILL_EXECUTING) pend();
      else if (ok) m.state = st_cursor_open;
      else if (rc == SQL_ERROR) m.state = st_allocated, m.prepared = 0;
      break;
  }
  return m;
}

extern "C" void _veltodm_stmt_move(statement_rec* stmt, int fn, SQLRETURN rc) {
  bool open_step = false;
  const stmt_machine m = _veltodm_stmt_next(fn, stmt_machine_of(stmt), rc, &open_step);
  stmt->state = m.state;
  stmt->cursor_state = m.cursor_state;
  stmt->prepared = m.prepared;
  stmt->async_fn = m.async_fn;
  stmt->need_data_fn = m.need_data_fn;
  if (open_step) _veltodm_do_cursoropen(stmt);
}

extern "C" void _veltodm_stmt_settle(statement_rec* stmt, int fn, stmt_admit admitted, SQLRETURN rc) {
  if (_veltodm_stmt_completes(stmt, fn, admitted, rc)) _veltodm_stmt_move(stmt, fn, rc);
}

stmt_machine _veltodm_stmt_after_transaction(const stmt_machine& now, SQLSMALLINT commit_behavior,
                                             SQLSMALLINT rollback_behavior) {
  // The rule reads both behaviours whatever the completion was: a driver that
  // deletes on either has its prepared statements gone after both.
  auto either = [&](SQLSMALLINT behavior) { return commit_behavior == behavior || rollback_behavior == behavior; };
  stmt_machine m = now;
  auto deleted = [&]() {
    m.state = st_allocated;
    m.prepared = 0;
  };
  if (now.state == st_prepared) {
    if (either(SQL_CB_DELETE)) deleted();
  } else if (now.state >= st_executed_info && now.state <= st_ext_fetched) {
    if (now.prepared) {
      if (either(SQL_CB_DELETE)) deleted(), m.cursor_state = cur_none;
      else if (either(SQL_CB_CLOSE)) m.state = st_prepared, m.cursor_state = cur_none;
    } else if (!either(SQL_CB_PRESERVE)) {
      deleted(), m.cursor_state = cur_none;
    }
  }
  return m;
}

extern "C" void _veltodm_conn_transaction_ended(connection_rec* conn, SQLSMALLINT commit_behavior,
                                                SQLSMALLINT rollback_behavior) {
  for (statement_rec* s = conn->statements; s != nullptr; s = s->next) {
    const stmt_machine m = _veltodm_stmt_after_transaction(stmt_machine_of(s), commit_behavior, rollback_behavior);
    // Only these three: the markers are not the transaction's to change.
    s->state = m.state;
    s->cursor_state = m.cursor_state;
    s->prepared = m.prepared;
  }
}
