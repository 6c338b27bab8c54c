// The INI parser: cuts the loaded text into lines in place and records one entry
// for every section header, key line, continuation line and comment line. No
// string is copied; every entry points into the text. Malformed lines (a header
// without "]" or with an empty name, a line without "=" that is not indented)
// are dropped silently.
//
// Each line is read in one forward pass: the scanner hands out only the bytes
// that can matter (separators, = ] ; # and quotes), and each string is cut in
// place as soon as its end is known.
//
// A read of values needs only one section, so find_values reads only the
// header lines that can be that section's and the section's own lines: a
// file of thousands of sections is re-read on every such read.
#include <strings.h>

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
bool ends_line(unsigned char c) { return is_separator(c) || c == '\0'; }

bool is_space(unsigned char c) {
  if (c == ' ' || c == '\t') return true;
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

// Finds line ends and the bytes a line's reading turns on, moving forward only.
class line_reader {
 public:
  explicit line_reader(char* text) : scan_(text) {}

  char* next_special(char* p) { return scan_.next(p); }

  char* line_end(char* p) {
    for (;; ++p) {
      p = scan_.next(p);
      if (ends_line(static_cast<unsigned char>(*p))) return p;
    }
  }

  // The first c at or after p on this line, or the line's end.
  char* find(char* p, char c) {
    for (;; ++p) {
      p = scan_.next(p);
      if (*p == c || ends_line(static_cast<unsigned char>(*p))) return p;
    }
  }

 private:
  special_scanner scan_;
};

// Terminates the line that ends at end and returns where the next one starts. A
// line ended by a separator loses its trailing blanks; the last line of the text
// keeps them.
char* __veltodm_cfg_getline(char* start, char* end) {
  if (!*end) return end;
  *end = '\0';
  char* trimmed = end;
  while (trimmed > start && is_blank(static_cast<unsigned char>(trimmed[-1]))) --trimmed;
  *trimmed = '\0';
  return end + 1;
}

// Reads a value up to the end of its line and splits off a comment: outside
// quoted runs, ";" or "#" as the value's first character or after a blank starts
// one. Returns the line's end.
char* read_value(line_reader& reader, char* value, char** comment) {
  for (char* q = value;; ++q) {
    q = reader.next_special(q);
    char c = *q;
    if (ends_line(static_cast<unsigned char>(c))) return q;
    if (c == '"' || c == '\'') {
      q = reader.find(q + 1, c);
      if (ends_line(static_cast<unsigned char>(*q))) return q;  // an unclosed run lasts to the end of the line
    } else if ((c == ';' || c == '#') && (q == value || is_blank(static_cast<unsigned char>(q[-1])))) {
      *comment = q + 1;
      char* end = reader.line_end(q + 1);
      rtrim(value, q);
      return end;
    }
  }
}

// The parser's append: the array was sized for the text up front, so this is
// a plain store unless the line endings fooled the estimate.
int store(config_image* image, const config_entry& e) {
  if (image->entry_count < image->entry_capacity) {
    image->entries[image->entry_count++] = e;
    return 0;
  }
  return _veltodm_cfg_storeentry(image, e.section, e.key, e.value, e.comment, 0);
}

// Reads the line at *pos (after any separators) into *out and moves *pos to
// the next line. Returns whether the line makes an entry: blank and malformed
// lines do not.
bool read_line(line_reader& reader, char** pos, config_entry* out) {
  char* start = *pos;
  while (is_separator(static_cast<unsigned char>(*start))) ++start;
  if (!*start) {
    *pos = start;
    return false;
  }
  bool indented = is_blank(static_cast<unsigned char>(*start));
  char* p = __veltodm_cfg_skipwhite(start);
  if (is_separator(static_cast<unsigned char>(*p))) {  // nothing but blanks
    *pos = __veltodm_cfg_getline(start, p);
    return false;
  }
  config_entry e{};
  char* end;
  bool keep = true;
  if (*p == '[') {
    char* name = __veltodm_cfg_skipwhite(p + 1);
    char* close = reader.find(name, ']');
    if (*close != ']') {
      end = close;
      keep = false;
    } else {
      rtrim(name, close);
      char* after = __veltodm_cfg_skipwhite(close + 1);
      if (*after == ';' || *after == '#') e.comment = after + 1;
      end = reader.line_end(after);
      e.section = name;
      keep = *name != '\0';
    }
  } else if (*p == ';' || *p == '#') {
    e.comment = p + 1;
    end = reader.line_end(p + 1);
  } else if (indented) {
    e.value = p;
    end = read_value(reader, p, &e.comment);
  } else {
    char* eq = reader.find(p, '=');
    if (*eq != '=') {
      end = eq;
      keep = false;
    } else {
      rtrim(p, eq);
      e.key = p;
      e.value = __veltodm_cfg_skipwhite(eq + 1);
      end = read_value(reader, e.value, &e.comment);
    }
  }
  *pos = __veltodm_cfg_getline(start, end);
  *out = e;
  return keep;
}

// The start of the line holding the '[' at p when nothing but blanks comes
// before it there, so that the parser reads the line as a header; else NULL.
// floor is the start of a line at or before p.
char* header_line_start(char* floor, char* p) {
  while (p > floor && is_blank(static_cast<unsigned char>(p[-1]))) --p;
  return p == floor || is_separator(static_cast<unsigned char>(p[-1])) ? p : nullptr;
}

}  // namespace

int __veltodm_cfg_parse(config_image* image, size_t len) {
  if (image->state & IMAGE_PARSED) return 0;
  char* text = image->text;
  assert(text && text[len] == '\0');
  // Sized once for files with the usual line ends; others fall back to growing.
  size_t lines = count_line_starts(text, len) + 1;
  if (lines <= UINT32_MAX && reserve_entries(image, static_cast<uint32_t>(lines)) != 0) {
    image->dirty = 1;
    return -1;
  }
  line_reader reader(text);
  char* pos = text;
  while (*pos) {
    config_entry e;
    if (read_line(reader, &pos, &e) && store(image, e) != 0) {
      image->dirty = 1;
      return -1;
    }
  }
  image->state |= IMAGE_PARSED;
  return 0;
}

void find_values(char* text, const char* section, const char* const* keys, const char** values, size_t count) {
  // Every line before the wanted section is passed over unread: only a line
  // whose first byte but blanks is '[' can be a header. From that header on,
  // lines are read one by one exactly as the parser reads them.
  for (size_t i = 0; i < count; ++i) values[i] = nullptr;
  const size_t section_length = strlen(section);
  char* const end = text + strlen(text);
  char* floor = text;
  for (char* p = text; (p = static_cast<char*>(memchr(p, '[', static_cast<size_t>(end - p)))) != nullptr; ++p) {
    char* pos = header_line_start(floor, p);
    // A header of the wanted name begins with it: any other is passed over unread.
    if (!pos || strncasecmp(__veltodm_cfg_skipwhite(p + 1), section, section_length) != 0) continue;
    line_reader reader(pos);
    config_entry e;
    bool header = read_line(reader, &pos, &e) && e.section;
    floor = pos;
    if (!header || strcasecmp(e.section, section) != 0) {
      p = pos - 1;  // the search goes on after the line just read
      continue;
    }
    // Each key takes its first line in the section; the lines after the last
    // key found are left unread.
    size_t missing = count;
    while (*pos && missing > 0) {
      if (!read_line(reader, &pos, &e)) continue;
      if (e.section) return;  // only the first section of the name is searched
      if (!e.key) continue;
      for (size_t i = 0; i < count; ++i) {
        if (values[i] || !key_equals(e.key, keys[i], strlen(keys[i]))) continue;
        values[i] = e.value;
        --missing;
      }
    }
    return;
  }
}

const char* find_value(char* text, const char* section, const char* key) {
  const char* value;
  find_values(text, section, &key, &value, 1);
  return value;
}

}  // namespace velto_cfg
