// Data source names: which characters and lengths a name may have.
#include <odbcinst.h>

#include <cstddef>

#include "installer_error.h"

namespace {

// Characters that would break a name out of a connection string, a section
// header or a key.
constexpr const char forbidden_in_dsn[] = "[]{}(),;?*=!@\\";
constexpr size_t max_dsn_length = 31;

template <typename Char>
BOOL valid_dsn_chars(const Char* name) {
  if (name == nullptr) return FALSE;
  for (; *name != 0; ++name) {
    for (const char* f = forbidden_in_dsn; *f != '\0'; ++f) {
      if (*name == static_cast<Char>(*f)) return FALSE;
    }
  }
  return TRUE;
}

// Length in characters, counted no further than one past the longest name.
template <typename Char>
size_t bounded_length(const Char* name) {
  size_t length = 0;
  while (length <= max_dsn_length && name[length] != 0) ++length;
  return length;
}

template <typename Char>
BOOL valid_dsn(const Char* name) {
  _veltodm_inst_clear_errors();
  if (name == nullptr || bounded_length(name) == 0 || bounded_length(name) > max_dsn_length) {
    _veltodm_inst_push_error(ODBC_ERROR_GENERAL_ERR);
    return FALSE;
  }
  return valid_dsn_chars(name);
}

}  // namespace

extern "C" {

BOOL SQL_API ValidDSN(LPCSTR lpszDSN) { return valid_dsn_chars(lpszDSN); }
BOOL SQL_API ValidDSNW(LPCWSTR lpszDSN) { return valid_dsn_chars(lpszDSN); }
BOOL SQL_API SQLValidDSN(LPCSTR lpszDSN) { return valid_dsn(lpszDSN); }
BOOL SQL_API SQLValidDSNW(LPCWSTR lpszDSN) { return valid_dsn(lpszDSN); }

}  // extern "C"
