#include "filedsn_connect.h"

#include <odbcinst.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <strings.h>

#include "connstr.h"
#include "inst/strlcpy.h"
#include "inst/text_conv.h"
#include "owned.h"

namespace {

constexpr const char odbc_section[] = "ODBC";
constexpr size_t file_value_size = 1024;

// The editor deletes the first match only, and a connection string may carry a
// key more than once; each deletion that finds a match shrinks the image.
int delete_every(config_image* image, const char* key) {
  for (;;) {
    uint32_t before = image->entry_count;
    if (_veltodm_cfg_write(image, odbc_section, key, nullptr) != 0) return -1;
    if (image->entry_count == before) return 0;
  }
}

// Where the string and the file name the same driver, or the file none, the
// file only fills in what the string lacks.
bool string_agrees_with_file(config_image* image, const char* file) {
  char file_driver[file_value_size];
  if (!SQLReadFileDSN(file, odbc_section, "DRIVER", file_driver, sizeof file_driver, nullptr) ||
      file_driver[0] == '\0') {
    return true;
  }
  return _veltodm_cfg_find(image, odbc_section, "DRIVER") == 0 && strcasecmp(image->cur_value, file_driver) == 0;
}

int merge_file_keys(config_image* image, const char* file) {
  bool agree = string_agrees_with_file(image, file);
  char keys[file_value_size];
  if (!SQLReadFileDSN(file, odbc_section, nullptr, keys, sizeof keys, nullptr)) return -1;
  if (delete_every(image, "DSN") != 0) return -1;
  char* rest = nullptr;
  for (char* key = strtok_r(keys, ";", &rest); key != nullptr; key = strtok_r(nullptr, ";", &rest)) {
    bool take = (!agree && strcasecmp(key, "DRIVER") != 0) || _veltodm_cfg_find(image, odbc_section, key) != 0;
    if (!take) continue;
    char value[file_value_size];
    if (!SQLReadFileDSN(file, odbc_section, key, value, sizeof value, nullptr)) return -1;
    if (_veltodm_cfg_write(image, odbc_section, key, value) != 0) return -1;
  }
  return 0;
}

// Narrow text in output becomes wide text in the same buffer; a cut would hand
// the driver a different connection string, so it fails instead.
int widen_in_place(void* output, size_t size) {
  velto::owned<SQLWCHAR> wide(dm_SQL_U8toW(static_cast<const char*>(output), SQL_NTS));
  if (!wide) return -1;
  size_t chars = wcslen(wide.get());
  if (chars + 1 > size / sizeof(SQLWCHAR)) return -1;
  memcpy(output, wide.get(), (chars + 1) * sizeof(SQLWCHAR));
  return 0;
}

// Every key that names the password, however it is spelled, with all its
// occurrences. A key the editor cannot find again fails the save rather than
// leave a password in it.
int delete_passwords(config_image* image) {
  for (;;) {
    velto::owned<char> found;
    bool no_memory = false;
    velto::for_each_pair(image, odbc_section, [&](const char* key, const char*) {
      if (!velto::is_password_key(key)) return 0;
      found.reset(strdup(key));
      no_memory = !found;
      return 1;
    });
    if (no_memory) return -1;
    if (!found) return 0;
    uint32_t before = image->entry_count;
    if (delete_every(image, found.get()) != 0 || image->entry_count == before) return -1;
  }
}

}  // namespace

int _veltodm_cfg_merge_filedsn(config_image* image, const char* file, void* output, size_t size, int wide) {
  if (!_veltodm_cfg_valid(image) || file == nullptr || output == nullptr || size == 0) return -1;
  if (merge_file_keys(image, file) != 0 || delete_every(image, "FILEDSN") != 0) return -1;

  char driver[file_value_size] = "";
  bool have_driver = _veltodm_cfg_find(image, odbc_section, "DRIVER") == 0;
  if (have_driver) _veltodm_strlcpy(driver, image->cur_value, sizeof driver);
  if (delete_every(image, "DRIVER") != 0) return -1;

  velto::owned<char> pairs(static_cast<char*>(malloc(size)));
  if (!pairs || _veltodm_cfg_to_string(image, odbc_section, pairs.get(), size) != 0) return -1;

  // The driver goes first, always, so the caller finds it without a search;
  // a driver name that leaves a "{" open would take in the pairs after it.
  char* text = static_cast<char*>(output);
  text[0] = '\0';
  if (_veltodm_append_pair(text, size, "DRIVER", driver) != 0 || velto::ends_in_open_run(text, strlen(text)) ||
      _veltodm_strlcat(text, ";", size) >= size || _veltodm_strlcat(text, pairs.get(), size) >= size) {
    return -1;
  }
  if (wide && widen_in_place(output, size) != 0) return -1;

  if (have_driver && _veltodm_cfg_write(image, odbc_section, "DRIVER", driver) != 0) return -1;
  return 0;
}

int _veltodm_cfg_savefile(const char* file, const void* connection_string, int wide) {
  if (file == nullptr) return -1;
  config_image* parsed = nullptr;
  if (_veltodm_cfg_init_str(&parsed, connection_string, SQL_NTS, wide) != 0) return -1;
  owned_image image(parsed);

  // The password, and the keys that only steer this connect, are never saved.
  if (delete_passwords(image.get()) != 0) return -1;
  for (const char* key : {"FILEDSN", "SAVEFILE", "DSN"}) {
    if (delete_every(image.get(), key) != 0) return -1;
  }
  // A value from the caller must not add lines (such as another DRIVER) to the
  // file, so the whole save is refused before anything is written.
  if (velto::for_each_pair(image.get(), odbc_section, [](const char* key, const char* value) {
        return _veltodm_cfg_write_allowed(nullptr, key, value) ? 0 : -1;
      }) != 0) {
    return -1;
  }

  // This delete also creates a missing file; when it fails and the string had
  // nothing left to write, nothing else would report that no file was saved.
  if (!SQLWriteFileDSN(file, odbc_section, "DSN", nullptr)) return -1;
  return velto::for_each_pair(image.get(), odbc_section, [&](const char* key, const char* value) {
    return SQLWriteFileDSN(file, odbc_section, key, value) ? 0 : -1;
  });
}
