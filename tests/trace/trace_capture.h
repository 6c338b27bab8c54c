// What a piece of tracing code writes: the lines between the trace file's
// header and its footer, with the addresses of live memory replaced by "<p>";
// and the two shapes of line the tests expect in it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "sandbox.h"
#include "trace/trace_file.h"

namespace velto_test {

// Addresses of the heap, the stack and the program: twelve hexadecimal digits
// on this platform. The values the printers show in hexadecimal have at most
// eight, and a null address is always the text "0x0".
inline std::string without_addresses(const std::string& text) {
  return std::regex_replace(text, std::regex("0x[0-9a-f]{9,}"), "<p>");
}

// An argument line: the label padded to 15 columns, then the rest.
inline std::string line(const std::string& label, const std::string& rest) {
  return "\t\t" + label + std::string(15 - label.size(), ' ') + rest + "\n";
}

// One box line whose content fills `columns` of its 40 (a multibyte character
// fills one).
inline std::string box(const std::string& content, size_t columns) {
  return "\t\t\t\t  | " + content + std::string(40 - columns, ' ') + " |\n";
}
inline std::string box(const std::string& content) { return box(content, content.size()); }

class TraceCapture {
 public:
  // Runs write with a fresh trace file open and returns what it wrote.
  template <class Write>
  std::string operator()(Write write) {
    // A new name each time: as root, the trace never opens an existing file.
    std::string path = sandbox_.path("capture-" + std::to_string(++count_) + ".log");
    trace_set_filename(path.c_str());
    trace_start();
    EXPECT_EQ(ODBCSharedTraceFlag, 1) << "tracing did not start on " << path;
    write();
    trace_stop();
    std::ifstream in(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    // Three header lines and an empty one; the footer is an empty line and one more.
    size_t body = 0;
    for (int line = 0; line < 4 && body != std::string::npos; ++line) body = text.find('\n', body) + 1;
    size_t footer = text.rfind("\n** Trace finished on ");
    if (body == std::string::npos || footer == std::string::npos || footer < body) return "no trace file: " + text;
    return without_addresses(text.substr(body, footer - body));
  }

 private:
  ConfigSandbox sandbox_;
  int count_ = 0;
};

}  // namespace velto_test
