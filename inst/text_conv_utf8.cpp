// The UTF-8 family of the text conversions. Wide characters are taken as code
// points (as unsigned numbers, so a negative wchar_t is out of range); the locale
// is never consulted. Decoding is lenient about overlong forms and surrogates but
// stops at the first byte that cannot continue the text.
#include <sql.h>

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "text_conv.h"
#include "text_conv_internal.h"

namespace {

constexpr uint32_t kLargestEncodable = 0x1FFFFF;

uint32_t code_point(SQLWCHAR c) { return static_cast<uint32_t>(c); }

size_t encoded_size(uint32_t c) {
  if (c <= 0x7F) return 1;
  if (c <= 0x7FF) return 2;
  if (c <= 0xFFFF) return 3;
  if (c <= kLargestEncodable) return 4;
  return 1;  // written as '?'
}

// Writes the bytes of c (encoded_size(c) of them) to out.
void encode(uint32_t c, char* out) {
  auto* o = reinterpret_cast<unsigned char*>(out);
  switch (encoded_size(c)) {
    case 1:
      o[0] = c <= 0x7F ? static_cast<unsigned char>(c) : '?';
      return;
    case 2:
      o[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
      o[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      return;
    case 3:
      o[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
      o[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      o[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      return;
    default:
      o[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
      o[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      o[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      o[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      return;
  }
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Bytes the character led by b takes, or 0 when b cannot lead one.
size_t sequence_size(unsigned char b) {
  if (b <= 0x7F) return 1;
  if (b >= 0xC0 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF7) return 4;
  return 0;
}

// Decodes one character from at most avail bytes; returns the bytes it took, or 0
// when the text cannot go on here (invalid lead, missing continuation, or a
// character cut by avail). A terminator inside a sequence is a missing
// continuation, so terminated text is never read past its end.
size_t decode(const unsigned char* p, size_t avail, SQLWCHAR* out) {
  size_t size = sequence_size(p[0]);
  if (size == 0 || size > avail) return 0;
  static constexpr unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  uint32_t c = p[0] & lead_bits[size];
  for (size_t i = 1; i < size; ++i) {
    if (!is_continuation(p[i])) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  *out = static_cast<SQLWCHAR>(c);
  return size;
}

}  // namespace

using velto_text::length_of;
using velto_text::saturate16;

extern "C" size_t calc_len_for_utf8(const SQLWCHAR* str, SQLLEN len) {
  if (!str) return 0;
  size_t n = length_of(str, len);
  size_t bytes = 0;
  for (size_t i = 0; i < n; ++i) bytes += encoded_size(code_point(str[i]));
  return bytes;
}

extern "C" size_t utf8_len(const char* str, SQLLEN len) {
  assert(str);
  auto* p = reinterpret_cast<const unsigned char*>(str);
  size_t n = len == SQL_NTS ? SIZE_MAX : length_of(reinterpret_cast<const SQLCHAR*>(str), len);
  if (n == 0 || p[0] == 0) return 0;
  size_t count = 1;  // the first byte starts a character whatever it is
  for (size_t i = 1; i < n && (len != SQL_NTS || p[i]); ++i) count += !is_continuation(p[i]);
  return count;
}

extern "C" size_t wcstoutf8(const SQLWCHAR* src, char* out, size_t out_size) {
  if (!src) return 0;
  size_t used = 0;
  for (; *src; ++src) {
    uint32_t c = code_point(*src);
    size_t n = encoded_size(c);
    if (n > out_size - used) break;
    encode(c, out + used);
    used += n;
  }
  return used;
}

extern "C" size_t wcsntoutf8(const SQLWCHAR* src, char* out, size_t chars, size_t out_size,
                             SQLSMALLINT* chars_done) {
  size_t used = 0, i = 0;
  if (src) {
    for (; i < chars; ++i) {
      uint32_t c = code_point(src[i]);
      size_t n = encoded_size(c);
      if (n > out_size - used) break;
      encode(c, out + used);
      used += n;
    }
  }
  if (chars_done) *chars_done = saturate16(i);
  return used;
}

extern "C" size_t utf8towcs(const char* src, SQLWCHAR* out, size_t max_chars) {
  if (!src) return 0;
  auto* p = reinterpret_cast<const unsigned char*>(src);
  size_t n = 0;
  while (n < max_chars && *p) {
    size_t used = decode(p, SIZE_MAX, &out[n]);
    if (used == 0) break;
    p += used;
    ++n;
  }
  return n;
}

extern "C" size_t utf8ntowcs(const char* src, SQLWCHAR* out, size_t in_size, size_t max_chars,
                             int32_t* bytes_done) {
  size_t in = 0, n = 0;
  if (src) {
    auto* p = reinterpret_cast<const unsigned char*>(src);
    while (n < max_chars && in < in_size) {
      size_t used = decode(p + in, in_size - in, &out[n]);
      if (used == 0) break;
      in += used;
      ++n;
    }
  }
  if (bytes_done) *bytes_done = in > INT32_MAX ? INT32_MAX : static_cast<int32_t>(in);
  return n;
}

extern "C" char* strdup_WtoU8(const SQLWCHAR* str) {
  if (!str) return nullptr;
  size_t size = calc_len_for_utf8(str, SQL_NTS);
  auto* out = static_cast<char*>(malloc(size + 1));
  if (!out) return nullptr;
  out[wcstoutf8(str, out, size)] = '\0';
  return out;
}

extern "C" SQLWCHAR* strdup_U8toW(const char* str) {
  if (!str) return nullptr;
  size_t n = utf8_len(str, SQL_NTS);
  auto* out = static_cast<SQLWCHAR*>(malloc((n + 1) * sizeof(SQLWCHAR)));
  if (!out) return nullptr;
  out[utf8towcs(str, out, n)] = L'\0';
  return out;
}

extern "C" char* dm_SQL_WtoU8(const SQLWCHAR* str, SQLLEN len) {
  if (!str) return nullptr;
  if (len == SQL_NTS) return strdup_WtoU8(str);
  size_t chars = length_of(str, len);
  size_t size = calc_len_for_utf8(str, len);
  auto* out = static_cast<char*>(malloc(size + 1));
  if (!out) return nullptr;
  out[wcsntoutf8(str, out, chars, size, nullptr)] = '\0';
  return out;
}

extern "C" SQLWCHAR* dm_SQL_U8toW(const char* str, SQLSMALLINT len) {
  if (!str) return nullptr;
  if (len == SQL_NTS) return strdup_U8toW(str);
  size_t bytes = len < 0 ? 0 : static_cast<size_t>(len);
  size_t n = utf8_len(str, bytes);
  // Zero-filled: decoding may stop early and the fill terminates the text there.
  auto* out = static_cast<SQLWCHAR*>(calloc(n + 1, sizeof(SQLWCHAR)));
  if (!out) return nullptr;
  utf8ntowcs(str, out, bytes, n, nullptr);
  return out;
}

extern "C" size_t utf8_decoded_len(const char* str) {
  if (!str) return 0;
  auto* p = reinterpret_cast<const unsigned char*>(str);
  size_t n = 0;
  SQLWCHAR ignored;
  while (*p) {
    size_t used = decode(p, SIZE_MAX, &ignored);
    if (used == 0) break;
    p += used;
    ++n;
  }
  return n;
}

// Measured as decoded rather than with utf8_len, whose count of lead bytes goes
// on past an invalid byte where the conversion stops: the length and the fit
// test then describe the text actually copied.
extern "C" int dm_StrCopyOut2_U8toW(const char* src, SQLWCHAR* dst, uint64_t capacity,
                                    SQLSMALLINT* len_out) {
  if (!src) return -1;
  size_t n = utf8_decoded_len(src);
  if (len_out) *len_out = saturate16(n);
  if (!dst) return 0;
  if (capacity == 0) return -1;
  if (capacity >= static_cast<uint64_t>(n) + 1) {
    dst[utf8towcs(src, dst, n)] = L'\0';
    return 0;
  }
  dst[utf8towcs(src, dst, static_cast<size_t>(capacity - 1))] = L'\0';
  return -1;
}
