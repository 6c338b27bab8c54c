// Registering a driver or translator in the driver file's image, and creating
// data sources in the data-source file's image, from an INI description or from
// a list of key=value strings. The caller commits and frees the images.
#include <odbcinst.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "config.h"

namespace {

constexpr const char* data_source_list = "ODBC Data Sources";
constexpr const char* installed = "Installed";

struct component_names {
  const char* list_section;  // where the name is registered
  const char* library_key;   // the key that gives its library path
};

component_names names_for(int driver) {
  if (driver) return {"ODBC Drivers", "Driver"};
  return {"ODBC Translators", "Translator"};
}

struct image_closer {
  void operator()(config_image* image) const { _veltodm_cfg_done(image); }
};
using owned_image = std::unique_ptr<config_image, image_closer>;

bool write(config_image* image, const char* section, const char* key, const char* value) {
  return _veltodm_cfg_write(image, section, key, value) == 0;
}

// Description values read "number,text,anything": the text between the first
// two commas, when the value has two commas.
std::optional<std::string> between_commas(const char* value) {
  const char* first = value != nullptr ? std::strchr(value, ',') : nullptr;
  const char* second = first != nullptr ? std::strchr(first + 1, ',') : nullptr;
  if (second == nullptr) return std::nullopt;
  return std::string(first + 1, second);
}

// The name between a description key's first two double quotes.
std::optional<std::string> quoted_name(const char* key) {
  const char* open = std::strchr(key, '"');
  const char* close = open != nullptr ? std::strchr(open + 1, '"') : nullptr;
  if (close == nullptr || close == open + 1) return std::nullopt;
  return std::string(open + 1, close);
}

// Keys the description's section holds for the steps before the walk.
bool handled_apart(const char* key) {
  return std::strcmp(key, "\"Driver\"") == 0 || std::strcmp(key, "\"Translator\"") == 0 ||
         std::strcmp(key, "\"Setup\"") == 0;
}

// The text between the first two commas of the key's value in the section;
// nothing when the key is missing or gives no text.
std::optional<std::string> described_path(config_image* description, const char* section, const char* key) {
  if (_veltodm_cfg_find(description, section, key) != 0) return std::nullopt;
  std::optional<std::string> path = between_commas(description->cur_value);
  if (!path || path->empty()) return std::nullopt;
  return path;
}

// Steps to the next entry of the section being walked; false at a line that is
// not a key line (the next header, a continuation) or at the end.
bool next_key(config_image* image) {
  return _veltodm_cfg_nextentry(image) == 0 && (image->state & ENTRY_KIND_MASK) == ENTRY_KIND_KEY;
}

bool copy_described_keys(config_image* description, config_image* driver_image, const char* name) {
  _veltodm_cfg_find(description, name, nullptr);
  while (next_key(description)) {
    if (handled_apart(description->cur_key)) continue;
    const std::optional<std::string> key = quoted_name(description->cur_key);
    if (!key) continue;
    const std::string value = between_commas(description->cur_value).value_or("");
    if (!write(driver_image, name, key->c_str(), value.c_str())) return false;
  }
  return true;
}

bool copy_driver_keys(config_image* description, config_image* driver_image, config_image* dsn_image,
                      const char* name, const std::string& library) {
  const std::string keys_section = std::string(name) + "-Keys";
  if (_veltodm_cfg_find(description, keys_section.c_str(), nullptr) != 0) return true;
  while (next_key(description)) {
    if (std::strcmp(description->cur_key, "CreateDSN") == 0) {
      if (!do_create_dsns(dsn_image, driver_image, library.c_str(), description->cur_value, name)) return false;
    } else if (!write(driver_image, name, description->cur_key, description->cur_value)) {
      return false;
    }
  }
  return true;
}

int install_from_description(config_image* driver_image, config_image* dsn_image, const char* path,
                             const char* name, int driver) {
  if (driver_image == nullptr || path == nullptr || name == nullptr) return FALSE;
  if (!write(driver_image, name, nullptr, nullptr)) return FALSE;
  config_image* opened = nullptr;
  if (_veltodm_cfg_init(&opened, path, 0) != 0) return FALSE;
  const owned_image description(opened);
  const component_names names = names_for(driver);

  if (_veltodm_cfg_find(description.get(), names.list_section, name) != 0) return FALSE;
  if (!write(driver_image, names.list_section, name, installed)) return FALSE;

  const std::optional<std::string> library = described_path(description.get(), name, names.library_key);
  if (!library || !write(driver_image, name, names.library_key, library->c_str())) return FALSE;

  if (_veltodm_cfg_find(description.get(), name, "Setup") == 0) {
    const std::optional<std::string> setup = described_path(description.get(), name, "Setup");
    if (!setup || !write(driver_image, name, "Setup", setup->c_str())) return FALSE;
  }

  if (!copy_described_keys(description.get(), driver_image, name)) return FALSE;
  if (!driver) return TRUE;
  return copy_driver_keys(description.get(), driver_image, dsn_image, name, *library) ? TRUE : FALSE;
}

int install_from_strings(config_image* driver_image, config_image* dsn_image, const char* description,
                         int driver) {
  if (driver_image == nullptr || description == nullptr || *description == '\0') return FALSE;
  const char* name = description;
  const component_names names = names_for(driver);
  if (!write(driver_image, name, nullptr, nullptr) || !write(driver_image, names.list_section, name, installed)) {
    return FALSE;
  }

  std::optional<std::string> library;
  for (const char* entry = name + std::strlen(name) + 1; *entry != '\0'; entry += std::strlen(entry) + 1) {
    const char* equals = std::strchr(entry, '=');
    if (equals == nullptr) return FALSE;
    const std::string key(entry, equals);
    const char* value = equals + 1;
    if (key == names.library_key) library = value;
    if (driver && key == "CreateDSN") {
      // Data sources need the library path, so it has to come first.
      if (!library || !do_create_dsns(dsn_image, driver_image, library->c_str(), value, name)) return FALSE;
    } else if (!write(driver_image, name, key.c_str(), value)) {
      return FALSE;
    }
  }
  return library ? TRUE : FALSE;
}

// The driver image is not consulted: every data source gets its own section
// with the driver's path, even one named like its driver.
int create_dsns(config_image* dsn_image, const char* driver_path, const char* dsn_names,
                const char* driver_name) {
  if (dsn_image == nullptr || driver_path == nullptr || dsn_names == nullptr || driver_name == nullptr) {
    return FALSE;
  }
  const char* start = dsn_names;
  while (true) {
    const char* comma = std::strchr(start, ',');
    const std::string dsn = comma != nullptr ? std::string(start, comma) : std::string(start);
    if (!write(dsn_image, data_source_list, dsn.c_str(), driver_name)) return FALSE;
    if (!ValidDSN(dsn.c_str())) return FALSE;
    if (!write(dsn_image, dsn.c_str(), nullptr, nullptr) || !write(dsn_image, dsn.c_str(), "Driver", driver_path)) {
      return FALSE;
    }
    if (comma == nullptr) return TRUE;
    start = comma + 1;
  }
}

}  // namespace

extern "C" {

// The bodies build strings; running out of memory there is a failed install.
int SQL_API install_from_ini(struct config_image* driver_image, struct config_image* dsn_image,
                             const char* description_path, const char* name, int driver) {
  try {
    return install_from_description(driver_image, dsn_image, description_path, name, driver);
  } catch (...) {
    return FALSE;
  }
}

int SQL_API install_from_string(struct config_image* driver_image, struct config_image* dsn_image,
                                const char* description, int driver) {
  try {
    return install_from_strings(driver_image, dsn_image, description, driver);
  } catch (...) {
    return FALSE;
  }
}

int SQL_API do_create_dsns(struct config_image* dsn_image, struct config_image* /*driver_image*/,
                           const char* driver_path, const char* dsn_names, const char* driver_name) {
  try {
    return create_dsns(dsn_image, driver_path, dsn_names, driver_name);
  } catch (...) {
    return FALSE;
  }
}

}  // extern "C"
