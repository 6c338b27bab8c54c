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

// The text of a single value: the key's value, else the default, where no
// default, the empty one and the one blank all mean the empty string.
const char* value_or_default(config_image* image, const char* section, const char* key, const char* dflt) {
  if (_veltodm_cfg_find(image, section, key) == 0) return image->cur_value ? image->cur_value : "";
  if (dflt == nullptr || std::strcmp(dflt, " ") == 0) return "";
  return dflt;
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
  config_image* image = nullptr;
  if (open_image(&image, file, naming, 0) != 0) {
    if (dflt != nullptr) _veltodm_strlcpy(buffer, dflt, static_cast<size_t>(size));
    _veltodm_inst_push_error(ODBC_ERROR_INVALID_PATH);
  } else {
    if (section == nullptr || *section == '\0') {
      result = _veltodm_list_sections(image, buffer, size);
    } else if (key == nullptr || *key == '\0') {
      result = _veltodm_list_entries(image, section, buffer, size);
    } else {
      _veltodm_strlcpy(buffer, value_or_default(image, section, key, dflt), static_cast<size_t>(size));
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
