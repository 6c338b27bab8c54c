// A test's handle on one of the project's test drivers. It opens the same
// library path the manager loads, so both see one instance: what the test
// scripts here is what the manager's calls meet, and the driver's log shows
// what the manager called.
//
// Commands (TestDriver::command; several may be joined with newlines):
//   reset                         forget the script, the log and the gauge
//   log | clear-log               the call log, one "<entry> key=value..." per line
//   rc <entry> <code> [n|always]  the next call (n calls, every call) answers code
//                                 (a number or SQL_ERROR, SQL_NO_DATA, ...); repeated
//                                 rc commands queue. SQL_ERROR, SQL_INVALID_HANDLE and
//                                 SQL_STILL_EXECUTING skip the call; other codes let it
//                                 run and replace its result
//   diag [<entry>] <state> <native> <message>
//                                 a record for the next call (of that entry) that answers
//                                 SQL_SUCCESS_WITH_INFO or SQL_ERROR
//   columns name:TYPE[(size[,digits])][ NOT NULL],...
//   row v1,v2,...                 a row of the current result set; NULL is a null value
//   result                        start the next result set (for SQLMoreResults)
//   clear-results                 forget the scripted result sets (the next execution has none)
//   rowcount <n>                  SQLRowCount of the current result set
//   params <n>                    SQLNumParams
//   param-out <n> <text>|NULL     what an execution writes to output parameter n
//   param-type <n> <TYPE>         SQLDescribeParam's type of parameter n (else VARCHAR)
// Executing logs the values it reads from the bound parameters, " p<n>=" for
// the first row and " p<n>#<row>=" for the rows after it; a parameter whose
// indicator asks for data at execution makes the execution answer
// SQL_NEED_DATA, SQLParamData then names each such value by its buffer's
// address, SQLPutData logs each piece (" piece=...") in the parameter's C type,
// and the SQLParamData that ends the execution logs the values sent.
//   info <type> <text> | info16 <type> <n> | info32 <type> <n>
//   substitute <attr> <n>         the next setting of statement attribute or option attr
//                                 keeps n instead and answers SQL_SUCCESS_WITH_INFO (01S02)
//   block <entry>                 the next call of entry waits until released
//   wait-blocked <entry> [ms]     wait until a call waits there (fails after ms, 10 s)
//   release <entry>
//   delay <entry> <ms>            every call of entry sleeps first
//   gauge                         the most threads that were inside the driver at once
//   version-rc <code>             answer of SQLSetEnvAttr(SQL_ATTR_ODBC_VERSION)
//   connstr <text>                completed string of SQLDriverConnect/SQLBrowseConnect
//   browse <text>                 the next SQLBrowseConnect answers SQL_NEED_DATA with text
//                                 as its browse string, connecting nothing; repeated
//                                 browse commands queue rounds, and with none left the
//                                 call connects
//   kill                          every connected connection loses its server: its
//                                 statements fail with 08S01 and SQL_ATTR_CONNECTION_DEAD
//                                 answers SQL_CD_TRUE
//   live env|dbc|stmt|desc        how many handles of the type the driver holds
//   last-handle env|dbc|stmt|desc the driver's most recently allocated handle
// An <entry> names one entry ("SQLConnectW") or, by its plain name, all of its
// forms ("SQLConnect" also scripts SQLConnectA and SQLConnectW). The log
// always shows the name as called.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velto_test {

class TestDriver {
 public:
  explicit TestDriver(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW)) {
    if (handle_ == nullptr) throw std::runtime_error(std::string("cannot open test driver: ") + dlerror());
    control_ = reinterpret_cast<Control>(dlsym(handle_, "testdrv_control"));
    if (control_ == nullptr) throw std::runtime_error(path + " has no testdrv_control");
    command("reset");
  }
  TestDriver(const TestDriver&) = delete;
  TestDriver& operator=(const TestDriver&) = delete;
  ~TestDriver() { dlclose(handle_); }

  // The library handle, for looking up the driver's own entries.
  void* handle() const { return handle_; }

  template <class F>
  F* entry(const char* name) const {
    return reinterpret_cast<F*>(dlsym(handle_, name));
  }

  // Runs commands; throws with the driver's reason when one fails.
  std::string command(const std::string& text) {
    std::string out(4096, '\0');
    int n = control_(text.c_str(), out.data(), int(out.size()));
    if (n >= int(out.size())) {
      out.assign(size_t(n) + 1, '\0');
      n = control_(text.c_str(), out.data(), int(out.size()));
    }
    if (n < 0) throw std::runtime_error("testdrv_control(\"" + text + "\"): " + out.c_str());
    out.resize(size_t(n));
    return out;
  }

  std::vector<std::string> log() {
    std::vector<std::string> lines;
    std::istringstream in(command("log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Calls of exactly this entry name.
  std::vector<std::string> calls(const std::string& name) {
    std::vector<std::string> found;
    for (const std::string& line : log()) {
      if (line.compare(0, line.find(' '), name) == 0) found.push_back(line);
    }
    return found;
  }

  int count(const std::string& name) { return int(calls(name).size()); }
  bool called(const std::string& name) { return count(name) > 0; }

  // The last call of the entry, or "" when it was never called.
  std::string last(const std::string& name) {
    std::vector<std::string> found = calls(name);
    return found.empty() ? std::string() : found.back();
  }

  // One argument of the last call of the entry, as logged: a number, a
  // pointer (ptr()), NULL, or text in double quotes.
  std::string arg(const std::string& name, const std::string& key) {
    std::string line = last(name);
    std::string tag = " " + key + "=";
    size_t at = line.find(tag);
    if (at == std::string::npos) return {};
    at += tag.size();
    size_t end = line[at] == '"' ? line.find('"', at + 1) + 1 : line.find(' ', at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }

  // A pointer as the log writes it.
  static std::string ptr(const void* p) {
    char buf[32];
    snprintf(buf, sizeof buf, "%#lx", reinterpret_cast<unsigned long>(p));
    return buf;
  }

  void block(const std::string& entry) { command("block " + entry); }
  void wait_blocked(const std::string& entry) { command("wait-blocked " + entry); }
  void release(const std::string& entry) { command("release " + entry); }
  int gauge() { return std::stoi(command("gauge")); }
  int live(const std::string& type) { return std::stoi(command("live " + type)); }

 private:
  using Control = int (*)(const char*, char*, int);
  void* handle_;
  Control control_;
};

}  // namespace velto_test
