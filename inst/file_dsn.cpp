// File data sources: ".dsn" files read and written key by key through the
// one-file profile cores, always by path. The mode chooses nothing here, but
// like every profile read and write each call takes it when it starts, which
// leaves it at rest.
#include "file_dsn.h"

#include <odbcinst.h>

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "config_mode.h"
#include "installer_error.h"
#include "profile_core.h"
#include "profile_read.h"
#include "strlcpy.h"
#include "text_conv.h"
#include "wide_arg.h"

#ifndef VELTO_FILEDSN_DIR
#define VELTO_FILEDSN_DIR "/usr/local/etc/ODBCDataSources"
#endif

namespace {

constexpr const char* dsn_suffix = ".dsn";

bool ends_in_dsn_suffix(const char* path) {
  const size_t length = std::strlen(path);
  const size_t suffix = std::strlen(dsn_suffix);
  return length >= suffix && strcasecmp(path + length - suffix, dsn_suffix) == 0;
}

// Writes the directory into dir (dir_size bytes) when it is configured and
// returns it, else returns the built-in directory.
const char* file_dsn_directory(char* dir, int dir_size) {
  if (const char* from_env = std::getenv("FILEDSNPATH")) return from_env;
  const int length =
      _veltodm_profile_get_in_mode(ODBC_BOTH_DSN, "ODBC", "FileDSNPath", "", dir, dir_size, "odbcinst.ini");
  if (length >= dir_size - 1) return nullptr;  // cut: no usable directory
  return length > 0 ? dir : VELTO_FILEDSN_DIR;
}

}  // namespace

extern "C" {

const char* _veltodm_getdsnfile(const char* name, char* path, size_t size) {
  if (path == nullptr || size == 0) return name;
  path[0] = '\0';
  if (name == nullptr) return name;

  bool fits = true;
  if (std::strchr(name, '/') != nullptr) {
    fits = _veltodm_strlcpy(path, name, size) < size;
  } else {
    char configured[PROFILE_PATH_SIZE];
    const char* dir = file_dsn_directory(configured, static_cast<int>(sizeof configured));
    fits = dir != nullptr && _veltodm_strlcpy(path, dir, size) < size && _veltodm_strlcat(path, "/", size) < size &&
           _veltodm_strlcat(path, name, size) < size;
  }
  if (fits && !ends_in_dsn_suffix(path)) fits = _veltodm_strlcat(path, dsn_suffix, size) < size;
  // A cut path would name some other file; an empty one names none.
  if (!fits) path[0] = '\0';
  return name;
}

BOOL SQL_API SQLWriteFileDSN(LPCSTR lpszFileName, LPCSTR lpszAppName, LPCSTR lpszKeyName, LPCSTR lpszString) {
  _veltodm_inst_take_mode();
  _veltodm_inst_clear_errors();
  if (lpszFileName == nullptr) {
    _veltodm_inst_push_error(ODBC_ERROR_INVALID_PATH);
    return FALSE;
  }
  char path[PROFILE_PATH_SIZE];
  _veltodm_getdsnfile(lpszFileName, path, sizeof path);
  return _veltodm_profile_write(lpszAppName, lpszKeyName, lpszString, path, PROFILE_FILE_PATH);
}

BOOL SQL_API SQLReadFileDSN(LPCSTR lpszFileName, LPCSTR lpszAppName, LPCSTR lpszKeyName, LPSTR lpszString,
                            WORD cbString, WORD* pcbString) {
  _veltodm_inst_take_mode();
  _veltodm_inst_clear_errors();
  BOOL result = FALSE;
  int count = 0;
  if (lpszString == nullptr || cbString == 0) {
    _veltodm_inst_push_error(ODBC_ERROR_INVALID_BUFF_LEN);
  } else if (lpszAppName == nullptr && lpszKeyName != nullptr) {
    _veltodm_inst_push_error(ODBC_ERROR_INVALID_REQUEST_TYPE);
  } else if (lpszFileName == nullptr) {
    _veltodm_inst_push_error(ODBC_ERROR_INVALID_PATH);
  } else {
    char path[PROFILE_PATH_SIZE];
    _veltodm_getdsnfile(lpszFileName, path, sizeof path);
    const short errors_before = numerrors;
    count = _veltodm_profile_read(lpszAppName, lpszKeyName, "", lpszString, cbString, path, PROFILE_FILE_PATH);
    result = numerrors == errors_before ? TRUE : FALSE;

    // Lists come back as names each followed by ";". A list that filled the
    // buffer counts up to its last byte, which stays the terminator.
    const int text_end = count < cbString ? count : cbString - 1;
    for (int i = 0; i < text_end; ++i) {
      if (lpszString[i] == '\0') lpszString[i] = ';';
    }
    assert(text_end < cbString);
    lpszString[text_end] = '\0';
  }
  if (pcbString != nullptr) *pcbString = static_cast<WORD>(count);
  // A cut list counts the whole buffer, one more than a full one.
  if (cbString != 0 && count + 1 >= cbString) {
    _veltodm_inst_push_error(ODBC_ERROR_OUTPUT_STRING_TRUNCATED);
    return FALSE;
  }
  return result;
}

BOOL SQL_API SQLWriteFileDSNW(LPCWSTR lpszFileName, LPCWSTR lpszAppName, LPCWSTR lpszKeyName,
                              LPCWSTR lpszString) {
  _veltodm_inst_take_mode();
  const utf8_arg file(lpszFileName), section(lpszAppName), key(lpszKeyName), value(lpszString);
  if (!all_converted({&file, &section, &key, &value})) return FALSE;
  return SQLWriteFileDSN(file.get(), section.get(), key.get(), value.get());
}

BOOL SQL_API SQLReadFileDSNW(LPCWSTR lpszFileName, LPCWSTR lpszAppName, LPCWSTR lpszKeyName,
                             LPWSTR lpszString, WORD cbString, WORD* pcbString) {
  _veltodm_inst_take_mode();
  if (lpszString != nullptr && cbString > 0) lpszString[0] = L'\0';
  const utf8_arg file(lpszFileName), section(lpszAppName), key(lpszKeyName);
  if (!all_converted({&file, &section, &key})) return FALSE;
  if (lpszString == nullptr || cbString == 0) {
    return SQLReadFileDSN(file.get(), section.get(), key.get(), nullptr, 0, pcbString);
  }

  // Up to four UTF-8 bytes a character, within what a 16-bit size can say.
  const unsigned wanted = cbString * 4u;
  const WORD bytes = static_cast<WORD>(wanted > 0xFFFFu ? 0xFFFFu : wanted);
  char* utf8 = static_cast<char*>(std::calloc(static_cast<size_t>(bytes) + 1, 1));
  if (utf8 == nullptr) {
    _veltodm_inst_push_error(ODBC_ERROR_OUT_OF_MEM);
    return FALSE;
  }
  BOOL result = SQLReadFileDSN(file.get(), section.get(), key.get(), utf8, bytes, pcbString);
  if (result) {
    // The wide buffer can be shorter than the UTF-8 text: a cut is reported as
    // the 8-bit read reports a full buffer.
    if (dm_StrCopyOut2_U8toW(utf8, lpszString, cbString, nullptr) != 0) {
      _veltodm_inst_push_error(ODBC_ERROR_OUTPUT_STRING_TRUNCATED);
      result = FALSE;
    }
    // Measured here rather than through the copy-out's 16-bit signed count: the
    // text has at most 65535 bytes, so its characters always fit the WORD.
    if (pcbString != nullptr) *pcbString = static_cast<WORD>(utf8_decoded_len(utf8));
  }
  std::free(utf8);
  return result;
}

}  // extern "C"
