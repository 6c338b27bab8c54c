#include "diag.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "global_lock.h"

const sqlerrmsg_row sqlerrmsg_tab[ss_end + 1] = {
#define X(state, message) {ss_##state, #state, message},
    VELTO_SQLSTATES(X)
#undef X
    {ss_end, nullptr, nullptr},
};

namespace {

// A record and its copy of the message share one allocation, so a push costs
// one malloc and a pop one free.
diag_rec* make_record(int code, int32_t index, const char* message, diag_rec* next) {
  size_t text_size = message ? std::strlen(message) + 1 : 0;
  void* block = std::malloc(sizeof(diag_rec) + text_size);
  if (block == nullptr) return nullptr;
  diag_rec* record = static_cast<diag_rec*>(block);
  char* text = nullptr;
  if (message) {
    text = reinterpret_cast<char*>(record + 1);
    std::memcpy(text, message, text_size);
  }
  *record = diag_rec{code, index, text, next};
  return record;
}

const sqlerrmsg_row* find_row(int32_t code, const sqlerrmsg_row* table) {
  for (const sqlerrmsg_row* row = table; row->code != ss_end; ++row) {
    if (row->code == code) return row;
  }
  return nullptr;
}

}  // namespace

diag_rec* _veltodm_pushsqlerr(diag_rec* head, int code, const char* message) {
  int32_t index = head ? head->index + 1 : 0;
  if (index == diag_queue_limit) {
    // Full: the newest record takes the new code and text, the older records
    // stay, so the first failures of a long call remain readable. Without a
    // text of its own the record is overwritten where it is and nothing can
    // fail; a text needs a block to be copied into.
    if (message == nullptr) {
      head->code = code;
      head->message = nullptr;
      return head;
    }
    diag_rec* replacement = make_record(code, head->index, message, head->next);
    if (replacement == nullptr) return head;
    std::free(head);
    return replacement;
  }
  assert(index < diag_queue_limit);
  diag_rec* record = make_record(code, index, message, head);
  return record ? record : head;
}

diag_rec* _veltodm_popsqlerr(diag_rec* head) {
  if (head == nullptr) return nullptr;
  diag_rec* rest = head->next;
  std::free(head);
  return rest;
}

void _veltodm_freesqlerrlist(diag_rec* head) {
  while (head) head = _veltodm_popsqlerr(head);
}

const char* _veltodm_getsqlstate(const diag_rec* record, const sqlerrmsg_row* table) {
  if (record == nullptr || table == nullptr) return nullptr;
  // S1009 is reported under its ODBC 3 name; its message stays its own.
  int32_t code = record->code == ss_S1009 ? ss_HY009 : record->code;
  const sqlerrmsg_row* row = find_row(code, table);
  return row ? row->sqlstate : nullptr;
}

const char* _veltodm_getsqlerrmsg(const diag_rec* record, const sqlerrmsg_row* table) {
  if (record == nullptr) return nullptr;
  if (record->message) return record->message;
  if (table == nullptr) return nullptr;
  const sqlerrmsg_row* row = find_row(record->code, table);
  return row ? row->message : nullptr;
}

void dm_push_diag(handle_head* head, sqlstate_id code, const char* message) {
  global_lock_unless_held lock;
  head->diag_list = _veltodm_pushsqlerr(head->diag_list, code, message);
}
