// Writing profile strings in the scopes the configuration mode chooses.
#include <odbcinst.h>

#include "config.h"
#include "config_location.h"
#include "config_mode.h"
#include "installer_error.h"
#include "profile_core.h"
#include "wide_arg.h"

namespace {

struct write_request {
  const char* section;
  const char* key;
  const char* value;
};

BOOL write_file(const write_request& w, const char* file) {
  return _veltodm_profile_write(w.section, w.key, w.value, file, PROFILE_FILE_LOGICAL);
}

// Whether the core refuses the write before it opens any file.
bool refused_by_core(const write_request& w) {
  return w.section == nullptr || *w.section == '\0' ||
         !_veltodm_cfg_write_allowed(w.section, w.key, w.key != nullptr ? w.value : nullptr);
}

// The scope's data-source file, accepted even when it does not exist yet.
BOOL write_located(const write_request& w, bool fall_back_to_system) {
  // Locating creates a missing user file, so a write the core refuses goes to
  // it unlocated: it pushes the refusal's error and touches no file.
  if (refused_by_core(w)) return write_file(w, nullptr);
  char path[PROFILE_PATH_SIZE];
  const char* located = _veltoadm_getinifile(path, PROFILE_PATH_SIZE, INI_KIND_DSN, 1);
  if (located == nullptr && fall_back_to_system) {
    _veltodm_inst_clear_errors();
    wSystemDSN = 1;
    located = _veltoadm_getinifile(path, PROFILE_PATH_SIZE, INI_KIND_DSN, 1);
  }
  return located != nullptr ? write_file(w, located) : FALSE;
}

BOOL write_in_scope(const write_request& w, const char* file, short scope) {
  wSystemDSN = scope;
  return file != nullptr ? write_file(w, file) : write_located(w, false);
}

// With a file name a failed user-scope write is retried in the system scope;
// without one the system file is used only when no user file can be located,
// and a failed write is not retried.
BOOL write_both_scopes(const write_request& w, const char* file) {
  wSystemDSN = 0;
  if (file == nullptr) return write_located(w, true);
  if (write_file(w, file)) return TRUE;
  _veltodm_inst_clear_errors();
  wSystemDSN = 1;
  return write_file(w, file);
}

}  // namespace

extern "C" {

BOOL SQL_API SQLWritePrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString,
                                          LPCSTR lpszFilename) {
  _veltodm_inst_clear_errors();
  const write_request w{lpszSection, lpszEntry, lpszString};
  return _veltodm_in_scopes_of<BOOL>(
      _veltodm_inst_take_mode(), FALSE, [&] { return write_both_scopes(w, lpszFilename); },
      [&](short scope) { return write_in_scope(w, lpszFilename, scope); });
}

BOOL SQL_API SQLWritePrivateProfileStringW(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszString,
                                           LPCWSTR lpszFilename) {
  const utf8_arg section(lpszSection), key(lpszEntry), value(lpszString), file(lpszFilename);
  if (!all_converted({&section, &key, &value, &file})) {
    _veltodm_inst_end_profile_call();
    return FALSE;
  }
  return SQLWritePrivateProfileString(section.get(), key.get(), value.get(), file.get());
}

BOOL SQL_API SQLSetKeywordValue(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString) {
  return SQLWritePrivateProfileString(lpszSection, lpszEntry, lpszString, "odbc.ini");
}

BOOL SQL_API SQLSetKeywordValueW(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszString) {
  return SQLWritePrivateProfileStringW(lpszSection, lpszEntry, lpszString, L"odbc.ini");
}

}  // extern "C"
