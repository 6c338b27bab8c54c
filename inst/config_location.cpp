// Locating the configuration files. A candidate path that does not fit the
// caller's buffer is passed over as if absent: a cut path would name some other
// file, which could then be created and rewritten.
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config.h"
#include "config_location.h"

#ifndef VELTO_SYSCONFDIR
#define VELTO_SYSCONFDIR "/usr/local/etc"
#endif

namespace {

struct file_kind {
  const char* base;       // "/odbc.ini"
  const char* user_env;   // user scope: the file named by this variable...
  const char* home_file;  // ...or this file in the home directory
  const char* system_env;
  const char* system_path;
};

constexpr file_kind kKinds[] = {
    {"/odbc.ini", "ODBCINI", "/.odbc.ini", "SYSODBCINI", VELTO_SYSCONFDIR "/odbc.ini"},
    {"/odbcinst.ini", "ODBCINSTINI", "/.odbcinst.ini", "SYSODBCINSTINI", VELTO_SYSCONFDIR "/odbcinst.ini"},
};

bool fits(const char* path, int size) { return strlen(path) < static_cast<size_t>(size); }
bool readable(const char* path) { return access(path, R_OK) == 0; }

// Creates the file when it is absent; an existing file is left exactly as it is.
bool created(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The file named by an environment variable, when it is readable or can be created.
bool from_environment(const char* variable, char* buffer, int size, int create) {
  const char* path = getenv(variable);
  if (!path || !fits(path, size)) return false;
  if (!readable(path) && !(create && created(path))) return false;
  memcpy(buffer, path, strlen(path) + 1);
  return true;
}

// HOME, or else the home directory of the real user's password entry.
bool home_directory(std::vector<char>* scratch, const char** home) {
  *home = getenv("HOME");
  if (*home) return true;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  scratch->resize(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry, *found = nullptr;
  if (getpwuid_r(getuid(), &entry, scratch->data(), scratch->size(), &found) != 0 || !found) return false;
  *home = found->pw_dir;
  return *home != nullptr;
}

bool from_home(const file_kind& kind, char* buffer, int size, int create) {
  try {
    std::vector<char> scratch;
    const char* home;
    if (!home_directory(&scratch, &home)) return false;
    int n = snprintf(buffer, static_cast<size_t>(size), "%s%s", home, kind.home_file);
    if (n < 0 || n >= size) return false;
  } catch (...) {  // no memory for the password entry
    return false;
  }
  return create || readable(buffer);
}

}  // namespace

extern "C" char* _veltoadm_getinifile(char* buffer, int size, int kind, int create) {
  if (!buffer || (kind != INI_KIND_DSN && kind != INI_KIND_DRIVER)) return nullptr;
  const file_kind& k = kKinds[kind];
  if (size < static_cast<int>(strlen(k.base)) + 1) return nullptr;
  bool system_scope = wSystemDSN == 1;
  if (!system_scope) {
    if (from_environment(k.user_env, buffer, size, create)) return buffer;
    if (from_home(k, buffer, size, create)) return buffer;
    // The user's data-source file never falls back to the system's; the driver file does.
    if (kind == INI_KIND_DSN) return nullptr;
  }
  if (from_environment(k.system_env, buffer, size, create)) return buffer;
  if (!fits(k.system_path, size)) return nullptr;
  memcpy(buffer, k.system_path, strlen(k.system_path) + 1);
  return buffer;
}

extern "C" const char* _veltodm_cfg_locate(const char* name, int create, char* buffer, int size) {
  if (!name) name = "odbc.ini";
  int kind = -1;
  if (strstr(name, "odbc.ini") || strstr(name, "ODBC.INI")) kind = INI_KIND_DSN;
  else if (strstr(name, "odbcinst.ini") || strstr(name, "ODBCINST.INI")) kind = INI_KIND_DRIVER;
  if (kind < 0) return create || readable(name) ? name : nullptr;
  return _veltoadm_getinifile(buffer, size, kind, create);
}

extern "C" int _veltodm_cfg_search_init(config_image** out, const char* name, int create) {
  if (!out) return -1;
  *out = nullptr;
  char buffer[1024];
  const char* path = _veltodm_cfg_locate(name, create, buffer, sizeof buffer);
  return path ? _veltodm_cfg_init(out, path, create) : -1;
}

extern "C" const char* _veltodm_check_for_string(const char* list, const char* pattern, int match) {
  if (!list || !pattern) return nullptr;
  for (const char* element = list; *element; element += strlen(element) + 1) {
    if (match ? strstr(element, pattern) != nullptr : strcmp(element, pattern) == 0) return element;
  }
  return nullptr;
}
