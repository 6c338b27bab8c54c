// Fast byte scans for the INI parser. A file of 10,000 sections is parsed on
// every profile call, so the parser must not walk its text a byte at a time:
// where SSE2 is available these look at 16 bytes per step. The text a scan
// runs over must be followed by kScanPadding readable bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velto_cfg {

constexpr size_t kScanPadding = 16;

// The first byte at or after p that is one of Cs. The set includes '\0', so a
// scan never runs past a terminator (apart from reading the padding).
template <char... Cs>
inline char* scan_for(char* p) {
  static_assert(((Cs == '\0') || ...), "the set must hold the terminator");
#if defined(__SSE2__)
  for (;; p += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(Cs)))), ...);
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask) return p + __builtin_ctz(mask);
  }
#else
  for (;; ++p)
    if (((*p == Cs) || ...)) return p;
#endif
}

// Occurrences of c in the n bytes at p.
inline size_t count_byte(const char* p, size_t n, char c) {
  size_t count = 0, i = 0;
#if defined(__SSE2__)
  // Each match subtracts -1 from its byte lane; the lanes are summed before any can overflow.
  __m128i wanted = _mm_set1_epi8(c);
  while (i + 16 <= n) {
    __m128i lanes = _mm_setzero_si128();
    for (int round = 0; round < 255 && i + 16 <= n; ++round, i += 16) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, wanted));
    }
    __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; i < n; ++i) count += p[i] == c;
  return count;
}

}  // namespace velto_cfg
