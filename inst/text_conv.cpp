// The locale family of the text conversions: 8-bit text in the process locale to
// and from wide text. Every conversion goes character by character through the
// restartable C library calls, so a conversion never reads past the length it was
// given, never splits a multibyte character, and stops cleanly at a character the
// locale cannot represent (the text converted so far is the result).
//
// Most text is ASCII, and one library call a character costs far more than the
// copy it comes down to. So a conversion first copies the leading characters
// that the locale maps one to one, each on its own and leaving the conversion
// state initial, and goes character by character only from the first other
// one, from the initial state, exactly where the slow road would stand then.
// Which characters those are depends only on the locale's character set; each
// thread learns it once per character set.
#include <langinfo.h>
#include <sql.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "text_conv.h"
#include "text_conv_internal.h"

namespace {

using velto_text::conversion;

// The characters below 0x80 that the current locale converts one to one: a
// byte b alone, from the initial state, to the wide character b with the state
// initial again, and the wide character b back to that one byte. In the
// character sets of common locales that is all of them but the NUL.
struct one_to_one_map {
  char codeset[48];  // the character set it was learnt for; "" while none
  bool all;          // every character 1..127, both ways
  bool narrow[128];
  bool wide[128];
};

// Learns the map of the character set named codeset, kept under its name. Out
// of line and cold: the lookup below, made on every conversion, stays a call
// and a comparison.
[[gnu::noinline, gnu::cold]] void learn(one_to_one_map* m, const char* codeset) {
  m->all = true;
  for (int c = 1; c < 128; ++c) {
    const char byte = static_cast<char>(c);
    mbstate_t in_state{};
    wchar_t wc = 0;
    m->narrow[c] = mbrtowc(&wc, &byte, 1, &in_state) == 1 && wc == c && mbsinit(&in_state);
    mbstate_t out_state{};
    char bytes[MB_LEN_MAX];
    m->wide[c] = wcrtomb(bytes, static_cast<wchar_t>(c), &out_state) == 1 && bytes[0] == byte && mbsinit(&out_state);
    m->all = m->all && m->narrow[c] && m->wide[c];
  }
  // A name too long to keep is learnt again at each call, never mistaken.
  if (strlen(codeset) < sizeof m->codeset) {
    memcpy(m->codeset, codeset, strlen(codeset) + 1);
  } else {
    m->codeset[0] = '\0';
  }
}

const one_to_one_map& one_to_one_in_locale() {
  thread_local one_to_one_map known{};
  const char* codeset = nl_langinfo(CODESET);
  if (known.codeset[0] == '\0' || strcmp(known.codeset, codeset) != 0) learn(&known, codeset);
  return known;
}

// Whether the bytes of a word (read from memory as one) are all characters
// 1..127: no high bit set, and no zero byte.
template <class Word>
bool plain_ascii(Word w) {
  constexpr Word ones = static_cast<Word>(~Word{0}) / 0xFF;  // 0x0101...
  constexpr Word highs = ones * 0x80;
  const bool has_zero_byte = ((w - ones) & ~w & highs) != 0;
  return (w & highs) == 0 && !has_zero_byte;
}

// How many leading bytes of src (at most len) the map converts one to one.
size_t narrow_one_to_one(const unsigned char* src, size_t len, const one_to_one_map& m) {
  size_t i = 0;
  if (m.all) {
    for (; i + 8 <= len; i += 8) {
      uint64_t w;
      memcpy(&w, src + i, sizeof w);
      if (!plain_ascii(w)) break;
    }
    while (i < len && static_cast<unsigned>(src[i] - 1) < 0x7F) ++i;
  } else {
    while (i < len && src[i] < 0x80 && m.narrow[src[i]]) ++i;
  }
  return i;
}

// How many leading characters of src (at most chars) the map converts one to one.
size_t wide_one_to_one(const SQLWCHAR* src, size_t chars, const one_to_one_map& m) {
  size_t i = 0;
  if (m.all) {
    while (i < chars && static_cast<uint32_t>(src[i]) - 1 < 0x7F) ++i;
  } else {
    while (i < chars && static_cast<uint32_t>(src[i]) < 0x80 && m.wide[src[i]]) ++i;
  }
  return i;
}

// The character-by-character road from the first `done` units on, which went
// over one to one (as many units in src as in dst), with the conversion state
// initial there. Stops at a NUL byte, a byte sequence the locale rejects or an
// incomplete one. dst may be NULL to count only.
conversion narrow_to_wide_from(const char* src, size_t len, SQLWCHAR* dst, size_t capacity, size_t done) {
  mbstate_t state{};
  size_t in = done, out = done;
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

conversion wide_to_narrow_from(const SQLWCHAR* src, size_t chars, char* dst, size_t capacity, size_t done) {
  mbstate_t state{};
  size_t out = done;
  for (size_t in = done; in < chars; ++in) {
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

// At most len bytes of src into at most capacity wide characters.
conversion narrow_to_wide(const char* src, size_t len, SQLWCHAR* dst, size_t capacity) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(src);
  const size_t same = narrow_one_to_one(bytes, len < capacity ? len : capacity, one_to_one_in_locale());
  if (dst) {
    for (size_t i = 0; i < same; ++i) dst[i] = bytes[i];
  }
  return narrow_to_wide_from(src, len, dst, capacity, same);
}

// At most chars wide characters of src into at most capacity bytes; a character
// whose bytes would not fit is not written.
conversion wide_to_narrow(const SQLWCHAR* src, size_t chars, char* dst, size_t capacity) {
  const size_t same = wide_one_to_one(src, chars < capacity ? chars : capacity, one_to_one_in_locale());
  if (dst) {
    for (size_t i = 0; i < same; ++i) dst[i] = static_cast<char>(src[i]);
  }
  return wide_to_narrow_from(src, chars, dst, capacity, same);
}

conversion narrow_to_wide_by_character(const char* src, size_t len, SQLWCHAR* dst, size_t capacity) {
  return narrow_to_wide_from(src, len, dst, capacity, 0);
}

conversion wide_to_narrow_by_character(const SQLWCHAR* src, size_t chars, char* dst, size_t capacity) {
  return wide_to_narrow_from(src, chars, dst, capacity, 0);
}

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
using velto_text::narrow_to_wide;
using velto_text::saturate16;
using velto_text::wide_to_narrow;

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

extern "C" bool dm_ascii_one_to_one(void) { return one_to_one_in_locale().all; }

namespace {

// Widens the Word-sized group of bytes (eight or four) just before
// bytes[left] in place when they are all characters 1..127 (true), else writes
// nothing (false). The group is read whole before the first store: its last
// wide characters land on it.
template <class Word>
bool widen_group(unsigned char* bytes, SQLWCHAR* wide, size_t left) {
  constexpr size_t size = sizeof(Word);
  static_assert(size == 8 || size == 4);
  Word w;
  memcpy(&w, bytes + left - size, size);
  if (!plain_ascii(w)) return false;
  SQLWCHAR* out = wide + left - size;
#if defined(__x86_64__)
  if constexpr (sizeof(SQLWCHAR) == 4) {
    // Zero-extended in registers, bytes to 16 bits, then to 32.
    const __m128i zero = _mm_setzero_si128();
    const __m128i group = size == 8 ? _mm_cvtsi64_si128(static_cast<long long>(w)) : _mm_cvtsi32_si128(static_cast<int>(w));
    const __m128i halves = _mm_unpacklo_epi8(group, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(halves, zero));
    if constexpr (size == 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(halves, zero));
    return true;
  }
#endif
  for (size_t k = size; k-- > 0;) {
    unsigned char b;
    memcpy(&b, reinterpret_cast<const unsigned char*>(&w) + k, 1);
    out[k] = b;
  }
  return true;
}

// Widens the last bytes of buffer[0, n) one to one in place, from the last
// one back, and returns how many bytes at its start are left (0: all of them
// went). Each byte becomes the wide character at four times its place, so none
// is overwritten before it is read, and the bytes before a byte it stopped at
// are untouched. `all`: every character 1..127 is one to one, so eight bytes
// at a time can be taken at once.
size_t widen_back(unsigned char* bytes, SQLWCHAR* wide, size_t n, const one_to_one_map& m) {
  size_t left = n;
  if (m.all) {
    for (; left >= 8 && widen_group<uint64_t>(bytes, wide, left); left -= 8) {
    }
    // Fewer than eight left (or a group that was not all plain): four more at
    // once when they are, then the rest one at a time.
    if (left >= 4 && widen_group<uint32_t>(bytes, wide, left)) left -= 4;
    while (left > 0 && static_cast<unsigned>(bytes[left - 1] - 1) < 0x7F) {
      --left;
      wide[left] = bytes[left];
    }
  } else {
    while (left > 0 && bytes[left - 1] < 0x80 && m.narrow[bytes[left - 1]]) {
      --left;
      wide[left] = bytes[left];
    }
  }
  return left;
}

// The rest of dm_widen_in_place when the text does not widen one to one from
// `left` back: converted from a copy of the text as it was (a short one needs
// no heap), the bytes before `left` untouched, those from it to `room` in the
// wide characters they became. Out of line, so that one-to-one text needs no
// stack for the copy.
[[gnu::noinline]] SQLLEN widen_from_copy(unsigned char* bytes, SQLWCHAR* wide, size_t n, size_t room, size_t left) {
  char small[256];
  char* copy = n <= sizeof small ? small : static_cast<char*>(malloc(n));
  if (copy == nullptr) {
    for (size_t i = left; i < room; ++i) bytes[i] = static_cast<unsigned char>(wide[i]);
    return -1;
  }
  memcpy(copy, bytes, left);
  for (size_t i = left; i < room; ++i) copy[i] = static_cast<char>(wide[i]);
  memcpy(copy + room, bytes + room, n - room);
  const conversion c = narrow_to_wide(copy, n, wide, room);
  wide[c.written] = L'\0';
  if (copy != small) free(copy);
  return static_cast<SQLLEN>(c.written);
}

}  // namespace

extern "C" SQLLEN dm_widen_in_place(void* buffer, size_t n, size_t capacity) {
  if (capacity == 0) return 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  auto* wide = static_cast<SQLWCHAR*>(buffer);
  const one_to_one_map& m = one_to_one_in_locale();
  // The text within the room, or, cut by it, only when the part that fits
  // widens one to one (the rest is never read).
  const size_t room = n < capacity ? n : capacity - 1;
  size_t left = room;
  if (room == n || narrow_one_to_one(bytes, room, m) == room) {
    left = widen_back(bytes, wide, room, m);
    if (left == 0) {
      wide[room] = L'\0';
      return static_cast<SQLLEN>(room);
    }
  }
  return widen_from_copy(bytes, wide, n, room, left);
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
