// The statement state machine: where each driver answer leads a statement
// from each state. Which calls each state refuses is seen through the
// functions themselves (refusals_test.cpp).
#include <gtest/gtest.h>

#include "stmt/statement.h"

namespace {

// Short names for the driver answers, so that each row of the table below stays on one line.
constexpr SQLRETURN OK = SQL_SUCCESS, INFO = SQL_SUCCESS_WITH_INFO, ERR = SQL_ERROR, NEED = SQL_NEED_DATA,
                    NODATA = SQL_NO_DATA, STILL = SQL_STILL_EXECUTING;

// One move of the machine: the first five fields are what goes in, the other six what must come
// out. The rows fill it by position and several neighbours are plain int32_t, so two fields
// swapped here would still compile and quietly change what the rows mean.
struct move_case {
  // A dmf_ number, which also indexes odbcapi_symtab for the failure trace.
  int fn;
  int32_t from;
  // Decides how far a statement falls back. Closing the cursor from st_fetched with 1 leads to
  // st_prepared; closing it from st_executed_info with 0 leads to st_allocated.
  int32_t prepared;
  // The function that began the need-data cycle, 0 outside one. It decides where a failure leads:
  // after a failed SQLPutData in st_can_put, SQLExecute gives st_prepared, SQLExecDirect
  // st_allocated and SQLSetPos st_ext_fetched.
  int32_t need_data_fn;
  SQLRETURN rc;
  // In the rows with open_step true this equals from: the move itself leaves the state alone, and
  // the cursor-open step is still to come.
  int32_t state;  // expected
  // The -1 stands for cur_open, because the test starts each row with that cursor state.
  int32_t cursor;  // expected; -1: unchanged
  // Checked apart from the state, since the two can part: cancelling in st_must_put under
  // SQLExecDirect goes to st_allocated with the flag still 1. A failed SQLPrepare clears it from
  // st_prepared but keeps it from st_cursor_open.
  int32_t prepared_after;
  // The call left running after STILL, or 0. Not every STILL is recorded: SQLMoreResults sets it
  // from st_executed but leaves 0 from st_prepared.
  int32_t async_fn;
  // Stays set while the cycle goes on and drops to 0 when it ends. When SQLParamData succeeds from
  // st_can_put under SQLExecute it is already 0, although the state still reads st_can_put until
  // the cursor-open step.
  int32_t need_after;
  // True where a plain success leaves the new state to the cursor-open step. SQLExecute from
  // st_prepared gives true with OK, but with INFO it moves straight to st_executed_info and gives
  // false.
  bool open_step;
};

// Each row is one line of the summary table (or one of its mended cases).
const move_case moves[] = {
    // SQLPrepare
    {dmf_SQLPrepare, st_allocated, 0, 0, OK, st_prepared, -1, 1, 0, 0, false},
    {dmf_SQLPrepare, st_cursor_open, 1, 0, INFO, st_prepared, -1, 1, 0, 0, false},
    {dmf_SQLPrepare, st_prepared, 1, 0, ERR, st_allocated, -1, 0, 0, 0, false},
    {dmf_SQLPrepare, st_executed, 1, 0, ERR, st_allocated, -1, 0, 0, 0, false},
    {dmf_SQLPrepare, st_allocated, 0, 0, ERR, st_allocated, -1, 0, 0, 0, false},
    {dmf_SQLPrepare, st_cursor_open, 1, 0, ERR, st_cursor_open, -1, 1, 0, 0, false},
    {dmf_SQLPrepare, st_allocated, 0, 0, STILL, st_allocated, -1, 0, dmf_SQLPrepare, 0, false},
    // SQLSetCursorName
    {dmf_SQLSetCursorName, st_prepared, 1, 0, OK, st_prepared, cur_named, 1, 0, 0, false},
    // SQLExecute
    {dmf_SQLExecute, st_prepared, 1, 0, OK, st_prepared, -1, 1, 0, 0, true},
    {dmf_SQLExecute, st_prepared, 1, 0, INFO, st_executed_info, -1, 1, 0, 0, false},
    {dmf_SQLExecute, st_prepared, 1, 0, NEED, st_need_data, -1, 1, 0, dmf_SQLExecute, false},
    {dmf_SQLExecute, st_executed, 1, 0, NEED, st_need_data, -1, 1, 0, dmf_SQLExecute, false},
    {dmf_SQLExecute, st_executed, 1, 0, ERR, st_prepared, cur_none, 1, 0, 0, false},
    {dmf_SQLExecute, st_prepared, 1, 0, STILL, st_prepared, -1, 1, dmf_SQLExecute, 0, false},
    // states 2 and 4 move like 3: a re-execution that needs data is recorded
    {dmf_SQLExecute, st_executed_info, 1, 0, NEED, st_need_data, -1, 1, 0, dmf_SQLExecute, false},
    {dmf_SQLExecute, st_cursor_open, 1, 0, ERR, st_prepared, cur_none, 1, 0, 0, false},
    {dmf_SQLExecute, st_cursor_open, 1, 0, STILL, st_cursor_open, -1, 1, dmf_SQLExecute, 0, false},
    // SQLExecDirect
    {dmf_SQLExecDirect, st_allocated, 0, 0, OK, st_allocated, -1, 1, 0, 0, true},
    {dmf_SQLExecDirect, st_executed, 0, 0, INFO, st_executed_info, -1, 1, 0, 0, false},
    {dmf_SQLExecDirect, st_prepared, 1, 0, NEED, st_need_data, -1, 1, 0, dmf_SQLExecDirect, false},
    {dmf_SQLExecDirect, st_prepared, 1, 0, ERR, st_allocated, cur_none, 0, 0, 0, false},
    {dmf_SQLExecDirect, st_cursor_open, 1, 0, NEED, st_need_data, -1, 1, 0, dmf_SQLExecDirect, false},
    // SQLPutData
    {dmf_SQLPutData, st_must_put, 1, dmf_SQLExecute, OK, st_can_put, -1, 1, 0, dmf_SQLExecute, false},
    {dmf_SQLPutData, st_can_put, 1, dmf_SQLExecute, ERR, st_prepared, -1, 1, 0, 0, false},
    {dmf_SQLPutData, st_can_put, 0, dmf_SQLExecDirect, ERR, st_allocated, -1, 0, 0, 0, false},
    {dmf_SQLPutData, st_can_put, 1, dmf_SQLSetPos, ERR, st_ext_fetched, -1, 1, 0, 0, false},
    // SQLParamData
    {dmf_SQLParamData, st_need_data, 1, dmf_SQLExecute, NEED, st_must_put, -1, 1, 0, dmf_SQLExecute, false},
    {dmf_SQLParamData, st_can_put, 1, dmf_SQLExecute, OK, st_can_put, -1, 1, 0, 0, true},
    {dmf_SQLParamData, st_can_put, 1, dmf_SQLSetPos, INFO, st_ext_fetched, cur_ext_fetched, 1, 0, 0, false},
    {dmf_SQLParamData, st_must_put, 0, dmf_SQLExecDirect, ERR, st_allocated, -1, 0, 0, 0, false},
    // a success from st_need_data finishes the operation instead of stranding it
    {dmf_SQLParamData, st_need_data, 1, dmf_SQLExecute, OK, st_need_data, -1, 1, 0, 0, true},
    // SQLCancel
    {dmf_SQLCancel, st_fetched, 1, 0, OK, st_prepared, -1, 1, 0, 0, false},
    {dmf_SQLCancel, st_ext_fetched, 0, 0, OK, st_allocated, -1, 0, 0, 0, false},
    {dmf_SQLCancel, st_need_data, 1, dmf_SQLExecute, OK, st_prepared, -1, 1, 0, 0, false},
    {dmf_SQLCancel, st_must_put, 1, dmf_SQLExecDirect, OK, st_allocated, -1, 1, 0, 0, false},
    {dmf_SQLCancel, st_can_put, 1, dmf_SQLSetPos, INFO, st_ext_fetched, -1, 1, 0, 0, false},
    // catalog functions
    {dmf_SQLTables, st_prepared, 1, 0, OK, st_cursor_open, -1, 1, 0, 0, false},
    {dmf_SQLColumns, st_prepared, 1, 0, ERR, st_allocated, -1, 0, 0, 0, false},
    {dmf_SQLTables, st_cursor_open, 1, 0, STILL, st_cursor_open, -1, 1, 0, 0, false},
    {dmf_SQLGetTypeInfo, st_allocated, 0, 0, STILL, st_allocated, -1, 0, dmf_SQLGetTypeInfo, 0, false},
    // SQLFetch
    {dmf_SQLFetch, st_cursor_open, 1, 0, OK, st_fetched, cur_fetched, 1, 0, 0, false},
    {dmf_SQLFetch, st_fetched, 1, 0, NODATA, st_fetched, cur_none, 1, 0, 0, false},
    {dmf_SQLFetch, st_fetched, 0, 0, NODATA, st_allocated, cur_none, 0, 0, 0, false},
    {dmf_SQLFetch, st_fetched, 1, 0, ERR, st_fetched, -1, 1, 0, 0, false},
    {dmf_SQLFetch, st_executed, 1, 0, OK, st_executed, -1, 1, 0, 0, false},
    {dmf_SQLFetch, st_cursor_open, 1, 0, STILL, st_cursor_open, -1, 1, dmf_SQLFetch, 0, false},
    // SQLExtendedFetch, SQLFetchScroll
    {dmf_SQLExtendedFetch, st_cursor_open, 1, 0, NODATA, st_ext_fetched, cur_ext_fetched, 1, 0, 0, false},
    {dmf_SQLFetchScroll, st_ext_fetched, 0, 0, INFO, st_ext_fetched, cur_ext_fetched, 0, 0, 0, false},
    {dmf_SQLFetchScroll, st_cursor_open, 1, 0, STILL, st_cursor_open, -1, 1, dmf_SQLFetchScroll, 0, false},
    {dmf_SQLExtendedFetch, st_executed, 1, 0, OK, st_executed, -1, 1, 0, 0, false},
    // SQLSetPos
    {dmf_SQLSetPos, st_ext_fetched, 1, 0, NEED, st_need_data, -1, 1, 0, dmf_SQLSetPos, false},
    // SQLMoreResults
    {dmf_SQLMoreResults, st_allocated, 0, 0, ERR, st_prepared, -1, 0, 0, 0, false},
    {dmf_SQLMoreResults, st_prepared, 1, 0, OK, st_cursor_open, -1, 1, 0, 0, false},
    {dmf_SQLMoreResults, st_executed, 1, 0, NODATA, st_prepared, -1, 1, 0, 0, false},
    {dmf_SQLMoreResults, st_executed, 0, 0, NODATA, st_cursor_open, -1, 0, 0, 0, false},
    {dmf_SQLMoreResults, st_fetched, 1, 0, NODATA, st_prepared, -1, 1, 0, 0, false},
    {dmf_SQLMoreResults, st_fetched, 0, 0, NODATA, st_allocated, -1, 0, 0, 0, false},
    // the next result is read like the first: the cursor-open step, or after a warning at the next fetch
    {dmf_SQLMoreResults, st_fetched, 0, 0, OK, st_fetched, -1, 0, 0, 0, true},
    {dmf_SQLMoreResults, st_executed, 1, 0, OK, st_executed, -1, 1, 0, 0, true},
    {dmf_SQLMoreResults, st_ext_fetched, 1, 0, INFO, st_executed_info, -1, 1, 0, 0, false},
    {dmf_SQLMoreResults, st_cursor_open, 1, 0, ERR, st_cursor_open, -1, 1, 0, 0, false},
    {dmf_SQLMoreResults, st_executed, 0, 0, STILL, st_executed, -1, 0, dmf_SQLMoreResults, 0, false},
    {dmf_SQLMoreResults, st_prepared, 0, 0, STILL, st_prepared, -1, 0, 0, 0, false},
    // SQLCloseCursor (and SQLFreeStmt with SQL_CLOSE)
    {dmf_SQLCloseCursor, st_fetched, 1, 0, OK, st_prepared, cur_none, 1, 0, 0, false},
    {dmf_SQLCloseCursor, st_executed_info, 0, 0, INFO, st_allocated, cur_none, 0, 0, 0, false},
    {dmf_SQLCloseCursor, st_allocated, 0, 0, OK, st_allocated, cur_none, 0, 0, 0, false},
    {dmf_SQLCloseCursor, st_fetched, 1, 0, ERR, st_fetched, -1, 1, 0, 0, false},
    // result description sets its marker only in states 1, 4, 5, 6
    {dmf_SQLDescribeCol, st_fetched, 1, 0, STILL, st_fetched, -1, 1, dmf_SQLDescribeCol, 0, false},
    {dmf_SQLDescribeCol, st_executed, 1, 0, STILL, st_executed, -1, 1, 0, 0, false},
    {dmf_SQLColAttributes, st_prepared, 1, 0, STILL, st_prepared, -1, 1, dmf_SQLColAttributes, 0, false},
    {dmf_SQLNumResultCols, st_executed, 1, 0, STILL, st_executed, -1, 1, dmf_SQLNumResultCols, 0, false},
    {dmf_SQLGetData, st_fetched, 1, 0, STILL, st_fetched, -1, 1, dmf_SQLGetData, 0, false},
    {dmf_SQLGetData, st_fetched, 1, 0, OK, st_fetched, -1, 1, 0, 0, false},
    // rows of the table not reached above
    {dmf_SQLExecDirect, st_allocated, 0, 0, STILL, st_allocated, -1, 0, dmf_SQLExecDirect, 0, false},
    {dmf_SQLPutData, st_need_data, 1, dmf_SQLExecute, INFO, st_can_put, -1, 1, 0, dmf_SQLExecute, false},
    {dmf_SQLParamData, st_can_put, 1, dmf_SQLExecute, ERR, st_prepared, -1, 1, 0, 0, false},
    {dmf_SQLParamData, st_need_data, 1, dmf_SQLSetPos, ERR, st_ext_fetched, cur_ext_fetched, 1, 0, 0, false},
    {dmf_SQLCancel, st_executed_info, 1, 0, INFO, st_prepared, -1, 1, 0, 0, false},
    {dmf_SQLCancel, st_prepared, 1, 0, OK, st_prepared, -1, 1, 0, 0, false},
    {dmf_SQLFetch, st_cursor_open, 0, 0, NODATA, st_allocated, cur_none, 0, 0, 0, false},
    {dmf_SQLExtendedFetch, st_ext_fetched, 1, 0, ERR, st_ext_fetched, -1, 1, 0, 0, false},
    {dmf_SQLMoreResults, st_cursor_open, 1, 0, NODATA, st_prepared, -1, 1, 0, 0, false},
    {dmf_SQLMoreResults, st_ext_fetched, 1, 0, STILL, st_ext_fetched, -1, 1, dmf_SQLMoreResults, 0, false},
    {dmf_SQLSetCursorName, st_allocated, 0, 0, ERR, st_allocated, -1, 0, 0, 0, false},
    // an execution that touched no row still ran: executed, its row count readable
    {dmf_SQLExecute, st_prepared, 1, 0, NODATA, st_executed, cur_none, 1, 0, 0, false},
    {dmf_SQLExecute, st_cursor_open, 1, 0, NODATA, st_executed, cur_none, 1, 0, 0, false},
    {dmf_SQLExecDirect, st_allocated, 0, 0, NODATA, st_executed, cur_none, 1, 0, 0, false},
    {dmf_SQLParamData, st_can_put, 0, dmf_SQLExecDirect, NODATA, st_executed, cur_none, 0, 0, 0, false},
};

// Runs each row through _veltodm_stmt_next alone, with no driver or connection, so a failure here
// lies in the rules and not in the functions that apply them.
TEST(StatementStateMachine, TransitionsFollowTheSummaryTable) {
  for (const move_case& c : moves) {
    // The expectations below name only a field, so the trace has to say which row failed.
    SCOPED_TRACE(testing::Message() << odbcapi_symtab[c.fn] << " from " << c.from << " rc " << c.rc);
    // Each row starts with an open cursor and no call pending. The sixth member, need_data_from,
    // is not given here and not compared below; the shortcut test covers it.
    const stmt_machine now{c.from, cur_open, c.prepared, 0, c.need_data_fn};
    // Starts true so that the rows expecting false prove the function writes the flag; one it left
    // untouched would fail them.
    bool open_step = true;
    const stmt_machine m = _veltodm_stmt_next(c.fn, now, c.rc, &open_step);
    EXPECT_EQ(m.state, c.state);
    // Turns the -1 of the table back into the cursor state the row began with.
    EXPECT_EQ(m.cursor_state, c.cursor == -1 ? cur_open : c.cursor);
    EXPECT_EQ(m.prepared, c.prepared_after);
    EXPECT_EQ(m.async_fn, c.async_fn);
    EXPECT_EQ(m.need_data_fn, c.need_after);
    EXPECT_EQ(open_step, c.open_step);
  }
}

// The table has the same call from st_fetched with nothing pending, and there STILL records
// SQLDescribeCol. Here SQLExecDirect is already pending, and its marker must survive, or the
// statement would forget which call is still to be finished.
TEST(StatementStateMachine, ResultDescriptionNeverTakesOverAnotherPendingCall) {
  const stmt_machine now{st_fetched, cur_fetched, 1, dmf_SQLExecDirect, 0};
  bool open_step = false;
  EXPECT_EQ(_veltodm_stmt_next(dmf_SQLDescribeCol, now, STILL, &open_step).async_fn, dmf_SQLExecDirect);
}

// The shortcut the workers take past the move may say "nothing moves" only
// where the rules move nothing, for every machine a statement can be in.
TEST(StatementStateMachine, ShortcutPastTheMoveOnlyWhereNothingMoves) {
  // SQL_INVALID_HANDLE has no row in the table, so the shortcut is tried with it only here.
  const SQLRETURN answers[] = {OK, INFO, ERR, NEED, NODATA, STILL, SQL_INVALID_HANDLE};
  // The shortcut is not told the pending call, the need-data function or the prepared flag, so its
  // yes must hold whatever they are. Each yes is therefore tried on 4 x 4 x 2 = 32 machines.
  const int32_t pending[] = {0, dmf_SQLFetch, dmf_SQLGetData, dmf_SQLExecDirect};
  const int32_t need_data[] = {0, dmf_SQLExecute, dmf_SQLSetPos, dmf_SQLBulkOperations};
  int shortcuts = 0;
  // Starts after dmf_UNKNOWN_FUNCTION and stops before dmf_end, so a function added between them
  // is covered without a change here.
  for (int fn = dmf_UNKNOWN_FUNCTION + 1; fn < dmf_end; ++fn)
    for (int32_t state = st_allocated; state < st_count; ++state)
      for (int32_t cursor = cur_none; cursor <= cur_ext_fetched; ++cursor)
        for (int32_t prepared = 0; prepared <= 1; ++prepared)
          for (int32_t async_fn : pending)
            for (int32_t need_fn : need_data)
              for (SQLRETURN rc : answers) {
                // Only a yes is put to the test. A no where nothing would move is allowed, since
                // it merely sends the worker through the full move. Leaving here also spares
                // building a trace for the combinations that are skipped.
                if (!stmt_answer_moves_nothing(fn, state, cursor, rc)) continue;
                ++shortcuts;
                SCOPED_TRACE(testing::Message() << odbcapi_symtab[fn] << " from " << state << "/" << cursor
                                                << " pending " << async_fn << " rc " << rc);
                // All six members are given, so that the comparisons below start from known
                // values, need_data_from included.
                const stmt_machine now{state, cursor, prepared, async_fn, need_fn, st_fetched};
                bool open_step = true;
                const stmt_machine m = _veltodm_stmt_next(fn, now, rc, &open_step);
                // Skipping the move skips the cursor-open step too, so a yes is wrong wherever the
                // rules ask for that step, even if no member changes.
                EXPECT_FALSE(open_step);
                EXPECT_EQ(m.state, now.state);
                EXPECT_EQ(m.cursor_state, now.cursor_state);
                EXPECT_EQ(m.prepared, now.prepared);
                EXPECT_EQ(m.async_fn, now.async_fn);
                EXPECT_EQ(m.need_data_fn, now.need_data_fn);
                // A new member of stmt_machine needs its own line here, or the shortcut could skip
                // a change to it unnoticed.
                EXPECT_EQ(m.need_data_from, now.need_data_from);
              }
  // Without this, a shortcut that always said no would pass, as no expectation in the loops would
  // ever run.
  EXPECT_GT(shortcuts, 0);
}

}  // namespace
