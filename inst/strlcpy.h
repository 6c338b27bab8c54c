// Bounded copies: the result never passes the destination's size and is always
// terminated when the size is at least 1. Both return the length of the text they
// tried to make, so a result of size or more means the text was cut.
#pragma once

#include <cstddef>

extern "C" {
size_t _veltodm_strlcpy(char* dst, const char* src, size_t size);
size_t _veltodm_strlcat(char* dst, const char* src, size_t size);
}
