#include "connstr.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <strings.h>

#include "inst/strlcpy.h"
#include "inst/text_conv.h"

namespace {

// The image's constant strings: never owned, never written through.
char odbc_section[] = "ODBC";
char dsn_key[] = "DSN";

// The ";" that ends the segment starting at p, or its terminator.
char* segment_end(char* p) {
  velto::brace_run run;
  while (*p != '\0' && !run.ends_segment(*p)) ++p;
  return p;
}

// How a piece of text reads when it follows the start of a segment.
struct pair_reading {
  bool splits;     // a ";" outside a run would end the segment inside it
  bool left_open;  // it ends inside a "{" run
};

pair_reading read_as_segment(std::initializer_list<const char*> pieces) {
  velto::brace_run run;
  bool splits = false;
  for (const char* piece : pieces) {
    for (const char* p = piece; *p != '\0'; ++p) splits = run.ends_segment(*p) || splits;
  }
  return {splits, run.open()};
}

bool names_password(std::string_view core) {
  for (std::string_view name : {"PWD", "PASSWORD"}) {
    if (core.size() == name.size() && strncasecmp(core.data(), name.data(), name.size()) == 0) return true;
  }
  return false;
}

std::string_view strip(std::string_view text, const char* around) {
  size_t start = text.find_first_not_of(around);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(around) - start + 1);
}

// A caller's 8-bit string up to its length, or its terminator for SQL_NTS.
char* copy_narrow(const char* str, SQLSMALLINT len) {
  if (len == SQL_NTS) return strdup(str);
  return strndup(str, len < 0 ? 0 : static_cast<size_t>(len));
}

}  // namespace

int _veltodm_cfg_parse_str_Internal(config_image* image, const char* str) {
  if (image == nullptr) return -1;
  _veltodm_cfg_freeimage(image);
  image->text = strdup(str != nullptr ? str : "");
  if (image->text == nullptr) return -1;
  if (_veltodm_cfg_storeentry(image, odbc_section, nullptr, nullptr, nullptr, 0) != 0) return -1;
  // An empty string has no segment at all; a string that begins with ";" has
  // an empty first one.
  bool first = true;
  for (char* p = image->text; *p != '\0'; first = false) {
    char* segment = p;
    p = segment_end(segment);
    if (*p == ';') *p++ = '\0';
    char* equals = strchr(segment, '=');
    int rc = 0;
    if (equals != nullptr) {
      *equals = '\0';
      rc = _veltodm_cfg_storeentry(image, nullptr, segment, equals + 1, nullptr, 0);
    } else if (first) {
      rc = _veltodm_cfg_storeentry(image, nullptr, dsn_key, segment, nullptr, 0);
    }
    if (rc != 0) return -1;
  }
  image->state |= IMAGE_PARSED;
  // No file stands behind the image.
  image->dirty = 1;
  return 0;
}

int _veltodm_cfg_parse_str(config_image* image, const void* str, SQLSMALLINT len, int wide) {
  if (image == nullptr) return -1;
  if (str == nullptr) return _veltodm_cfg_parse_str_Internal(image, nullptr);
  char* text = wide ? dm_SQL_WtoU8(static_cast<const SQLWCHAR*>(str), len)
                    : copy_narrow(static_cast<const char*>(str), len);
  if (text == nullptr) {
    _veltodm_cfg_freeimage(image);
    return -1;
  }
  int rc = _veltodm_cfg_parse_str_Internal(image, text);
  free(text);
  return rc;
}

int _veltodm_cfg_init_str(config_image** out, const void* str, SQLSMALLINT len, int wide) {
  if (out == nullptr) return -1;
  *out = nullptr;
  auto* image = static_cast<config_image*>(calloc(1, sizeof(config_image)));
  if (image == nullptr) return -1;
  if (_veltodm_cfg_parse_str(image, str, len, wide) != 0) {
    _veltodm_cfg_done(image);
    return -1;
  }
  *out = image;
  return 0;
}

// A pair from a parsed string always reads back bare: its segment ended at a
// ";" outside a run, or at the end of the string when a "{" was left open, and
// then nothing followed it. Values set from a file may hold a ";" that would
// split them; enclosed in braces they stay one value for the driver, but only
// when they hold no brace themselves, as braces cannot nest. A brace added
// around any other value would change it: "{open" written as "{{open}" reads
// back as "{{open}".
int _veltodm_append_pair(char* buffer, size_t size, const char* key, const char* value) {
  if (buffer == nullptr || size == 0 || key == nullptr || value == nullptr) return -1;
  // A key is read up to the first "=", so one holding "=" cannot be written.
  if (strchr(key, '=') != nullptr) return -1;
  // Whatever follows an open run is read as part of the value before it.
  if (velto::ends_in_open_run(buffer, strnlen(buffer, size))) return -1;
  bool enclose = read_as_segment({key, "=", value}).splits;
  if (enclose) {
    pair_reading key_alone = read_as_segment({key});
    if (key_alone.splits || key_alone.left_open || strpbrk(value, "{}") != nullptr) return -1;
  }
  const char* pieces[] = {buffer[0] != '\0' ? ";" : "", key, "=", enclose ? "{" : "", value, enclose ? "}" : ""};
  for (const char* piece : pieces) {
    if (_veltodm_strlcat(buffer, piece, size) >= size) return -1;
  }
  return 0;
}

int _veltodm_cfg_to_string(config_image* image, const char* section, char* buffer, size_t size) {
  if (!_veltodm_cfg_valid(image) || buffer == nullptr || size == 0) return -1;
  buffer[0] = '\0';
  return velto::for_each_pair(image, section, [&](const char* key, const char* value) {
    return _veltodm_append_pair(buffer, size, key, value);
  });
}

const char* connstr_value(config_image* image, const char* key) {
  if (_veltodm_cfg_find(image, odbc_section, key) != 0) return nullptr;
  return image->cur_value != nullptr ? image->cur_value : "";
}

// A key saved in a file is read back with the white space after it trimmed,
// and searched for with its quotes cut off; a driver may also drop the white
// space, quotes or braces around a key. Any of these readings can turn a
// spelling such as " PWD", "PWD\v" or "{PWD}" into the password.
bool velto::is_password_key(const char* key) {
  if (key == nullptr) return false;
  static const char white_space[] = " \t\n\v\f\r";
  static const char decoration[] = " \t\n\v\f\r\"'{}";
  std::string_view text(key);
  if (names_password(strip(text, decoration))) return true;
  size_t unquoted = text.find_first_not_of("\"'");
  if (unquoted == std::string_view::npos) return false;
  std::string_view searched = text.substr(unquoted);
  return names_password(strip(searched.substr(0, searched.find_first_of("\"'")), white_space));
}
