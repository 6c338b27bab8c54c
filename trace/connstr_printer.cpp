// Connection strings of SQLDriverConnect and SQLBrowseConnect, printed from a
// private copy in which every password value is masked.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "print_lines.h"
#include "printers.h"
#include "text_lengths.h"

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// When a password key starts at `at` (PWD or PASSWORD in any case, blanks
// allowed before the "="), the index just after its "=", else 0.
size_t password_value_at(const char* text, size_t at) {
  for (const char* key : {"PWD", "PASSWORD"}) {
    size_t i = at;
    const char* k = key;
    while (*k != '\0' && ascii_upper(text[i]) == *k) ++i, ++k;
    if (*k != '\0') continue;
    while (text[i] == ' ' || text[i] == '\t') ++i;
    if (text[i] == '=') return i + 1;
  }
  return 0;
}

// Masks a value from `at` up to the ";" that ends it outside braces, braces
// included; returns the index of that ";" or of the terminator.
size_t mask_value(char* text, size_t at) {
  while (text[at] != '\0' && text[at] != ';') {
    if (text[at] == '{') {
      while (text[at] != '\0' && text[at] != '}') text[at++] = '*';
      if (text[at] == '\0') break;
    }
    text[at++] = '*';
  }
  return at;
}

// A terminated 8-bit copy of `units` units of the text (or less, up to its
// terminator): the bytes themselves, or wide text in the locale's multibyte
// form. Null when there is no memory. The caller frees it.
char* private_copy(const SQLCHAR* text, size_t units) {
  auto* copy = static_cast<char*>(malloc(units + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, text, units);
  copy[units] = '\0';
  return copy;
}
char* private_copy(const SQLWCHAR* text, size_t units) {
  return reinterpret_cast<char*>(dm_SQL_W2A(text, static_cast<SQLLEN>(units)));
}

template <class Ch>
void print_masked(const char* label, const Ch* text, SQLSMALLINT length, const SQLSMALLINT* returned_length,
                  int output) {
  velto::trace::address_line(label, text);
  if (text == nullptr || !output) return;
  SQLLEN n = velto::trace::shown_length(text, length, returned_length);
  if (n < 0) return;
  // Only so much of the text is ever shown; a longer one still gets its mark.
  const size_t shown_at_most = static_cast<size_t>(velto::trace::box_text_limit) + 1;
  char* copy = private_copy(text, std::min(static_cast<size_t>(n), shown_at_most));
  if (copy == nullptr) return;
  _trace_connstr_hidepwd(copy);
  trace_emit_string(reinterpret_cast<const SQLCHAR*>(copy), SQL_NTS, sizeof(Ch) > 1);
  free(copy);
}

}  // namespace

extern "C" char* _trace_connstr_hidepwd(char* text) {
  // A "{" opens a protected part only when a "}" closes it: a driver that
  // reads the string without braces would still take a password behind it.
  const char* last_close = strrchr(text, '}');
  size_t at = 0;
  while (text[at] != '\0') {
    if (text[at] == '{' && last_close != nullptr && last_close > text + at) {
      while (text[at] != '}') ++at;
      ++at;
      continue;
    }
    if (size_t value = password_value_at(text, at); value != 0) {
      at = mask_value(text, value);
      continue;
    }
    ++at;
  }
  return text;
}

extern "C" void _trace_connstr(const SQLCHAR* text, SQLSMALLINT length, const SQLSMALLINT* returned_length,
                               int output) {
  print_masked("SQLCHAR", text, length, returned_length, output);
}

extern "C" void _trace_connstr_w(const SQLWCHAR* text, SQLSMALLINT length, const SQLSMALLINT* returned_length,
                                 int output) {
  print_masked("SQLWCHAR", text, length, returned_length, output);
}

extern "C" void _trace_drvcn_completion(SQLUSMALLINT completion) {
  static constexpr velto::trace::named_value names[] = {
      VELTO_NAMED(SQL_DRIVER_NOPROMPT), VELTO_NAMED(SQL_DRIVER_COMPLETE), VELTO_NAMED(SQL_DRIVER_PROMPT),
      VELTO_NAMED(SQL_DRIVER_COMPLETE_REQUIRED)};
  velto::trace::value_name_line("SQLUSMALLINT", completion,
                                velto::trace::name_of(names, completion, "invalid completion value"));
}
