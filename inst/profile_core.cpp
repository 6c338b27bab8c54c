#include "profile_core.h"

#include <odbcinst.h>

#include <cstring>

#include "config.h"
#include "config_location.h"
#include "installer_error.h"
#include "strlcpy.h"

namespace {

constexpr const char* data_source_file = "odbc.ini";

int open_image(config_image** image, const char* file, int naming, int create) {
  if (naming == PROFILE_FILE_PATH) return _veltodm_cfg_init(image, file, create);
  return _veltodm_cfg_search_init(image, file, create);
}

// Copies a single value into buffer: the key's value, else the default, where
// no default, the empty one and the one blank all mean the empty string. The
// file is searched without building an image of it. -1 when no file can be read.
int read_value(const char* section, const char* key, const char* dflt, char* buffer, int size, const char* file,
               int naming) {
  char located[PROFILE_PATH_SIZE];
  const char* path = naming == PROFILE_FILE_PATH ? file : _veltodm_cfg_locate(file, 0, located, sizeof located);
  if (path == nullptr) return -1;
  const int found = _veltodm_cfg_lookup(path, section, key, buffer, static_cast<size_t>(size));
  if (found < 0) return -1;
  if (found == 0) {
    const bool no_default = dflt == nullptr || std::strcmp(dflt, " ") == 0;
    _veltodm_strlcpy(buffer, no_default ? "" : dflt, static_cast<size_t>(size));
  }
  return 0;
}

}  // namespace

extern "C" {

int _veltodm_profile_read(const char* section, const char* key, const char* dflt, char* buffer, int size,
                          const char* file, int naming) {
  if (buffer == nullptr || size < 1) {
    _veltodm_inst_push_error(ODBC_ERROR_INVALID_BUFF_LEN);
    return 0;
  }
  buffer[0] = '\0';
  if (file == nullptr) file = data_source_file;

  int result = 0;
  const bool single_value = section != nullptr && *section != '\0' && key != nullptr && *key != '\0';
  config_image* image = nullptr;
  const bool read = single_value ? read_value(section, key, dflt, buffer, size, file, naming) == 0
                                 : open_image(&image, file, naming, 0) == 0;
  if (!read) {
    if (dflt != nullptr) _veltodm_strlcpy(buffer, dflt, static_cast<size_t>(size));
    _veltodm_inst_push_error(ODBC_ERROR_INVALID_PATH);
  } else if (!single_value) {
    if (section == nullptr || *section == '\0') {
      result = _veltodm_list_sections(image, buffer, size);
    } else {
      result = _veltodm_list_entries(image, section, buffer, size);
    }
    _veltodm_cfg_done(image);
  }

  if (result == 0) result = static_cast<int>(std::strlen(buffer));
  // A list that filled the buffer reports size - 1 or, when its last name was
  // cut, size: both mean the text may be incomplete.
  if (result >= size - 1) _veltodm_inst_push_error(ODBC_ERROR_INVALID_BUFF_LEN);
  return result;
}

BOOL _veltodm_profile_write(const char* section, const char* key, const char* value, const char* file,
                            int naming) {
  if (section == nullptr || *section == '\0') {
    _veltodm_inst_push_error(ODBC_ERROR_INVALID_REQUEST_TYPE);
    return FALSE;
  }
  // Refused before the file is opened, so a refused write creates no file. A
  // section delete ignores the value, so only a stored value is checked.
  if (!_veltodm_cfg_write_allowed(section, key, key != nullptr ? value : nullptr)) {
    _veltodm_inst_push_error(ODBC_ERROR_GENERAL_ERR);
    return FALSE;
  }
  if (file == nullptr) file = data_source_file;

  config_image* image = nullptr;
  if (open_image(&image, file, naming, 1) != 0) {
    _veltodm_inst_push_error(ODBC_ERROR_GENERAL_ERR);
    return FALSE;
  }
  BOOL written = FALSE;
  // A half-made edit is never committed: the file keeps what it had.
  if (_veltodm_cfg_write(image, section, key, value) != 0) {
    _veltodm_inst_push_error(ODBC_ERROR_OUT_OF_MEM);
  } else if (_veltodm_cfg_commit(image) != 0) {
    _veltodm_inst_push_error(ODBC_ERROR_REQUEST_FAILED);
  } else {
    written = TRUE;
  }
  _veltodm_cfg_done(image);
  return written;
}

int SQL_API GetPrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault,
                                    LPSTR lpszRetBuffer, int cbRetBuffer, LPCSTR lpszFilename) {
  return _veltodm_profile_read(lpszSection, lpszEntry, lpszDefault, lpszRetBuffer, cbRetBuffer, lpszFilename,
                               PROFILE_FILE_LOGICAL);
}

BOOL SQL_API WritePrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString,
                                       LPCSTR lpszFilename) {
  return _veltodm_profile_write(lpszSection, lpszEntry, lpszString, lpszFilename, PROFILE_FILE_LOGICAL);
}

}  // extern "C"
