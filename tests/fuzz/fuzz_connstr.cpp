// Feeds arbitrary text to the connection-string parser, as 8-bit and as wide
// text, writes the image back into buffers of every small size and parses the
// result again; then sets pairs as a file would give them and writes those.
// Checks that what is written reads back as the same pairs (a value set from a
// file may come back enclosed in braces, where that is the only way to keep it
// one value), that writing never passes its buffer, and that a cut or refused
// write reports -1.
#include <sql.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dm/connstr.h"

namespace {

using pairs = std::vector<std::pair<std::string, std::string>>;
using image_ptr = std::unique_ptr<config_image, decltype(&_veltodm_cfg_done)>;

image_ptr parse(const void* str, SQLSMALLINT len, int wide) {
  config_image* image = nullptr;
  if (_veltodm_cfg_init_str(&image, str, len, wide) != 0) abort();
  if (!_veltodm_cfg_valid(image) || image->entry_count < 1 || strcmp(image->entries[0].section, "ODBC") != 0)
    abort();
  return image_ptr(image, &_veltodm_cfg_done);
}

image_ptr parse(const std::string& text) { return parse(text.c_str(), SQL_NTS, 0); }

pairs pairs_of(config_image* image) {
  pairs found;
  if (velto::for_each_pair(image, "ODBC", [&](const char* key, const char* value) {
        found.emplace_back(key, value);
        return 0;
      }) != 0)
    abort();
  return found;
}

constexpr size_t canary = 16;

// The image written into a buffer of size bytes with a guard after it: the
// result, and the text when it was written whole.
std::pair<int, std::string> written(config_image* image, size_t size) {
  std::vector<char> buffer(size + canary, 'Z');
  int rc = _veltodm_cfg_to_string(image, "ODBC", buffer.data(), size);
  for (size_t i = size; i < buffer.size(); ++i)
    if (buffer[i] != 'Z') abort();  // written past the buffer
  if (memchr(buffer.data(), '\0', size) == nullptr) abort();  // left unterminated
  return {rc, std::string(buffer.data())};
}

// Every pair of a parsed string has a written form, which reads back the same;
// a buffer too small for it gives -1 with a beginning of the same text.
void check_write_back(config_image* image, size_t input_size) {
  auto [rc, text] = written(image, input_size + 64);
  if (rc != 0) abort();
  if (pairs_of(parse(text).get()) != pairs_of(image)) abort();
  for (size_t size = 1; size <= text.size() + 1 && size <= 80; ++size) {
    auto [small_rc, cut] = written(image, size);
    if ((small_rc == 0) != (size > text.size())) abort();
    if (text.compare(0, cut.size(), cut) != 0) abort();
  }
}

// Pairs set as a file gives them (no line breaks, keys without "="): a written
// text reads back as the same keys, each value unchanged or, when it holds a
// ";" and no brace, enclosed in braces.
void check_set_pairs(config_image* image, const std::string& input) {
  for (size_t at = 0, n = 0; at + 7 <= input.size() && n < 4; at += 7, ++n) {
    std::string key = "k" + input.substr(at, 3), value = input.substr(at + 3, 4);
    bool allowed = _veltodm_cfg_write_allowed("ODBC", key.c_str(), value.c_str());
    if (_veltodm_cfg_write(image, "ODBC", key.c_str(), value.c_str()) != (allowed ? 0 : -1)) abort();
  }
  auto [rc, text] = written(image, 8192);
  if (rc != 0) return;
  pairs want = pairs_of(image), got = pairs_of(parse(text).get());
  if (got.size() != want.size()) abort();
  for (size_t i = 0; i < want.size(); ++i) {
    if (got[i].first != want[i].first) abort();
    if (got[i].second == want[i].second) continue;
    const std::string& value = want[i].second;
    if (got[i].second != "{" + value + "}" || value.find_first_of("{}") != std::string::npos ||
        value.find(';') == std::string::npos)
      abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string text = input.c_str();  // a NUL ends the string

  image_ptr image = parse(input.data(), static_cast<SQLSMALLINT>(size), 0);
  if (pairs_of(image.get()) != pairs_of(parse(text).get())) abort();  // the length bounds the string
  check_write_back(image.get(), text.size());

  // Wide text with the same characters parses into the same pairs as UTF-8.
  std::vector<SQLWCHAR> wide(input.begin(), input.end());
  bool ascii = true;
  for (size_t i = 0; i < size && data[i] != 0; ++i) ascii = ascii && data[i] < 0x80;
  for (SQLWCHAR& c : wide) c = static_cast<unsigned char>(c);
  image_ptr wide_image = parse(wide.data(), static_cast<SQLSMALLINT>(wide.size()), 1);
  if (ascii && pairs_of(wide_image.get()) != pairs_of(image.get())) abort();
  check_write_back(wide_image.get(), 4 * text.size());

  check_set_pairs(image.get(), input);
  return 0;
}
