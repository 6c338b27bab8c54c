// The INI parser: cuts the loaded text into lines in place and records one entry
// for every section header, key line, continuation line and comment line. No
// string is copied; every entry points into the text. Malformed lines (a header
// without "]" or with an empty name, a line without "=" that is not indented)
// are dropped silently.
#include <cassert>
#include <cctype>
#include <cstring>

#include "config.h"
#include "config_internal.h"
#include "config_scan.h"

namespace velto_cfg {

namespace {

// Line separators: line feed, carriage return and Ctrl-Z. A NUL byte ends the text.
bool is_separator(unsigned char c) { return c == '\n' || c == '\r' || c == 0x1A; }

bool is_space(unsigned char c) {
  if (c > ' ' && c < 0x7F) return false;  // printable ASCII is never space: skip the locale lookup
  return isspace(c);
}

char* __veltodm_cfg_skipwhite(char* p) {
  while (is_blank(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Trims white space from the end of [s, end) in place. An empty result stays the
// empty string: an empty key or value is still a key or value.
void rtrim(char* s, char* end) {
  while (end > s && is_space(static_cast<unsigned char>(end[-1]))) --end;
  *end = '\0';
}

struct line {
  char* start;
  char* end;  // at its terminator
};

// Reads the next non-empty line from *pos and terminates it in place. A line ended
// by a separator loses its trailing blanks; the last line of the text keeps them.
bool __veltodm_cfg_getline(char** pos, line* out) {
  char* p = *pos;
  while (is_separator(static_cast<unsigned char>(*p))) ++p;
  char* start = p;
  p = scan_for<'\n', '\r', '\x1A', '\0'>(p);
  char* end = p;
  if (*p) {
    *p = '\0';
    *pos = p + 1;
    while (end > start && is_blank(static_cast<unsigned char>(end[-1]))) --end;
    *end = '\0';
  } else {
    *pos = p;
  }
  *out = {start, end};
  return end > start;
}

// Splits a value from a comment that follows it: outside quoted runs, ";" or "#"
// as the first character or after a blank starts the comment.
char* split_comment(char* value) {
  for (char* q = value;; ++q) {
    q = scan_for<'"', '\'', ';', '#', '\0'>(q);
    char c = *q;
    if (c == '\0') return nullptr;
    if (c == '"' || c == '\'') {
      char* close = c == '"' ? scan_for<'"', '\0'>(q + 1) : scan_for<'\'', '\0'>(q + 1);
      if (!*close) return nullptr;  // an unclosed run lasts to the end of the line
      q = close;
    } else if (q == value || is_blank(static_cast<unsigned char>(q[-1]))) {
      rtrim(value, q);
      return q + 1;
    }
  }
}

// The parser's append: the array was sized for the text up front, so this is
// a plain store unless the line endings fooled the estimate.
int store(config_image* image, char* section, char* key, char* value, char* comment) {
  if (image->entry_count < image->entry_capacity) {
    image->entries[image->entry_count++] = config_entry{section, key, value, comment, 0};
    return 0;
  }
  return _veltodm_cfg_storeentry(image, section, key, value, comment, 0);
}

// Stores the entry for one line; 1 when the line was dropped, 0 stored, -1 failure.
int parse_line(config_image* image, line l) {
  bool indented = is_blank(static_cast<unsigned char>(*l.start));
  char* p = __veltodm_cfg_skipwhite(l.start);
  if (*p == '[') {
    char* name = __veltodm_cfg_skipwhite(p + 1);
    char* close = scan_for<']', '\0'>(name);
    if (!*close) return 1;
    rtrim(name, close);
    if (!*name) return 1;
    char* after = __veltodm_cfg_skipwhite(close + 1);
    char* comment = (*after == ';' || *after == '#') ? after + 1 : nullptr;
    return store(image, name, nullptr, nullptr, comment);
  }
  if (*p == ';' || *p == '#') return store(image, nullptr, nullptr, nullptr, p + 1);
  char* key = nullptr;
  char* value = p;
  if (!indented) {
    char* eq = scan_for<'=', '\0'>(p);
    if (!*eq) return 1;
    key = p;
    rtrim(key, eq);
    value = __veltodm_cfg_skipwhite(eq + 1);
  }
  char* comment = split_comment(value);
  return store(image, nullptr, key, value, comment);
}

}  // namespace

int __veltodm_cfg_parse(config_image* image, size_t len) {
  if (image->state & IMAGE_PARSED) return 0;
  char* text = image->text;
  assert(text && text[len] == '\0');
  // Every line feed can end at most one entry, so for the usual line endings the
  // array is allocated once; other endings fall back to growing.
  size_t lines = count_byte(text, len, '\n') + 1;
  if (lines <= UINT32_MAX && reserve_entries(image, static_cast<uint32_t>(lines)) != 0) {
    image->dirty = 1;
    return -1;
  }
  char* pos = text;
  line l;
  while (*pos) {
    if (!__veltodm_cfg_getline(&pos, &l)) continue;
    if (parse_line(image, l) < 0) {
      image->dirty = 1;
      return -1;
    }
  }
  image->state |= IMAGE_PARSED;
  return 0;
}

}  // namespace velto_cfg
