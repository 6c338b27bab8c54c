// The diagnostic records of a handle as the application reads them, through
// SQLGetDiagRec: the manager's own first, oldest first (their messages bear
// the manager's prefix), then the driver's.
#pragma once

#include <sql.h>

#include <string>
#include <vector>

namespace velto_test {

struct diag_record {
  std::string state;
  std::string message;
};

inline constexpr const char* manager_prefix = "[Velto][Driver Manager]";

inline bool from_manager(const diag_record& r) { return r.message.rfind(manager_prefix, 0) == 0; }

// Record n, or false when SQLGetDiagRec has none.
inline bool read_record(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT n, diag_record* out) {
  SQLCHAR state[6] = {};
  SQLCHAR message[1024] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, n, state, &native, message, sizeof message, &length))) return false;
  *out = {reinterpret_cast<char*>(state), reinterpret_cast<char*>(message)};
  return true;
}

// Every record; with manager_only the manager's alone, the reading ending at
// the first of the driver's.
inline std::vector<diag_record> diag_records(SQLSMALLINT type, SQLHANDLE handle, bool manager_only) {
  std::vector<diag_record> out;
  diag_record r;
  for (SQLSMALLINT n = 1; n < 100 && read_record(type, handle, n, &r); ++n) {
    if (manager_only && !from_manager(r)) break;
    out.push_back(r);
  }
  return out;
}

// The SQLSTATEs of the manager's own records.
inline std::vector<std::string> manager_states(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<std::string> out;
  for (const diag_record& r : diag_records(type, handle, true)) out.push_back(r.state);
  return out;
}

}  // namespace velto_test
