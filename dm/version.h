// The driver manager's version: one set of build constants behind the trace
// file header, the version answers of SQLGetInfo and the exported velto_version.
#pragma once

#include <array>
#include <cstddef>

namespace velto {

inline constexpr int dm_version_major = 3;
inline constexpr int dm_version_minor = 50;
inline constexpr long dm_build_number = 1;

namespace detail {

// Writes value as exactly `digits` decimal digits, zero-padded.
constexpr void put_digits(char* at, long value, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// "%02d.%02d.%04d.%04d" of major, minor and the build number split at its last
// four decimal digits, made at compile time so no caller depends on static
// initialisation order.
constexpr std::array<char, 16> format_dm_version() {
  std::array<char, 16> text{};
  put_digits(&text[0], dm_version_major, 2);
  text[2] = '.';
  put_digits(&text[3], dm_version_minor, 2);
  text[5] = '.';
  put_digits(&text[6], dm_build_number / 10000, 4);
  text[10] = '.';
  put_digits(&text[11], dm_build_number % 10000, 4);
  text[15] = '\0';
  return text;
}

}  // namespace detail

// The fixed-width format only holds for constants within its field widths.
static_assert(dm_version_major >= 0 && dm_version_major < 100);
static_assert(dm_version_minor >= 0 && dm_version_minor < 100);
static_assert(dm_build_number >= 0 && dm_build_number < 100000000);

inline constexpr std::array<char, 16> dm_version_text = detail::format_dm_version();

}  // namespace velto

extern "C" {
// Points at the driver manager's version text, for libraries loaded at run time.
extern const char* velto_version;
}
