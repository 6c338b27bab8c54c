// A temporary configuration for one test: a fresh directory holding the home
// directory and the user and system configuration files, with the environment
// pointed at it for the test's lifetime and restored afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

namespace velto_test {

class ConfigSandbox {
 public:
  ConfigSandbox() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velto-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    root_ = tmpl;
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "filedsn");
    set("HOME", (root_ / "home").string());
    set("ODBCINI", path("odbc.ini"));
    set("ODBCINSTINI", path("odbcinst.ini"));
    set("SYSODBCINI", path("sys-odbc.ini"));
    set("SYSODBCINSTINI", path("sys-odbcinst.ini"));
    set("FILEDSNPATH", path("filedsn"));
  }
  ConfigSandbox(const ConfigSandbox&) = delete;
  ConfigSandbox& operator=(const ConfigSandbox&) = delete;

  ~ConfigSandbox() {
    for (auto& [name, old] : saved_) {
      if (old) setenv(name.c_str(), old->c_str(), 1);
      else unsetenv(name.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  const std::filesystem::path& root() const { return root_; }
  std::string path(const std::string& name) const { return (root_ / name).string(); }

  // Sets (or, with no value, removes) an environment variable until the end of the test.
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }

  // Writes a file below the sandbox root and returns its path.
  std::string write(const std::string& name, const std::string& text) const {
    std::string p = path(name);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace velto_test
