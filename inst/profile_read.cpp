// Reading profile strings in the scopes the configuration mode chooses.
#include <odbcinst.h>

#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "config_location.h"
#include "config_mode.h"
#include "installer_error.h"
#include "profile_core.h"
#include "profile_read.h"
#include "text_conv.h"
#include "wide_arg.h"

namespace {

struct read_request {
  const char* section;
  const char* key;
  const char* dflt;
  char* buffer;
  int size;
};

int read_file(const read_request& r, const char* file) {
  return _veltodm_profile_read(r.section, r.key, r.dflt, r.buffer, r.size, file, PROFILE_FILE_LOGICAL);
}

// With a file name that file, else the current scope's data-source file when
// one is found.
int read_in_scope(const read_request& r, const char* file, short scope) {
  wSystemDSN = scope;
  if (file != nullptr) return read_file(r, file);
  char path[PROFILE_PATH_SIZE];
  return _veltoadm_getinifile(path, PROFILE_PATH_SIZE, INI_KIND_DSN, 0) != nullptr ? read_file(r, path) : 0;
}

// User scope first; the system scope only when the user scope gave nothing at
// all, so a non-empty default from the user scope stands.
int read_both_scopes(const read_request& r, const char* file) {
  const int result = read_in_scope(r, file, 0);
  if (result != 0) return result;
  _veltodm_inst_clear_errors();
  return read_in_scope(r, file, 1);
}

}  // namespace

extern "C" {

int _veltodm_profile_get_in_mode(unsigned short mode, const char* section, const char* key, const char* dflt,
                                 char* buffer, int size, const char* file) {
  _veltodm_inst_clear_errors();
  // Terminated before any check, so no exit leaves the caller reading garbage.
  if (buffer != nullptr && size >= 1) buffer[0] = '\0';
  if (buffer == nullptr || size < 1) {
    _veltodm_inst_push_error(ODBC_ERROR_INVALID_BUFF_LEN);
    return 0;
  }
  if (dflt == nullptr) {
    _veltodm_inst_push_error(ODBC_ERROR_GENERAL_ERR);
    return 0;
  }
  const read_request r{section, key, dflt, buffer, size};
  return _veltodm_in_scopes_of(
      mode, 0, [&] { return read_both_scopes(r, file); }, [&](short scope) { return read_in_scope(r, file, scope); });
}

int _veltodm_profile_get(unsigned short mode, const char* section, const char* key, const char* dflt,
                         char* buffer, int size, const char* file) {
  _veltodm_inst_take_mode();
  return _veltodm_profile_get_in_mode(mode, section, key, dflt, buffer, size, file);
}

int SQL_API SQLGetPrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault,
                                       LPSTR lpszRetBuffer, int cbRetBuffer, LPCSTR lpszFilename) {
  return _veltodm_profile_get_in_mode(_veltodm_inst_take_mode(), lpszSection, lpszEntry, lpszDefault,
                                      lpszRetBuffer, cbRetBuffer, lpszFilename);
}

int SQL_API SQLGetPrivateProfileStringW(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszDefault,
                                        LPWSTR lpszRetBuffer, int cbRetBuffer, LPCWSTR lpszFilename) {
  if (lpszRetBuffer != nullptr && cbRetBuffer >= 1) lpszRetBuffer[0] = L'\0';
  const utf8_arg section(lpszSection), key(lpszEntry), dflt(lpszDefault), file(lpszFilename);
  if (!all_converted({&section, &key, &dflt, &file})) {
    _veltodm_inst_end_profile_call();
    return 0;
  }
  if (lpszRetBuffer == nullptr || cbRetBuffer < 1) {
    return SQLGetPrivateProfileString(section.get(), key.get(), dflt.get(), nullptr, cbRetBuffer, file.get());
  }

  // Up to four UTF-8 bytes a character; the size is bounded first so the byte
  // count cannot overflow.
  const int chars = cbRetBuffer > (INT_MAX - 1) / 4 ? (INT_MAX - 1) / 4 : cbRetBuffer;
  const int bytes = chars * 4;
  char* utf8 = static_cast<char*>(std::calloc(static_cast<size_t>(bytes) + 1, 1));
  if (utf8 == nullptr) {
    _veltodm_inst_push_error(ODBC_ERROR_OUT_OF_MEM);
    _veltodm_inst_end_profile_call();
    return 0;
  }
  const int count = SQLGetPrivateProfileString(section.get(), key.get(), dflt.get(), utf8, bytes, file.get());

  int result = 0;
  bool cut = false;
  const bool single_value = section.get() && *section.get() && key.get() && *key.get();
  if (count <= 0 || single_value) {
    cut = dm_StrCopyOut2_U8toW(utf8, lpszRetBuffer, static_cast<uint64_t>(cbRetBuffer), nullptr) != 0;
    // Counted here: the copy-out's 16-bit count stops at 32767. The text has
    // fewer than INT_MAX bytes, so its characters fit the int.
    result = static_cast<int>(utf8_decoded_len(utf8));
  } else {
    // A list: each name with its terminator, counted as the 8-bit list is
    // (names and their terminators, not the list's final one), always leaving
    // room for the final terminator.
    int written = 0;
    for (const char* name = utf8; name < utf8 + count && *name != '\0'; name += std::strlen(name) + 1) {
      const int room = cbRetBuffer - written - 1;
      cut = room <= 0;
      if (cut) break;
      SQLWCHAR* out = lpszRetBuffer + written;
      cut = dm_StrCopyOut2_U8toW(name, out, static_cast<uint64_t>(room), nullptr) != 0;
      // Measured as written: a malformed name decodes shorter than its bytes suggest.
      written += static_cast<int>(std::wcslen(out)) + 1;
      if (cut) break;
    }
    assert(written < cbRetBuffer);
    lpszRetBuffer[written] = L'\0';
    result = written;
  }
  // Text cut to the caller's buffer is flagged as the 8-bit read flags a full
  // one, once: a count that filled the UTF-8 buffer was flagged by that read.
  if (cut && count < bytes - 1) _veltodm_inst_push_error(ODBC_ERROR_INVALID_BUFF_LEN);
  std::free(utf8);
  return result;
}

BOOL SQL_API SQLGetKeywordValue(LPCSTR lpszSection, LPCSTR lpszEntry, LPSTR lpszRetBuffer, int cbRetBuffer,
                                int* pcbValue) {
  const int count = SQLGetPrivateProfileString(lpszSection, lpszEntry, "", lpszRetBuffer, cbRetBuffer, "odbc.ini");
  if (pcbValue != nullptr) *pcbValue = count;
  return count != 0 ? TRUE : FALSE;
}

BOOL SQL_API SQLGetKeywordValueW(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPWSTR lpszRetBuffer,
                                 int cbRetBuffer, int* pcbValue) {
  const int count = SQLGetPrivateProfileStringW(lpszSection, lpszEntry, L"", lpszRetBuffer, cbRetBuffer, L"odbc.ini");
  if (pcbValue != nullptr) *pcbValue = count;
  return count != 0 ? TRUE : FALSE;
}

}  // extern "C"
