// Replaces operator new for the test program that includes this header (in one
// of its files only), so that a test can make allocations fail for one call of
// the code under test: every form, or only the non-throwing one, which the
// library uses where it answers a failed allocation itself (a driver loaded
// into the program allocates with the throwing form and goes on unharmed).
#pragma once

#include <cstdlib>
#include <new>

namespace velto_test {

enum class refusal { none, every_new, nothrow_new };
inline refusal refused_new = refusal::none;

// Runs call with the given allocations refused.
template <class Call>
auto with_new_refused(refusal which, Call call) {
  struct restore {
    ~restore() { refused_new = refusal::none; }
  } restored;
  refused_new = which;
  return call();
}

}  // namespace velto_test

// Every form the library uses, so that each allocation and its release meet.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return velto_test::refused_new != velto_test::refusal::none ? nullptr : std::malloc(size != 0 ? size : 1);
}
void* operator new(std::size_t size) {
  if (velto_test::refused_new != velto_test::refusal::every_new) return std::malloc(size != 0 ? size : 1);
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
