// The locale family of the text conversions: 8-bit text in the process locale to
// and from wide text. Every conversion goes character by character through the
// restartable C library calls, so a conversion never reads past the length it was
// given, never splits a multibyte character, and stops cleanly at a character the
// locale cannot represent (the text converted so far is the result).
#include <sql.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "text_conv.h"
#include "text_conv_internal.h"

namespace {

struct conversion {
  size_t written;  // units stored in the destination (no terminator)
  bool whole;      // the source converted completely
};

// At most len bytes of src into at most capacity wide characters; stops at a NUL
// byte, a byte sequence the locale rejects or an incomplete one. dst may be NULL
// to count only.
conversion narrow_to_wide(const char* src, size_t len, SQLWCHAR* dst, size_t capacity) {
  mbstate_t state{};
  size_t in = 0, out = 0;
  while (in < len) {
    wchar_t wc;
    size_t used = mbrtowc(&wc, src + in, len - in, &state);
    if (used == 0) return {out, true};  // a NUL byte ends the text
    if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) return {out, false};
    if (out == capacity) return {out, false};
    if (dst) dst[out] = wc;
    ++out;
    in += used;
  }
  return {out, true};
}

// At most chars wide characters of src into at most capacity bytes; a character
// whose bytes would not fit is not written. dst may be NULL to count only.
conversion wide_to_narrow(const SQLWCHAR* src, size_t chars, char* dst, size_t capacity) {
  mbstate_t state{};
  size_t out = 0;
  for (size_t in = 0; in < chars; ++in) {
    if (src[in] == L'\0') return {out, true};
    char bytes[MB_LEN_MAX];
    size_t n = wcrtomb(bytes, src[in], &state);
    if (n == static_cast<size_t>(-1)) return {out, false};
    if (n > capacity - out) return {out, false};
    if (dst) memcpy(dst + out, bytes, n);
    out += n;
  }
  return {out, true};
}

}  // namespace

namespace velto_text {

size_t length_of(const SQLCHAR* s, SQLLEN len) {
  if (len == SQL_NTS) return strlen(reinterpret_cast<const char*>(s));
  return len < 0 ? 0 : static_cast<size_t>(len);
}

size_t length_of(const SQLWCHAR* s, SQLLEN len) {
  if (len == SQL_NTS) return wcslen(s);
  return len < 0 ? 0 : static_cast<size_t>(len);
}

SQLSMALLINT saturate16(size_t n) { return n > SHRT_MAX ? SHRT_MAX : static_cast<SQLSMALLINT>(n); }

}  // namespace velto_text

using velto_text::length_of;
using velto_text::saturate16;

extern "C" SQLWCHAR* dm_SQL_A2W(const SQLCHAR* str, SQLLEN len) {
  if (!str) return nullptr;
  size_t n = length_of(str, len);
  if (n == SIZE_MAX) return nullptr;
  // Zero-filled, so the text is terminated wherever the conversion stops.
  auto* out = static_cast<SQLWCHAR*>(calloc(n + 1, sizeof(SQLWCHAR)));
  if (!out) return nullptr;
  narrow_to_wide(reinterpret_cast<const char*>(str), n, out, n);
  return out;
}

extern "C" SQLCHAR* dm_SQL_W2A(const SQLWCHAR* str, SQLLEN len) {
  if (!str) return nullptr;
  size_t n = length_of(str, len);
  // Room for the whole text in any locale: a character never takes more than MB_CUR_MAX bytes.
  size_t per_char = MB_CUR_MAX;
  if (n > (SIZE_MAX - 1) / per_char) return nullptr;
  size_t capacity = n * per_char;
  auto* out = static_cast<char*>(malloc(capacity + 1));
  if (!out) return nullptr;
  conversion c = wide_to_narrow(str, n, out, capacity);
  out[c.written] = '\0';
  return reinterpret_cast<SQLCHAR*>(out);
}

extern "C" int dm_StrCopyOut2_A2W(const SQLCHAR* src, SQLWCHAR* dst, SQLSMALLINT capacity,
                                  SQLSMALLINT* len_out) {
  if (!src) return -1;
  const char* text = reinterpret_cast<const char*>(src);
  size_t bytes = strlen(text);
  // The length a wide caller sees is in wide characters, not in source bytes.
  conversion full = narrow_to_wide(text, bytes, nullptr, SIZE_MAX);
  if (len_out) *len_out = saturate16(full.written);
  if (!dst) return 0;
  if (capacity <= 0) return -1;
  conversion c = narrow_to_wide(text, bytes, dst, static_cast<size_t>(capacity) - 1);
  dst[c.written] = L'\0';
  return c.whole ? 0 : -1;
}

extern "C" int dm_StrCopyOut2_W2A(const SQLWCHAR* src, SQLCHAR* dst, SQLSMALLINT capacity,
                                  SQLSMALLINT* len_out) {
  if (!src) return -1;
  size_t chars = wcslen(src);
  if (len_out) *len_out = saturate16(chars);
  if (!dst) return 0;
  if (capacity <= 0) return -1;
  char* out = reinterpret_cast<char*>(dst);
  conversion c = wide_to_narrow(src, chars, out, static_cast<size_t>(capacity) - 1);
  out[c.written] = '\0';
  return c.whole ? 0 : -1;
}

extern "C" SQLWCHAR* dm_strcpy_A2W(SQLWCHAR* dst, const SQLCHAR* src) {
  if (!dst || !src) return dst;
  const char* text = reinterpret_cast<const char*>(src);
  size_t n = strlen(text);
  conversion c = narrow_to_wide(text, n, dst, n);
  dst[c.written] = L'\0';
  return dst;
}

extern "C" SQLCHAR* dm_strcpy_W2A(SQLCHAR* dst, const SQLWCHAR* src) {
  if (!dst || !src) return dst;
  char* out = reinterpret_cast<char*>(dst);
  conversion c = wide_to_narrow(src, wcslen(src), out, SIZE_MAX);
  out[c.written] = '\0';
  return dst;
}
