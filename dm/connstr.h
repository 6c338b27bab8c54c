// Connection strings held as an INI image with the one section "ODBC", so that
// the keys the manager needs are searched, merged and saved with the same calls
// as configuration files.
//
// Syntax as read: segments end at ";" outside a protected run; a "{" anywhere in
// a segment protects up to the next "}" (or the end), and the braces stay in the
// text. The key is the text before the first "=", the value the rest; nothing is
// trimmed. The first segment without "=" is the value of DSN, later ones and
// empty ones are dropped. Duplicate keys are kept in order; searches find the first.
#pragma once

#include <sql.h>

#include <cstddef>
#include <memory>

#include "inst/config.h"

extern "C" {

// Sets *out to NULL, then parses the string into a new image and stores it there.
// len counts bytes, or characters when wide is set (the text is then converted to
// UTF-8 first); SQL_NTS allowed. 0, or -1 when memory runs out.
int _veltodm_cfg_init_str(config_image** out, const void* str, SQLSMALLINT len, int wide);

// As _veltodm_cfg_init_str into an existing image, whose text and entries go first.
int _veltodm_cfg_parse_str(config_image* image, const void* str, SQLSMALLINT len, int wide);

// The parser proper, over terminated 8-bit text; NULL is the empty string.
int _veltodm_cfg_parse_str_Internal(config_image* image, const char* str);

// Writes the key entries of the section as "key=value" joined by ";", each so
// that the text parses back into the same pairs. A value that cannot be
// written bare (a ";" outside braces, as values from a file may hold) is
// enclosed in braces. 0 when everything was written (a missing section writes
// the empty string); -1 when the image is not parsed, the text does not fit
// (the buffer holds the cut text), or a pair has no written form: one that
// would split and holds a brace, a key with "=" or ";", or any pair after one
// that leaves a "{" open (the buffer then holds the pairs before it).
int _veltodm_cfg_to_string(config_image* image, const char* section, char* buffer, size_t size);

// Appends one pair as _veltodm_cfg_to_string writes it: ";" unless the buffer is
// empty, then key, "=" and the value (in braces when it needs them). 0, or -1
// when it did not fit or has no written form.
int _veltodm_append_pair(char* buffer, size_t size, const char* key, const char* value);

}  // extern "C"

// A parsed connection string, released with its owner.
struct image_deleter {
  void operator()(config_image* image) const { _veltodm_cfg_done(image); }
};
using owned_image = std::unique_ptr<config_image, image_deleter>;

// The value of a key of a parsed connection string, or null without the key.
const char* connstr_value(config_image* image, const char* key);

namespace velto {

// The brace rule of connection strings, one character at a time: outside a run
// a "{" opens one, inside it the next "}" closes it; braces do not nest. The
// parser, the writer and whoever appends to a connection string read text
// through this one rule, so that what is written reads back the same.
class brace_run {
 public:
  // Takes the next character; true when it ends a segment (a ";" outside a run).
  template <class C>
  bool ends_segment(C c) {
    if (open_) {
      if (c == C('}')) open_ = false;
      return false;
    }
    if (c == C('{')) open_ = true;
    return c == C(';');
  }
  bool open() const { return open_; }

 private:
  bool open_ = false;
};

// True when the text, read as a connection string, ends inside a "{" run:
// anything appended to it would be read as part of its last value.
template <class C>
bool ends_in_open_run(const C* text, size_t length) {
  brace_run run;
  for (size_t i = 0; i < length; ++i) run.ends_segment(text[i]);
  return run.open();
}

// True for a key that names the password, or that reads back or may be taken
// by a driver as its name: PWD or PASSWORD in any case, with white space,
// quotes or braces around it, or cut at a quote as the file search cuts keys.
bool is_password_key(const char* key);

// Calls visit(key, value) for each key entry of the section, in order, until
// one answers non-zero. 0 after the last (also when the section is missing),
// -1 when the image is not parsed or a visit answered non-zero.
template <class Visit>
int for_each_pair(config_image* image, const char* section, Visit visit) {
  if (!_veltodm_cfg_valid(image)) return -1;
  if (_veltodm_cfg_find(image, section, nullptr) != 0) return 0;
  while (_veltodm_cfg_nextentry(image) == 0) {
    uint16_t kind = image->state & ENTRY_KIND_MASK;
    if (kind == ENTRY_KIND_SECTION) break;
    if (kind == ENTRY_KIND_KEY && visit(image->cur_key, image->cur_value) != 0) return -1;
  }
  return 0;
}

}  // namespace velto
