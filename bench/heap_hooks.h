// Interposes the C allocator for a benchmark program that watches the heap:
// every allocation of the process (the library's and the drivers' included)
// goes through these definitions, which tell the program through two hooks it
// defines itself. Include it in exactly one file of the program.
//   void velto_bench_allocated(void* p);  a block came (p may be null: none did)
//   void velto_bench_freeing(void* p);    a block is about to go (p may be null)
#pragma once

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

void velto_bench_allocated(void* p);
void velto_bench_freeing(void* p);

extern "C" {
void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  velto_bench_allocated(p);
  return p;
}
void* calloc(size_t count, size_t size) {
  void* p = __libc_calloc(count, size);
  velto_bench_allocated(p);
  return p;
}
void free(void* p) {
  velto_bench_freeing(p);
  __libc_free(p);
}
void* realloc(void* p, size_t size) {
  velto_bench_freeing(p);
  void* moved = __libc_realloc(p, size);
  // A failed realloc leaves the old block in place.
  velto_bench_allocated(moved != nullptr || size == 0 ? moved : p);
  return moved;
}
void* memalign(size_t alignment, size_t size) {
  void* p = __libc_memalign(alignment, size);
  velto_bench_allocated(p);
  return p;
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}
