// Descriptor records: which ones are implicit, and the life of the implicit
// descriptors that come and go with their statement.
#include "descriptor.h"

#include <cstdlib>

#include "dm/connection.h"
#include "dm/diag.h"
#include "dm/env.h"
#include "statement.h"

// Reads the owner's record, so a non-null owner_stmt must still point to readable memory. An owner
// without the statement tag or a connection does not count.
extern "C" bool _veltodm_desc_is_implicit(const descriptor_rec* desc) {
  const statement_rec* owner = desc->owner_stmt;
  return owner != nullptr && owner->head.handle_type == SQL_HANDLE_STMT && owner->conn != nullptr;
}

extern "C" descriptor_rec* _veltodm_known_desc(const app_env_rec* env, const void* handle) {
  if (env == nullptr || handle == nullptr) return nullptr;
  // Only addresses are compared, so a stale or foreign handle simply matches nothing.
  for (const connection_rec* c = env->connections; c != nullptr; c = c->next) {
    for (descriptor_rec* d = c->descriptors; d != nullptr; d = d->next)
      if (d == handle) return d;
    for (const statement_rec* s = c->statements; s != nullptr; s = s->next)
      for (descriptor_rec* d : s->implicit_desc)
        if (d != nullptr && d == handle) return d;
  }
  return nullptr;
}

extern "C" descriptor_rec* _veltodm_new_implicit_desc(connection_rec* conn, statement_rec* stmt) {
  // The zero fill leaves next and driver_hdesc null; storing the record in a statement's slot is
  // left to the caller.
  auto* desc = static_cast<descriptor_rec*>(calloc(1, sizeof(descriptor_rec)));
  if (desc == nullptr) return nullptr;
  desc->head.handle_type = SQL_HANDLE_DESC;
  desc->conn = conn;
  desc->owner_stmt = stmt;
  return desc;
}

// Does not unlink the record, so the caller must take it off its list or slot, or a dangling
// pointer remains.
extern "C" void _veltodm_release_desc(descriptor_rec* desc) {
  if (desc == nullptr) return;
  _veltodm_freesqlerrlist(desc->head.diag_list);
  desc->head.diag_list = nullptr;
  desc->head.handle_type = 0;
  free(desc);
}
