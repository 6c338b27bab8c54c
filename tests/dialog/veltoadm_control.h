// The test's handle on the connect-dialog stand-in. The test opens
// libveltoadm.so.2 by the same name the manager does, so both see one
// instance; what the test scripts here is what the manager's prompt meets.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace velto_test {

// What the dialog was called with, the last time.
struct DialogCall {
  int calls;            // dialog calls so far
  char entry[32];       // "veltodm_drvconn_dialbox" or "veltodm_drvconn_dialboxw"
  void* window;
  int size;             // capacity passed, in characters
  int completion;
  int sqlstate_in;      // *sqlstate when called
  int config_mode;      // *config_mode when called
  int lock_free;        // 1 when the hook ran (the manager's mutex was free)
  char text[8192];      // the string it was shown, 8-bit (wide text narrowed, ASCII)
};

class Dialog {
 public:
  // Null library handle when no dialog is on the library path.
  Dialog() : handle_(dlopen("libveltoadm.so.2", RTLD_NOW)) {}
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;
  ~Dialog() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  bool present() const { return handle_ != nullptr; }

  // The next calls answer `answer`, store `sqlstate` and, for answer 0, leave
  // `edited` (ASCII) in the buffer; a null edited leaves the buffer as shown.
  void script(int answer, int sqlstate = 0, const char* edited = nullptr) {
    get<void(int, int, const char*)>("veltoadm_script")(answer, sqlstate, edited);
  }
  // A function the dialog calls from inside each call, as an application's
  // other threads would run while the dialog is up.
  void hook(void (*fn)()) { get<void(void (*)())>("veltoadm_hook")(fn); }
  const DialogCall& last() { return *get<const DialogCall*()>("veltoadm_last")(); }

 private:
  template <class F>
  F* get(const char* name) {
    if (handle_ == nullptr) throw std::runtime_error("no libveltoadm.so.2 on the library path");
    auto* fn = reinterpret_cast<F*>(dlsym(handle_, name));
    if (fn == nullptr) throw std::runtime_error(std::string("the dialog lacks ") + name);
    return fn;
  }
  void* handle_;
};

}  // namespace velto_test
