// Text as the driver receives and returns it. Inside the driver all text is
// UTF-8; wide text is one code point per SQLWCHAR, so the log shows what a
// caller passed in either kind the same way.
#pragma once

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "api.h"

namespace testdrv {

std::wstring widen(const std::string& utf8);
std::string narrow(const SQLWCHAR* text, size_t length);

// Text passed in with a length in characters or SQL_NTS; null gives no text.
template <class C>
std::optional<std::string> text_in(const C* text, SQLLEN length) {
  if (text == nullptr) return std::nullopt;
  size_t n = length >= 0 ? size_t(length) : 0;
  if (length == SQL_NTS) {
    while (text[n] != 0) ++n;
  }
  if constexpr (std::is_same_v<C, SQLWCHAR>) {
    return narrow(text, n);
  } else {
    return std::string(reinterpret_cast<const char*>(text), n);
  }
}

// Copies text out in the caller's kind. Capacity and the reported length count
// characters, or bytes when `bytes` is set (the W functions whose buffers are
// untyped pointers). Returns false when the text was cut.
template <class C, class L>
bool copy_out(const std::string& utf8, C* buffer, SQLLEN capacity, L* length, bool bytes = false) {
  const size_t unit = bytes ? sizeof(C) : 1;
  size_t full;
  bool fits;
  if constexpr (std::is_same_v<C, SQLWCHAR>) {
    std::wstring w = widen(utf8);
    full = w.size();
    size_t room = capacity > 0 ? size_t(capacity) / unit : 0;
    fits = full < room;
    if (buffer != nullptr && room > 0) {
      size_t n = fits ? full : room - 1;
      std::memcpy(buffer, w.data(), n * sizeof(C));
      buffer[n] = 0;
    }
  } else {
    full = utf8.size();
    size_t room = capacity > 0 ? size_t(capacity) : 0;
    fits = full < room;
    if (buffer != nullptr && room > 0) {
      size_t n = fits ? full : room - 1;
      std::memcpy(buffer, utf8.data(), n);
      buffer[n] = 0;
    }
  }
  if (length != nullptr) *length = L(full * unit);
  return fits || buffer == nullptr;
}

// A logged text argument: quoted, or NULL when absent.
struct Quoted {
  std::optional<std::string> text;
};

template <class C>
Quoted quoted(const C* text, SQLLEN length) {
  return {text_in(text, length)};
}

inline void append_arg(std::string& out, const char* key, const Quoted& q) {
  out += ' ';
  out += key;
  out += '=';
  out += q.text ? '"' + *q.text + '"' : std::string("NULL");
}

inline void append_arg(std::string& out, const char* key, const void* p) {
  char buf[32];
  snprintf(buf, sizeof buf, "%s=%#lx", key, reinterpret_cast<unsigned long>(p));
  out += ' ';
  out += buf;
}

template <class N, class = std::enable_if_t<std::is_arithmetic_v<N>>>
void append_arg(std::string& out, const char* key, N n) {
  out += ' ';
  out += key;
  out += '=';
  out += std::to_string(n);
}

// The logged arguments of a call: fmt("type", 1, "dsn", quoted(dsn, len))
// gives " type=1 dsn=\"...\"".
inline std::string fmt() { return {}; }

template <class V, class... Rest>
std::string fmt(const char* key, const V& value, const Rest&... rest) {
  std::string out;
  append_arg(out, key, value);
  return out + fmt(rest...);
}

// A text argument with its length: " key=\"...\" key_len=n".
template <class C>
std::string text_arg(const char* key, const C* text, SQLLEN length) {
  return fmt(key, quoted(text, length)) + fmt((std::string(key) + "_len").c_str(), length);
}

}  // namespace testdrv
