#include "trace_file_name.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace velto::trace {

namespace {

// Signed in the trace file's terms, but advanced as unsigned so that a very
// long-lived process wraps instead of overflowing.
uint32_t file_sequence = 0;

enum class passwd_field { home, login };

// The real user's password entry field, or nothing; getpwuid_r because the
// installer reads the same database without the global lock.
std::string real_user_field(passwd_field field) {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> scratch(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int rc = getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &found);
    if (rc == ERANGE && scratch.size() < (1u << 20)) {
      scratch.resize(scratch.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr) return {};
    const char* text = field == passwd_field::home ? found->pw_dir : found->pw_name;
    return text ? std::string(text) : std::string();
  }
}

// HOME when it is set, even to nothing; only an unset HOME asks the password entry.
std::string home_directory() {
  if (const char* home = getenv("HOME")) return home;
  return real_user_field(passwd_field::home);
}

// The replacement of the escape character c, which follows a "$".
std::string escape_text(char c) {
  switch (c) {
    case '$':
      return "$";
    case 'H':
    case 'h':
      return home_directory();
    case 'U':
    case 'u':
      return real_user_field(passwd_field::login);
    case 'P':
    case 'p':
      return std::to_string(static_cast<long>(getpid()));
    case 'T':
    case 't': {
      char stamp[64];
      return trace_strftime_now(stamp, sizeof stamp, "%Y%m%d-%H%M%S");
    }
    case 'S':
    case 's':
      ++file_sequence;
      return std::to_string(static_cast<int32_t>(file_sequence));
    default:
      return {};
  }
}

}  // namespace

char* trace_strftime_now(char* buffer, std::size_t size, const char* pattern) {
  if (size == 0) return buffer;
  buffer[0] = '\0';
  tzset();
  time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local) != nullptr && strftime(buffer, size, pattern, &local) == 0) {
    buffer[0] = '\0';
  }
  return buffer;
}

// Replacements are taken whole: a long home directory or login name must not
// send the trace to a shortened, different path.
std::string expand_file_name(const char* name_template) {
  std::string name;
  for (const char* p = name_template; *p != '\0'; ++p) {
    if (*p != '$') {
      name += *p;
      continue;
    }
    if (p[1] == '\0') break;
    ++p;
    name += escape_text(*p);
  }
  return name;
}

}  // namespace velto::trace
