/*
 * Bounded copy and append, the append being a copy into the room after the existing text.
 */
#include <cstring>

#include "strlcpy.h"

extern "C" size_t _veltodm_strlcpy(char* dst, const char* src, size_t size) {
  size_t len = strlen(src);
  if (size > 0) {
    size_t n = len < size - 1 ? len : size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
  }
  return len;
}

extern "C" size_t _veltodm_strlcat(char* dst, const char* src, size_t size) {
  size_t have = strnlen(dst, size);
  // With no terminator within size, dst is left untouched and size counts as its length.
  if (have == size) return size + strlen(src);
  return have + _veltodm_strlcpy(dst + have, src, size - have);
}
