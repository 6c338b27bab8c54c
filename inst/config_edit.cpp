// Editing an image: setting a value, deleting a key, deleting a section. Edits
// change only the image; the file changes at a commit. Strings added by an edit
// are owned copies. Leading comment lines directly above a header or key belong
// to it: they go when it is deleted.
#include <strings.h>

#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "config_internal.h"

namespace velto_cfg {

bool is_leading_comment(const config_entry& e) {
  if (!is_comment_line(e) || !e.comment) return false;
  char c = e.comment[0];
  return c == '\0' || is_blank(static_cast<unsigned char>(c)) || c == ';';
}

}  // namespace velto_cfg

namespace {

using velto_cfg::is_leading_comment;

void remove_range(config_image* image, uint32_t from, uint32_t to) {
  assert(from <= to && to <= image->entry_count);
  for (uint32_t i = from; i < to; ++i) velto_cfg::free_owned(&image->entries[i]);
  memmove(&image->entries[from], &image->entries[to], (image->entry_count - to) * sizeof(config_entry));
  image->entry_count -= to - from;
  image->dirty = 1;
}

// Index of the key entry in [first, end) whose stored key equals key (case ignored), or end.
uint32_t find_key(const config_image* image, uint32_t first, uint32_t end, const char* key) {
  for (uint32_t i = first; i < end; ++i) {
    const char* k = image->entries[i].key;
    if (k && image->entries[i].value && strcasecmp(k, key) == 0) return i;
  }
  return end;
}

int delete_section(config_image* image, uint32_t header) {
  uint32_t end = velto_cfg::next_header(image, header);
  // The leading comments of the next header (or at the end of the file) stay...
  while (end > header + 1 && is_leading_comment(image->entries[end - 1])) --end;
  // ...and the section's own go with it.
  uint32_t start = header;
  while (start > 0 && is_leading_comment(image->entries[start - 1])) --start;
  remove_range(image, start, end);
  return 0;
}

int delete_key(config_image* image, uint32_t header, const char* key) {
  uint32_t end = velto_cfg::next_header(image, header);
  uint32_t at = find_key(image, header + 1, end, key);
  if (at == end) return 0;
  uint32_t start = at;
  while (start > header + 1 && is_leading_comment(image->entries[start - 1])) --start;
  remove_range(image, start, at + 1);
  return 0;
}

int replace_value(config_image* image, uint32_t at, const char* value) {
  char* copy = strdup(value);
  if (!copy) return -1;
  config_entry& e = image->entries[at];
  if (e.owned & OWNS_VALUE) free(e.value);
  e.value = copy;
  e.owned |= OWNS_VALUE;
  image->dirty = 1;
  return 0;
}

// A new key entry at index at; the entries from there on move down by one.
int insert_key(config_image* image, uint32_t at, const char* key, const char* value) {
  config_entry e{nullptr, strdup(key), strdup(value), nullptr, OWNS_KEY | OWNS_VALUE};
  if (!e.key || !e.value) {
    velto_cfg::free_owned(&e);
    return -1;
  }
  uint32_t old_count = image->entry_count;
  if (velto_cfg::__veltodm_cfg_poolalloc(image, 1) < 0) {
    velto_cfg::free_owned(&e);
    return -1;
  }
  memmove(&image->entries[at + 1], &image->entries[at], (old_count - at) * sizeof(config_entry));
  image->entries[at] = e;
  image->dirty = 1;
  return 0;
}

int set_value(config_image* image, const char* section, const char* key, const char* value) {
  int64_t header = velto_cfg::section_index(image, section);
  if (header < 0) {
    char* s = const_cast<char*>(section);
    if (_veltodm_cfg_storeentry(image, s, nullptr, nullptr, nullptr, 1) != 0) return -1;
    image->dirty = 1;
    return _veltodm_cfg_storeentry(image, nullptr, const_cast<char*>(key), const_cast<char*>(value),
                                   nullptr, 1);
  }
  uint32_t h = static_cast<uint32_t>(header);
  uint32_t end = velto_cfg::next_header(image, h);
  uint32_t at = find_key(image, h + 1, end, key);
  if (at < end) return replace_value(image, at, value);
  return insert_key(image, end, key, value);
}

bool holds_any(const char* s, const char* chars) { return s && strpbrk(s, chars); }

// Reading trims white space from both ends of a section name and drops a
// header whose name is then empty, so the keys below it join the section above.
bool is_blank_name(const char* s) {
  for (; *s != '\0'; ++s) {
    if (!isspace(static_cast<unsigned char>(*s))) return false;
  }
  return true;
}

// A key line is written as the key, padded, then " = " and the value. Reading
// takes a line that begins with a blank as a continuation, with ";" or "#" as
// a comment and with "[" as a header, and trims the key of white space at its
// end: such a key would lose its value, at once or at the next rewrite, where
// an empty key is written as blanks.
bool reads_back_as_key(const char* key) {
  unsigned char first = static_cast<unsigned char>(key[0]);
  return !is_blank_name(key) && !velto_cfg::is_blank(first) && first != ';' && first != '#' && first != '[';
}

}  // namespace

extern "C" int _veltodm_cfg_write_allowed(const char* section, const char* key, const char* value) {
  // A line break or Ctrl-Z would start a new line on the next read; "]" ends a
  // section name and "=" a key early. Any of them lets a value become other keys.
  static const char kLineEnds[] = "\n\r\x1a";
  if (holds_any(section, kLineEnds) || holds_any(key, kLineEnds) || holds_any(value, kLineEnds)) return 0;
  if (holds_any(section, "]") || holds_any(key, "=")) return 0;
  // A blank section's keys would land in another section; a key line read as
  // a header could also hide a real section of its name.
  return !(section && is_blank_name(section)) && !(key && !reads_back_as_key(key));
}

extern "C" int _veltodm_cfg_write(config_image* image, const char* section, const char* key,
                                  const char* value) {
  if (!_veltodm_cfg_valid(image) || !section) return -1;
  int result;
  if (!key) {
    int64_t header = velto_cfg::section_index(image, section);
    result = header < 0 ? 0 : delete_section(image, static_cast<uint32_t>(header));
  } else if (!value) {
    int64_t header = velto_cfg::section_index(image, section);
    result = header < 0 ? 0 : delete_key(image, static_cast<uint32_t>(header), key);
  } else if (!_veltodm_cfg_write_allowed(section, key, value)) {
    return -1;
  } else {
    result = set_value(image, section, key, value);
  }
  // The iteration position and current strings may name moved or freed entries now.
  velto_cfg::reset_walk(image);
  return result;
}
