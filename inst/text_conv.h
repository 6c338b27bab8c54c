// Conversions between the three text forms the system passes around: 8-bit text
// in the process locale (SQLCHAR), wide text (SQLWCHAR) and UTF-8. The locale
// family goes through the C library's conversion state; the UTF-8 family takes
// every wide character as a code point and never consults the locale.
//
// Lengths are SQL_NTS or a count: bytes for 8-bit and UTF-8 text, characters for
// wide text. Any other negative length is taken as 0. Allocating functions return
// malloc'd memory the caller frees with free(); NULL source or no memory gives NULL.
// Copy-out functions return 0 when the whole text fitted, -1 when it was cut or the
// source is NULL; their 16-bit length outputs saturate at 32767.
#pragma once

#include <sqltypes.h>

#include <cstddef>
#include <cstdint>

extern "C" {

// Locale family. A character the locale cannot convert ends the text there (the
// copy-outs then report the text as cut). No conversion reads past its length.
SQLWCHAR* dm_SQL_A2W(const SQLCHAR* str, SQLLEN len);
// Converts the whole text: the buffer has room for MB_CUR_MAX bytes a character.
SQLCHAR* dm_SQL_W2A(const SQLWCHAR* str, SQLLEN len);
// Capacity in wide characters; len_out gets the source's length in wide characters.
int dm_StrCopyOut2_A2W(const SQLCHAR* src, SQLWCHAR* dst, SQLSMALLINT capacity, SQLSMALLINT* len_out);
// Capacity in bytes; len_out gets the source's length in characters. A cut never
// splits a multibyte character.
int dm_StrCopyOut2_W2A(const SQLWCHAR* src, SQLCHAR* dst, SQLSMALLINT capacity, SQLSMALLINT* len_out);
// Widens the n bytes of 8-bit text at the start of buffer in place, into the
// same buffer (at least n bytes and capacity wide characters long) as wide
// text of at most capacity characters with its terminator: the characters
// dm_SQL_A2W(buffer, n) gives, as many as fit.
// Returns the characters written (terminator not counted), or -1 when a text
// that is not plain ASCII found no memory to convert through (the 8-bit text
// is then as it was). capacity 0 writes nothing.
SQLLEN dm_widen_in_place(void* buffer, size_t n, size_t capacity);
// Whether the current locale converts every character 1 to 127 to the wide
// character of the same value and back: ASCII text then widens and narrows as
// a copy of its units. Learnt once per thread and character set.
bool dm_ascii_one_to_one(void);
// Unbounded: dst must hold the whole conversion and its terminator
// (strlen(src) + 1 wide characters; wcslen(src) * MB_CUR_MAX + 1 bytes).
SQLWCHAR* dm_strcpy_A2W(SQLWCHAR* dst, const SQLCHAR* src);
SQLCHAR* dm_strcpy_W2A(SQLCHAR* dst, const SQLWCHAR* src);

// UTF-8 family.
char* dm_SQL_WtoU8(const SQLWCHAR* str, SQLLEN len);
SQLWCHAR* dm_SQL_U8toW(const char* str, SQLSMALLINT len);
// Capacity in wide characters; len_out gets the number of characters of src that
// decode (utf8_decoded_len). 0 when all of them fitted.
int dm_StrCopyOut2_U8toW(const char* src, SQLWCHAR* dst, uint64_t capacity, SQLSMALLINT* len_out);
char* strdup_WtoU8(const SQLWCHAR* str);
SQLWCHAR* strdup_U8toW(const char* str);

// UTF-8 workers; none allocates and none writes a terminator.
size_t calc_len_for_utf8(const SQLWCHAR* str, SQLLEN len);
size_t utf8_len(const char* str, SQLLEN len);
// The characters utf8towcs decodes from terminated text: up to the terminator or
// the first byte that cannot continue the text. NULL gives 0.
size_t utf8_decoded_len(const char* str);
size_t wcstoutf8(const SQLWCHAR* src, char* out, size_t out_size);
size_t wcsntoutf8(const SQLWCHAR* src, char* out, size_t chars, size_t out_size, SQLSMALLINT* chars_done);
size_t utf8towcs(const char* src, SQLWCHAR* out, size_t max_chars);
size_t utf8ntowcs(const char* src, SQLWCHAR* out, size_t in_size, size_t max_chars, int32_t* bytes_done);

}  // extern "C"
