// Feeds arbitrary text to the INI parser, walks, searches and lists the image,
// edits it with names and values taken from the input, rewrites the file and
// reads it back. Checks the parse against a plain line-by-line reading of the
// same rules, that lists stay inside their buffers, that refused writes change
// nothing, and that a rewrite never loses a section.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "inst/config.h"

namespace {

// The process id in the name keeps fuzzing processes that run side by side from overwriting each
// other's file.
const std::string& scratch_path() {
  static const std::string path = [] {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/fuzz_ini." + std::to_string(getpid()) + ".ini";
  }();
  return path;
}

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

// Any input must load, whatever its bytes, so a failed load aborts and counts as a finding. The
// caller releases the image with _veltodm_cfg_done.
config_image* load(const std::string& path) {
  config_image* image = nullptr;
  if (_veltodm_cfg_init(&image, path.c_str(), 0) != 0) abort();
  return image;
}

// The parse rules applied one byte at a time, without cutting anything in place:
// the oracle for the parser's block scans.
using field = std::optional<std::string>;
// An unset field stands for a null pointer in the image, which is not the same as an empty string:
// "k=" has the value "", while "[a]" has no value.
struct expected_entry {
  field section, key, value, comment;
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }
bool separator(char c) { return c == '\n' || c == '\r' || c == '\x1a'; }
std::string rtrim(std::string s) {
  while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}
size_t skip_blanks(const std::string& s, size_t i) {
  while (i < s.size() && blank(s[i])) ++i;
  return i;
}

// Cuts the value at the first ; or # that is outside quotes and either starts the text or follows
// a blank. "a;b ; c" gives the value "a;b" and the comment " c", because the first semicolon
// follows a letter. A quote that is never closed hides the rest of the line, so no comment is
// found after it.
void split_value(const std::string& v, expected_entry* e) {
  char quote = 0;
  for (size_t q = 0; q < v.size(); ++q) {
    char c = v[q];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if ((c == ';' || c == '#') && (q == 0 || blank(v[q - 1]))) {
      e->value = rtrim(v.substr(0, q));
      e->comment = v.substr(q + 1);
      return;
    }
  }
  e->value = v;
}

std::vector<expected_entry> reference_parse(std::string text) {
  text = text.c_str();  // a NUL ends the text
  std::vector<expected_entry> out;
  size_t pos = 0;
  for (;;) {
    while (pos < text.size() && separator(text[pos])) ++pos;
    if (pos >= text.size()) break;
    size_t end = pos;
    while (end < text.size() && !separator(text[end])) ++end;
    std::string line = text.substr(pos, end - pos);
    // Trailing blanks go only when a separator ends the line. A last line without one keeps them,
    // so a text ending in "k=v " gives the value "v ".
    if (end < text.size()) {
      while (!line.empty() && blank(line.back())) line.pop_back();
      pos = end + 1;
    } else {
      pos = end;
    }
    if (line.empty()) continue;
    bool indented = blank(line[0]);
    size_t i = skip_blanks(line, 0);
    expected_entry e;
    // Headers and comments are recognised after leading blanks too; only a key has to start in the
    // first column.
    if (i < line.size() && line[i] == '[') {
      size_t name = skip_blanks(line, i + 1);
      size_t close = line.find(']', name);
      if (close == std::string::npos) continue;
      e.section = rtrim(line.substr(name, close - name));
      // "[]" and "[ ]" give no entry.
      if (e.section->empty()) continue;
      size_t after = skip_blanks(line, close + 1);
      if (after < line.size() && (line[after] == ';' || line[after] == '#')) e.comment = line.substr(after + 1);
    } else if (i < line.size() && (line[i] == ';' || line[i] == '#')) {
      e.comment = line.substr(i + 1);
    } else if (!indented) {
      size_t eq = line.find('=', i);
      // A line without = is dropped, but "=v" is kept as an entry with an empty key.
      if (eq == std::string::npos) continue;
      e.key = rtrim(line.substr(i, eq - i));
      split_value(line.substr(skip_blanks(line, eq + 1)), &e);
    } else {
      // An indented line is a continuation: "  more" becomes an entry with the value "more" and no
      // key.
      split_value(line.substr(i), &e);
    }
    out.push_back(e);
  }
  return out;
}

void check_against_reference(config_image* image, const uint8_t* data, size_t size) {
  auto expected = reference_parse(std::string(reinterpret_cast<const char*>(data), size));
  // The counts must match first, since the loop uses one index for both lists.
  if (expected.size() != image->entry_count) abort();
  auto same = [](const field& f, const char* s) { return f ? s && *f == s : !s; };
  for (uint32_t i = 0; i < image->entry_count; ++i) {
    const config_entry& got = image->entries[i];
    const expected_entry& want = expected[i];
    if (!same(want.section, got.section) || !same(want.key, got.key) || !same(want.value, got.value) ||
        !same(want.comment, got.comment))
      abort();
  }
}

uint32_t count_sections(config_image* image) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < image->entry_count; ++i) n += image->entries[i].section != nullptr;
  return n;
}

void check_strings(config_image* image) {
  for (uint32_t i = 0; i < image->entry_count; ++i) {
    const config_entry& e = image->entries[i];
    for (const char* s : {e.section, e.key, e.value, e.comment})
      if (s && strpbrk(s, "\n\r\x1a")) abort();  // a line break inside an entry
    if (e.key && !e.value) abort();
  }
}

// Every list size up to a little past the full list: nothing is written past size.
void check_lists(config_image* image, const char* section) {
  // The largest size tried is 64, so at least 16 bytes past the end are left to show an overrun.
  // At size 0 the whole buffer must stay untouched.
  char buffer[80];
  for (int size = 0; size <= 64; ++size) {
    memset(buffer, 0x5A, sizeof buffer);
    int n = section ? _veltodm_list_entries(image, section, buffer, size)
                    : _veltodm_list_sections(image, buffer, size);
    if (n < 0 || n > size) abort();
    for (size_t i = static_cast<size_t>(size); i < sizeof buffer; ++i)
      if (buffer[i] != 0x5A) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = scratch_path();
  if (!write_file(path, data, size)) return 0;
  config_image* image = load(path);
  check_against_reference(image, data, size);
  check_strings(image);

  std::vector<std::string> sections, keys;
  _veltodm_cfg_rewind(image);
  while (_veltodm_cfg_nextentry(image) == 0) {
    // The names are copied, since the writes below may free or move the strings the image points
    // to.
    if ((image->state & ENTRY_KIND_MASK) == ENTRY_KIND_SECTION) sections.push_back(image->cur_section);
    if ((image->state & ENTRY_KIND_MASK) == ENTRY_KIND_KEY) keys.push_back(image->cur_key);
  }
  for (const auto& k : keys)
    if (!sections.empty()) _veltodm_cfg_find(image, sections[0].c_str(), k.c_str());
  check_lists(image, nullptr);
  if (!sections.empty()) check_lists(image, sections.back().c_str());

  // Edits chosen by the input: the last bytes pick what to do, the first ones give a value.
  std::string value(reinterpret_cast<const char*>(data), size < 24 ? size : 24);
  // The value is passed on as a C string, so it is cut at its first NUL.
  value.erase(std::find(value.begin(), value.end(), '\0'), value.end());
  // One byte picks both the names and the extra edits. With 7 and three sections, 7 % 3 selects
  // the second section, and all three low bits are set, so the key is deleted, a new one is
  // written and the first section is deleted.
  uint8_t pick = size ? data[size - 1] : 0;
  const char* section = sections.empty() ? "fuzz new" : sections[pick % sections.size()].c_str();
  const char* key = keys.empty() ? "fuzz key" : keys[pick % keys.size()].c_str();
  uint32_t before = image->entry_count;
  int allowed = _veltodm_cfg_write_allowed(section, key, value.c_str());
  int rc = _veltodm_cfg_write(image, section, key, value.c_str());
  // The write must agree with the separate check: 0 when that allows the edit, -1 when it does
  // not.
  if (rc != (allowed ? 0 : -1)) abort();
  if (!allowed && image->entry_count != before) abort();
  if (pick & 1) _veltodm_cfg_write(image, section, key, nullptr);
  if (pick & 2) _veltodm_cfg_write(image, "fuzz new", "fuzz key", "fuzz value");
  if ((pick & 4) && sections.size() > 1) _veltodm_cfg_write(image, sections[0].c_str(), nullptr, nullptr);
  check_strings(image);

  uint32_t expected = count_sections(image);
  // A commit leaves the file alone when nothing changed; setting dirty forces the rewrite even
  // when no edit took effect.
  image->dirty = 1;
  if (_veltodm_cfg_commit(image) != 0) abort();
  config_image* again = load(path);
  if (count_sections(again) != expected) abort();
  _veltodm_cfg_done(again);
  _veltodm_cfg_done(image);
  return 0;
}
