// Walking an image entry by entry, and finding a section or a key in it.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "config.h"
#include "config_internal.h"
#include "strlcpy.h"

namespace {

bool is_quote(char c) { return c == '"' || c == '\''; }

// The part of a stored key that is compared: leading quotes skipped, cut at the
// first quote that follows. Length 0 means nothing is left.
struct span {
  const char* start;
  size_t length;
};

span unquoted(const char* key) {
  while (is_quote(*key)) ++key;
  return {key, strcspn(key, "\"'")};
}

}  // namespace

namespace velto_cfg {

bool key_equals(const char* stored, const char* wanted, size_t wanted_length) {
  span s = unquoted(stored);
  return s.length > 0 && wanted_length == s.length && strncasecmp(s.start, wanted, s.length) == 0;
}

int64_t section_index(const config_image* image, const char* section) {
  for (uint32_t i = 0; i < image->entry_count; ++i) {
    const char* name = image->entries[i].section;
    if (name && strcasecmp(name, section) == 0) return i;
  }
  return -1;
}

uint32_t next_header(const config_image* image, uint32_t i) {
  for (++i; i < image->entry_count; ++i)
    if (image->entries[i].section) return i;
  return image->entry_count;
}

void reset_walk(config_image* image) {
  image->cursor = 0;
  image->state = IMAGE_PARSED;
  image->cur_section = image->cur_key = image->cur_value = nullptr;
}

}  // namespace velto_cfg

extern "C" int _veltodm_cfg_rewind(config_image* image) {
  if (!_veltodm_cfg_valid(image)) return -1;
  image->state = IMAGE_PARSED;
  image->cursor = 0;
  return 0;
}

extern "C" int _veltodm_cfg_nextentry(config_image* image) {
  if (!_veltodm_cfg_valid(image) || (image->state & IMAGE_AT_END)) return -1;
  image->state &= static_cast<uint16_t>(~ENTRY_KIND_MASK);
  image->cur_key = image->cur_value = nullptr;
  while (image->cursor < image->entry_count) {
    const config_entry& e = image->entries[image->cursor++];
    if (e.section) {
      image->cur_section = e.section;
      image->state |= ENTRY_KIND_SECTION;
      return 0;
    }
    if (e.value) {
      image->cur_value = e.value;
      image->cur_key = e.key;
      image->state |= e.key ? ENTRY_KIND_KEY : ENTRY_KIND_MORE;
      return 0;
    }
  }
  image->state |= IMAGE_AT_END;
  return -1;
}

extern "C" int _veltodm_cfg_next_section(config_image* image) {
  while (_veltodm_cfg_nextentry(image) == 0)
    if ((image->state & ENTRY_KIND_MASK) == ENTRY_KIND_SECTION) return 0;
  return -1;
}

namespace {

// Leaves the image as a walk from the start that stopped on the section would:
// positioned after it, or at the end with the last section current.
int position_on_section(config_image* image, const char* section) {
  image->cur_key = image->cur_value = nullptr;
  const char* last = nullptr;
  for (uint32_t i = 0; i < image->entry_count; ++i) {
    char* name = image->entries[i].section;
    if (!name) continue;
    last = name;
    if (strcasecmp(name, section) == 0) {
      image->cursor = i + 1;
      image->cur_section = name;
      image->state = IMAGE_PARSED | ENTRY_KIND_SECTION;
      return 0;
    }
  }
  image->cursor = image->entry_count;
  if (last) image->cur_section = const_cast<char*>(last);
  image->state = IMAGE_PARSED | IMAGE_AT_END;
  return -1;
}

}  // namespace

extern "C" int _veltodm_cfg_find(config_image* image, const char* section, const char* key) {
  if (!section || _veltodm_cfg_rewind(image) != 0) return -1;
  // A file of thousands of sections is searched on every profile call: scan the
  // headers directly rather than stepping through every entry.
  if (position_on_section(image, section) != 0) return -1;
  if (!key) return 0;
  const size_t key_length = strlen(key);
  while (_veltodm_cfg_nextentry(image) == 0) {
    uint16_t kind = image->state & ENTRY_KIND_MASK;
    if (kind == ENTRY_KIND_SECTION) return -1;  // only the first section of the name is searched
    if (kind == ENTRY_KIND_KEY && velto_cfg::key_equals(image->cur_key, key, key_length)) return 0;
  }
  return -1;
}

extern "C" int _veltodm_cfg_lookup(const char* path, const char* section, const char* key, char* buffer,
                                   size_t size) {
  if (!path || !section || !key) return -1;
  velto_cfg::loaded_text file;
  if (!velto_cfg::load_text(path, &file)) return -1;
  const char* value = velto_cfg::find_value(file.text, section, key);
  if (value) _veltodm_strlcpy(buffer, value, size);
  free(file.text);
  return value ? 1 : 0;
}

extern "C" char* _veltodm_remove_quotes(const char* key) {
  if (!key) return nullptr;
  span s = unquoted(key);
  const char* rest = s.start;
  if (!*rest) return nullptr;
  return strndup(rest, s.length);
}
