// Descriptor records: which ones are implicit, and the life of the implicit
// descriptors that come and go with their statement.
#include "descriptor.h"

#include <cstdlib>

#include "dm/diag.h"
#include "statement.h"

extern "C" bool _veltodm_desc_is_implicit(const descriptor_rec* desc) {
  const statement_rec* owner = desc->owner_stmt;
  return owner != nullptr && owner->head.handle_type == SQL_HANDLE_STMT && owner->conn != nullptr;
}

extern "C" descriptor_rec* _veltodm_new_implicit_desc(connection_rec* conn, statement_rec* stmt) {
  auto* desc = static_cast<descriptor_rec*>(calloc(1, sizeof(descriptor_rec)));
  if (desc == nullptr) return nullptr;
  desc->head.handle_type = SQL_HANDLE_DESC;
  desc->conn = conn;
  desc->owner_stmt = stmt;
  return desc;
}

extern "C" void _veltodm_release_desc(descriptor_rec* desc) {
  if (desc == nullptr) return;
  _veltodm_freesqlerrlist(desc->head.diag_list);
  desc->head.diag_list = nullptr;
  desc->head.handle_type = 0;
  free(desc);
}
