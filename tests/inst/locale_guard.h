// Sets the process locale's character type for one test and restores it after.
#pragma once

#include <clocale>
#include <string>

namespace velto_test {

class LocaleGuard {
 public:
  explicit LocaleGuard(const char* name) : old_(setlocale(LC_ALL, nullptr)) { ok_ = setlocale(LC_ALL, name) != nullptr; }
  ~LocaleGuard() { setlocale(LC_ALL, old_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_;
};

}  // namespace velto_test
