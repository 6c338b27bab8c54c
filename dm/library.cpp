#include "library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

loaded_library_rec* pRoot = nullptr;

namespace {

loaded_library_rec* find_by_path(const char* path) {
  for (loaded_library_rec* lib = pRoot; lib != nullptr; lib = lib->next)
    if (std::strcmp(lib->path, path) == 0) return lib;
  return nullptr;
}

// Two paths to one file (a symbolic link and its target) give two entries
// holding the same loader handle. A close must lower an entry that still has
// opens to give back: lowering an exhausted one would wrap its count and leave
// the other entry's count, and so the library, held for ever.
loaded_library_rec* find_open_by_handle(void* handle) {
  loaded_library_rec* exhausted = nullptr;
  for (loaded_library_rec* lib = pRoot; lib != nullptr; lib = lib->next) {
    if (lib->handle != handle) continue;
    if (lib->refcount > 0) return lib;
    exhausted = lib;
  }
  return exhausted;
}

}  // namespace

extern "C" void* _veltodm_dllopen(const char* path) {
  if (path == nullptr) return nullptr;
  if (loaded_library_rec* lib = find_by_path(path)) {
    lib->refcount++;
    if (lib->handle == nullptr) lib->handle = dlopen(path, RTLD_NOW);
    return lib->handle;
  }
  auto* lib = static_cast<loaded_library_rec*>(std::calloc(1, sizeof(loaded_library_rec)));
  char* copy = strdup(path);
  if (lib == nullptr || copy == nullptr) {
    std::free(lib);
    std::free(copy);
    return nullptr;
  }
  lib->path = copy;
  lib->refcount = 1;
  lib->handle = dlopen(path, RTLD_NOW);
  lib->next = pRoot;
  pRoot = lib;
  return lib->handle;
}

extern "C" void* _veltodm_dllproc(void* handle, const char* name) {
  if (handle == nullptr || name == nullptr) return nullptr;
  return dlsym(handle, name);
}

extern "C" int _veltodm_dllclose(void* handle) {
  if (handle == nullptr) return -1;
  loaded_library_rec* lib = find_open_by_handle(handle);
  if (lib == nullptr) return -1;
  if (lib->refcount == 0) return 0;
  if (--lib->refcount == 0 && lib->safe_unload == 1) {
    dlclose(lib->handle);
    lib->handle = nullptr;
  }
  return 0;
}

extern "C" const char* _veltodm_dllerror(void) { return dlerror(); }

// Permission to unload belongs to the library, not to the path it was reached
// by, so every entry holding the handle gets it.
extern "C" void _veltodm_safe_unload(void* handle) {
  if (handle == nullptr) return;
  for (loaded_library_rec* lib = pRoot; lib != nullptr; lib = lib->next)
    if (lib->handle == handle) lib->safe_unload = 1;
}
