// Reading a connection-string image back as its list of pairs.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dm/connstr.h"

namespace velto_test {

using pairs = std::vector<std::pair<std::string, std::string>>;
using image_ptr = std::unique_ptr<config_image, decltype(&_veltodm_cfg_done)>;

// The returned pointer owns the image and releases it through _veltodm_cfg_done. It is empty if no
// image was made.
inline image_ptr parse(const char* str, SQLSMALLINT len = SQL_NTS) {
  config_image* image = nullptr;
  _veltodm_cfg_init_str(&image, str, len, 0);
  return image_ptr(image, &_veltodm_cfg_done);
}

// Keys and values are copied into strings, so the list stays usable after the image is released.
// Order and duplicates are kept as for_each_pair delivers them.
inline pairs pairs_of(config_image* image) {
  pairs found;
  velto::for_each_pair(image, "ODBC", [&](const char* key, const char* value) {
    found.emplace_back(key, value);
    return 0;
  });
  return found;
}

}  // namespace velto_test
