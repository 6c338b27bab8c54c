// A test-only stand-in for the installer library that some drivers load by
// name (libodbcinst.so.2). It keeps no configuration of its own: every function
// forwards to the definition the host program exports. The host's definitions
// are found through the global lookup scope, which begins with the executable;
// a lookup that lands back in this library means the host exports no such
// function, and the call fails instead of recursing.
#include <dlfcn.h>
#include <odbcinst.h>

namespace {

void* own_base() {
  static void* const base = [] {
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(&own_base), &info) != 0 ? info.dli_fbase : nullptr;
  }();
  return base;
}

template <typename Fn>
Fn* host_function(const char* name) {
  void* found = dlsym(RTLD_DEFAULT, name);
  if (found == nullptr) return nullptr;
  Dl_info info{};
  if (dladdr(found, &info) == 0 || info.dli_fbase == own_base()) return nullptr;
  return reinterpret_cast<Fn*>(found);
}

}  // namespace

// Looked up once; a function's own address cannot tell the host's apart from
// ours, since inside a shared library it already resolves to the host's.
#define VELTO_FORWARD(ret, name, failure, params, args)                  \
  ret SQL_API name params {                                              \
    static auto* const host = host_function<decltype(name)>(#name);     \
    return host != nullptr ? host args : failure;                        \
  }

extern "C" {

// Exactly what the real drivers take from the installer library: psqlODBC links
// both, the SQLite driver looks up the read by name.
VELTO_FORWARD(int, SQLGetPrivateProfileString, 0,
              (LPCSTR section, LPCSTR key, LPCSTR dflt, LPSTR buffer, int size, LPCSTR file),
              (section, key, dflt, buffer, size, file))
VELTO_FORWARD(BOOL, SQLWritePrivateProfileString, FALSE,
              (LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file), (section, key, value, file))

}  // extern "C"
