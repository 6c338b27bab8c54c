// The INI parser: cuts the loaded text into lines in place and records one entry
// for every section header, key line, continuation line and comment line. No
// string is copied; every entry points into the text. Malformed lines (a header
// without "]" or with an empty name, a line without "=" that is not indented)
// are dropped silently.
//
// Each line is read in one forward pass: the scanner hands out only the bytes
// that can matter (separators, = ] ; # and quotes), and each string is cut in
// place as soon as its end is known.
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

// Reads the line at *pos (after any separators) and stores its entry; moves *pos
// to the next line. Returns 0 when stored or dropped, -1 when the store failed.
int parse_line(config_image* image, line_reader& reader, char** pos) {
  char* start = *pos;
  while (is_separator(static_cast<unsigned char>(*start))) ++start;
  if (!*start) {
    *pos = start;
    return 0;
  }
  bool indented = is_blank(static_cast<unsigned char>(*start));
  char* p = __veltodm_cfg_skipwhite(start);
  if (is_separator(static_cast<unsigned char>(*p))) {  // nothing but blanks
    *pos = __veltodm_cfg_getline(start, p);
    return 0;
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
  return keep ? store(image, e) : 0;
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
    if (parse_line(image, reader, &pos) != 0) {
      image->dirty = 1;
      return -1;
    }
  }
  image->state |= IMAGE_PARSED;
  return 0;
}

}  // namespace velto_cfg
