// Memory from malloc, as the text conversions and the C library hand it out,
// held by a pointer that frees it.
#pragma once

#include <cstdlib>
#include <memory>

namespace velto {

struct free_deleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using owned = std::unique_ptr<T, free_deleter>;

}  // namespace velto
