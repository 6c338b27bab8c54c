// Fast byte scans for the INI parser. A file of 10,000 sections is parsed on
// every profile call, so the parser must not test its text a byte at a time:
// it asks a scanner for the next byte that can matter on a line, and the
// scanner finds those 64 bytes at a time (16 per step where SSE2 is available).
// The text scanned must be followed by kScanPadding readable bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velto_cfg {

constexpr size_t kScanPadding = 64;

// Bytes that can change how a line is read: every control character (the line
// separators, the terminator, and blanks such as tab that callers pass over),
// and = ] ; # " '.
inline bool is_special(unsigned char c) {
  return c < 0x20 || c == '=' || c == ']' || c == ';' || c == '#' || c == '"' || c == '\'';
}

// Moves forward through one text, returning each special byte in turn.
class special_scanner {
 public:
  explicit special_scanner(char* text) : base_(text), mask_(specials_at(text)) {}

  // The first special byte at or after p; p never goes back before an earlier
  // call's p. Always found: the text ends with a terminator.
  char* next(char* p) {
    size_t offset = static_cast<size_t>(p - base_);
    if (offset >= 64) {
      base_ = p;
      mask_ = specials_at(p);
      offset = 0;
    }
    uint64_t m = mask_ & (~uint64_t{0} << offset);
    while (!m) {
      base_ += 64;
      mask_ = m = specials_at(base_);
    }
    return base_ + __builtin_ctzll(m);
  }

 private:
  // Bit i set when p[i] is special, for the 64 bytes at p.
  static uint64_t specials_at(const char* p) {
    uint64_t mask = 0;
#if defined(__SSE2__)
    const __m128i controls = _mm_set1_epi8(0x1F);
    for (int k = 0; k < 4; ++k) {
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      __m128i hit = _mm_cmpeq_epi8(_mm_min_epu8(b, controls), b);
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(b, _mm_set1_epi8('=')));
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(b, _mm_set1_epi8(']')));
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(b, _mm_set1_epi8(';')));
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(b, _mm_set1_epi8('#')));
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(b, _mm_set1_epi8('"')));
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(b, _mm_set1_epi8('\'')));
      mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(hit))} << (16 * k);
    }
#else
    for (int i = 0; i < 64; ++i) mask |= uint64_t{is_special(static_cast<unsigned char>(p[i]))} << i;
#endif
    return mask;
  }

  char* base_;
  uint64_t mask_;
};

// Line feeds in the n bytes at p that another line follows (the next byte is
// not a line feed or carriage return): an upper bound of the lines that can hold
// an entry in a file with LF or CRLF line ends. The byte after the n is read.
inline size_t count_line_starts(const char* p, size_t n) {
  size_t count = 0, i = 0;
#if defined(__SSE2__)
  // Each hit subtracts -1 from its byte lane; the lanes are summed before any can overflow.
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  while (i + 16 <= n) {
    __m128i lanes = _mm_setzero_si128();
    for (int round = 0; round < 255 && i + 16 <= n; ++round, i += 16) {
      __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
      __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(next, cr));
      lanes = _mm_sub_epi8(lanes, _mm_andnot_si128(blank, _mm_cmpeq_epi8(here, lf)));
    }
    __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; i < n; ++i) count += p[i] == '\n' && p[i + 1] != '\n' && p[i + 1] != '\r';
  return count;
}

}  // namespace velto_cfg
