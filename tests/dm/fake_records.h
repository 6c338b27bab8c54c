// Small handle records that carry just what the entry-point frame reads, so
// each class of the frame can be driven without the real records.
#pragma once

#include <string>
#include <vector>

#include "dm/diag.h"
#include "dm/frame.h"

namespace velto_test {

struct fake_owner {};

struct fake_conn {
  static constexpr int32_t tag = SQL_HANDLE_DBC;
  handle_head head;
  int16_t call_in_progress;
  int16_t diag_cursor;
  ~fake_conn() { _veltodm_freesqlerrlist(head.diag_list); }
};

struct fake_stmt {
  static constexpr int32_t tag = SQL_HANDLE_STMT;
  handle_head head;
  fake_owner* conn;
  int32_t call_in_progress;
  int32_t async_fn;
  int32_t conv_vars_used;
  int16_t diag_cursor;
  int scratch_releases;
  ~fake_stmt() { _veltodm_freesqlerrlist(head.diag_list); }
};

struct fake_desc {
  static constexpr int32_t tag = SQL_HANDLE_DESC;
  handle_head head;
  fake_owner* conn;
  int16_t call_in_progress;
  int16_t diag_cursor;
  ~fake_desc() { _veltodm_freesqlerrlist(head.diag_list); }
};

// Found by the frame next to fake_stmt, as the real one is next to statement_rec.
inline void _veltodm_FreeStmtVars(fake_stmt* stmt) {
  ++stmt->scratch_releases;
  stmt->conv_vars_used = 0;
}

// The SQLSTATEs of a queue, newest first.
inline std::vector<std::string> queued_states(const handle_head& head) {
  std::vector<std::string> states;
  for (const diag_rec* r = head.diag_list; r != nullptr; r = r->next) {
    const char* state = _veltodm_getsqlstate(r, sqlerrmsg_tab);
    states.push_back(state ? state : "?");
  }
  return states;
}

// Pushes diagnostics as a previous call would have left them.
inline void leave_diags(handle_head& head, std::initializer_list<sqlstate_id> codes) {
  for (sqlstate_id code : codes) head.diag_list = _veltodm_pushsqlerr(head.diag_list, code, nullptr);
}

// Sets the trace switch for one test and puts it back.
class trace_switch {
 public:
  explicit trace_switch(int on) : saved_(ODBCSharedTraceFlag) { ODBCSharedTraceFlag = on; }
  ~trace_switch() { ODBCSharedTraceFlag = saved_; }

 private:
  int saved_;
};

}  // namespace velto_test
