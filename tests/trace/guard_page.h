// Memory that ends where an unreadable page begins, so that a printer reading
// one byte too far faults instead of passing unnoticed.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace velto_test {

class GuardPage {
 public:
  // At least `readable` bytes before the unreadable page.
  explicit GuardPage(size_t readable = 1) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    readable_ = (readable + page - 1) / page * page;
    void* m = mmap(nullptr, readable_ + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) std::abort();
    base_ = static_cast<char*>(m);
    mprotect(base_ + readable_, page, PROT_NONE);
    total_ = readable_ + page;
  }
  GuardPage(const GuardPage&) = delete;
  GuardPage& operator=(const GuardPage&) = delete;
  ~GuardPage() { munmap(base_, total_); }

  // `count` units whose last one is the last readable byte, filled with `fill`.
  template <class T = char>
  T* last(size_t count, T fill = T('x')) {
    T* at = reinterpret_cast<T*>(base_ + readable_) - count;
    for (size_t i = 0; i < count; ++i) at[i] = fill;
    return at;
  }

 private:
  size_t readable_ = 0, total_ = 0;
  char* base_ = nullptr;
};

}  // namespace velto_test
