// The diagnostics queue and the SQLSTATE table.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "dm/diag.h"
#include "dm/global_lock.h"

namespace {

TEST(SqlstateTable, RowsAreNumberedByCodeAndEndWithTheSentinel) {
  std::set<std::string> states;
  for (int row = 0; row < ss_end; ++row) {
    EXPECT_EQ(sqlerrmsg_tab[row].code, row);
    ASSERT_NE(sqlerrmsg_tab[row].sqlstate, nullptr);
    ASSERT_NE(sqlerrmsg_tab[row].message, nullptr);
    EXPECT_EQ(std::strlen(sqlerrmsg_tab[row].sqlstate), 5u) << row;
    states.insert(sqlerrmsg_tab[row].sqlstate);
  }
  EXPECT_EQ(states.size(), size_t{ss_end});
  EXPECT_EQ(ss_end, 102);
  EXPECT_EQ(sqlerrmsg_tab[ss_end].code, ss_end);
  EXPECT_EQ(sqlerrmsg_tab[ss_end].sqlstate, nullptr);
  EXPECT_EQ(sqlerrmsg_tab[ss_end].message, nullptr);

  struct row_case {
    sqlstate_id code;
    int row;
    const char* sqlstate;
    const char* message;
  };
  const row_case rows[] = {
      {ss_00000, 0, "00000", ""},
      {ss_08003, 15, "08003", "Connect not open"},
      {ss_HY009, 38, "HY009", "Invalid use of null pointer"},
      {ss_HY010, 39, "HY010", "Function sequence error"},
      {ss_IM002, 47, "IM002", "Data source name not found and no default driver specified. Driver could not be loaded"},
      {ss_IM004, 49, "IM004", "Driver's SQLAllocEnv() failed"},
      {ss_S1009, 74, "S1009", "Invalid argument value"},
      {ss_S1010, 75, "S1010", "Function sequence error"},
      {ss_S1T00, 101, "S1T00", "Timeout expired"},
  };
  for (const row_case& r : rows) {
    SCOPED_TRACE(r.sqlstate);
    EXPECT_EQ(r.code, r.row);
    EXPECT_STREQ(sqlerrmsg_tab[r.row].sqlstate, r.sqlstate);
    EXPECT_STREQ(sqlerrmsg_tab[r.row].message, r.message);
  }
}

TEST(DiagQueue, KeepsAtMost64AndTheOldestStay) {
  diag_rec* queue = nullptr;
  for (int i = 0; i < diag_queue_limit; ++i) queue = _veltodm_pushsqlerr(queue, ss_HY010, nullptr);
  queue = _veltodm_pushsqlerr(queue, ss_IM001, "newest");
  queue = _veltodm_pushsqlerr(queue, ss_IM002, "newer still");
  int count = 0;
  int expected_index = diag_queue_limit - 1;
  for (const diag_rec* r = queue; r != nullptr; r = r->next) {
    EXPECT_EQ(r->index, expected_index--);
    ++count;
  }
  EXPECT_EQ(count, diag_queue_limit);
  EXPECT_EQ(queue->code, ss_IM002);
  EXPECT_STREQ(queue->message, "newer still");
  EXPECT_EQ(queue->next->code, ss_HY010);
  // A push without a text of its own overwrites the newest record in place.
  EXPECT_EQ(_veltodm_pushsqlerr(queue, ss_S1010, nullptr), queue);
  EXPECT_EQ(queue->code, ss_S1010);
  EXPECT_EQ(queue->message, nullptr);
  EXPECT_EQ(queue->index, diag_queue_limit - 1);
  _veltodm_freesqlerrlist(queue);
}

TEST(DiagQueue, PopsNewestFirst) {
  diag_rec* queue = nullptr;
  for (sqlstate_id code : {ss_01000, ss_01002, ss_01004}) queue = _veltodm_pushsqlerr(queue, code, nullptr);
  for (sqlstate_id code : {ss_01004, ss_01002, ss_01000}) {
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->code, code);
    queue = _veltodm_popsqlerr(queue);
  }
  EXPECT_EQ(queue, nullptr);
  EXPECT_EQ(_veltodm_popsqlerr(nullptr), nullptr);
  _veltodm_freesqlerrlist(nullptr);
}

// The dynamic loader frees its error text at its next error, so a record
// must not point into the caller's text; neither when it is pushed nor when
// it replaces the newest record of a full queue.
TEST(DiagQueue, RecordOwnsItsMessage) {
  char text[] = "libx.so: cannot open shared object file";
  diag_rec* queue = _veltodm_pushsqlerr(nullptr, ss_00000, text);
  std::memset(text, 'z', sizeof text - 1);
  EXPECT_STREQ(queue->message, "libx.so: cannot open shared object file");
  for (int i = 1; i < diag_queue_limit; ++i) queue = _veltodm_pushsqlerr(queue, ss_IM003, nullptr);
  char late[] = "late";
  queue = _veltodm_pushsqlerr(queue, ss_00000, late);
  late[0] = 'L';
  EXPECT_STREQ(queue->message, "late");
  _veltodm_freesqlerrlist(queue);
}

TEST(DiagLookup, StateAndMessageByCode) {
  struct lookup_case {
    int code;
    const char* own_message;
    const char* sqlstate;  // null: none
    const char* message;
  };
  const lookup_case cases[] = {
      {ss_S1009, nullptr, "HY009", "Invalid argument value"},
      {ss_HY009, nullptr, "HY009", "Invalid use of null pointer"},
      {ss_00000, "abc", "00000", "abc"},
      {ss_00000, nullptr, "00000", ""},
      {ss_IM002, "x", "IM002", "x"},
      {999, nullptr, nullptr, nullptr},
      {999, "own", nullptr, "own"},
  };
  for (const lookup_case& c : cases) {
    SCOPED_TRACE(c.code);
    diag_rec* rec = _veltodm_pushsqlerr(nullptr, c.code, c.own_message);
    const char* state = _veltodm_getsqlstate(rec, sqlerrmsg_tab);
    const char* message = _veltodm_getsqlerrmsg(rec, sqlerrmsg_tab);
    EXPECT_STREQ(state, c.sqlstate);
    EXPECT_STREQ(message, c.message);
    // Without a table only the record's own text is known.
    EXPECT_EQ(_veltodm_getsqlstate(rec, nullptr), nullptr);
    EXPECT_STREQ(_veltodm_getsqlerrmsg(rec, nullptr), c.own_message);
    _veltodm_freesqlerrlist(rec);
  }
  EXPECT_EQ(_veltodm_getsqlstate(nullptr, sqlerrmsg_tab), nullptr);
  EXPECT_EQ(_veltodm_getsqlerrmsg(nullptr, sqlerrmsg_tab), nullptr);
}

// Workers call the push whether their entry point holds the mutex or not; it
// must take the mutex exactly when the caller does not hold it.
TEST(DiagPush, TakesTheMutexOnlyWhenNotHeld) {
  handle_head head{SQL_HANDLE_DBC, nullptr, 0};
  dm_push_diag(&head, ss_HY010);
  EXPECT_FALSE(dm_global_lock_held());
  {
    global_lock_guard lock;
    dm_push_diag(&head, ss_IM001, "held");
    EXPECT_TRUE(dm_global_lock_held());
  }
  ASSERT_NE(head.diag_list, nullptr);
  EXPECT_EQ(head.diag_list->code, ss_IM001);
  EXPECT_EQ(head.diag_list->next->code, ss_HY010);
  _veltodm_freesqlerrlist(head.diag_list);
}

// The test builds make the global mutex error-checking: a second lock by the
// same thread aborts instead of hanging.
TEST(GlobalLockDeathTest, SecondLockByOneThreadAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        dm_global_lock();
        dm_global_lock();
      },
      "");
}

}  // namespace
