// Helpers for the INI engine's tests: an image loaded from text, a readable dump
// of its entries, and golden files that VELTO_UPDATE_GOLDEN=1 rewrites.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "inst/config.h"
#include "sandbox.h"

namespace velto_test {

struct image_closer {
  void operator()(config_image* image) const { _veltodm_cfg_done(image); }
};
using image_ptr = std::unique_ptr<config_image, image_closer>;

// Writes text to a file in the sandbox and loads it.
inline image_ptr load_text(const ConfigSandbox& box, const std::string& text, const std::string& name = "t.ini") {
  std::string path = box.write(name, text);
  config_image* image = nullptr;
  EXPECT_EQ(_veltodm_cfg_init(&image, path.c_str(), 0), 0);
  return image_ptr(image);
}

inline std::string quoted(const char* s) {
  if (!s) return "-";
  std::string out = "\"";
  for (const char* p = s; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else out += static_cast<char>(c);
  }
  return out + "\"";
}

// One line per entry: its shape, then section, key, value and comment.
inline std::string dump(const config_image* image) {
  std::string out;
  for (uint32_t i = 0; i < image->entry_count; ++i) {
    const config_entry& e = image->entries[i];
    const char* shape = e.section ? "section" : e.key ? "key" : e.value ? "more" : "comment";
    out += std::string(shape) + " " + quoted(e.section) + " " + quoted(e.key) + " " + quoted(e.value) + " " +
           quoted(e.comment) + "\n";
  }
  return out;
}

// Commits the image (marked dirty) and returns the file's new text.
inline std::string rewrite(config_image* image) {
  image->dirty = 1;
  EXPECT_EQ(_veltodm_cfg_commit(image), 0);
  std::ifstream in(image->path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string golden_path(const std::string& name) { return std::string(VELTO_INST_GOLDEN_DIR) + "/" + name; }

inline std::string read_golden(const std::string& name) {
  std::ifstream in(golden_path(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void expect_golden(const std::string& name, const std::string& actual) {
  if (getenv("VELTO_UPDATE_GOLDEN")) {
    std::ofstream(golden_path(name), std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(actual, read_golden(name)) << "golden file " << name;
}

}  // namespace velto_test
