// The shared read of several keys against the single reads it stands for:
// for every request, the same values, cuts and error stack, and the mode at
// rest afterwards.
#include <gtest/gtest.h>
#include <odbcinst.h>

#include <cstdio>
#include <string>
#include <vector>

#include "inst/config_location.h"
#include "inst/config_mode.h"
#include "inst/installer_error.h"
#include "inst/profile_keys.h"
#include "sandbox.h"

namespace {

struct request {
  std::string section;
  std::string key;
  int size;
};

// The visible state of the installer's error stack.
std::vector<int> error_stack() {
  std::vector<int> codes{numerrors};
  for (int i = 0; i <= numerrors; ++i) codes.push_back(ierror[i]);
  return codes;
}

struct outcome {
  std::vector<std::string> values;
  std::vector<std::vector<int>> stacks;  // after each key's read
};

// Every value is compared byte for byte over the whole buffer, so a write
// past the terminator shows as well as a wrong value.
outcome single_reads(const std::vector<request>& requests) {
  outcome out;
  for (const request& r : requests) {
    std::string buffer(static_cast<size_t>(r.size), '\x7f');
    SQLSetConfigMode(ODBC_BOTH_DSN);
    SQLGetPrivateProfileString(r.section.c_str(), r.key.c_str(), "", buffer.data(), r.size, "odbc.ini");
    out.values.push_back(buffer.substr(0, buffer.find('\0') + 1));
    out.stacks.push_back(error_stack());
  }
  return out;
}

outcome shared_read(const std::vector<request>& requests) {
  std::vector<std::string> buffers;
  for (const request& r : requests) buffers.emplace_back(static_cast<size_t>(r.size), '\x7f');
  std::vector<profile_key> keys;
  for (size_t i = 0; i < requests.size(); ++i)
    keys.push_back({requests[i].section.c_str(), requests[i].key.c_str(), buffers[i].data(), requests[i].size, 0});
  // A mode left from before is overridden, as the mode set before each single read does.
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  _veltodm_profile_read_keys(keys.data(), static_cast<int>(keys.size()));
  EXPECT_EQ(configMode, ODBC_BOTH_DSN);
  EXPECT_EQ(wSystemDSN, 0);
  const std::vector<int> after = error_stack();
  outcome out;
  for (size_t i = 0; i < keys.size(); ++i) {
    out.values.push_back(buffers[i].substr(0, buffers[i].find('\0') + 1));
    _veltodm_profile_key_errors(&keys[i]);
    out.stacks.push_back(error_stack());
  }
  EXPECT_EQ(after, out.stacks.back()) << "the stack after the read is the last key's";
  return out;
}

void expect_same(const std::vector<request>& requests, const std::string& context) {
  const outcome single = single_reads(requests);
  const outcome shared = shared_read(requests);
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(shared.values[i], single.values[i]) << context << " key " << requests[i].section << "/" << requests[i].key;
    EXPECT_EQ(shared.stacks[i], single.stacks[i]) << context << " key " << requests[i].section << "/" << requests[i].key;
  }
}

// One key's line in a file: absent, present and empty, or with a value.
enum class state { absent, empty, value };
constexpr state kStates[] = {state::absent, state::empty, state::value};

std::string line(const std::string& key, state s, const std::string& value) {
  if (s == state::absent) return "";
  return key + " = " + (s == state::value ? value : "") + "\n";
}

// A file with the data source's three keys and its "ODBC Data Sources" entry
// in the states given (each scope's values differ, so it shows which answered).
std::string file_text(const state (&s)[4], const std::string& scope) {
  return "[ODBC Data Sources]\n" + line("dsn", s[3], scope + "-listed") + "\n[other]\nDriver = other\n\n[dsn]\n" +
         line("Trace", s[0], "on") + line("Driver", s[1], scope + "-driver.so") + line("UnloadSafe", s[2], scope + "1");
}

const std::vector<request> kConnectKeys = {{"dsn", "TraceFile", 1024},  {"dsn", "Trace", 1024},
                                           {"dsn", "ThreadManager", 256}, {"dsn", "UnloadSafe", 256},
                                           {"dsn", "Driver", 1024},       {"ODBC Data Sources", "dsn", 1024}};

// File 0 of a scope is no file at all; files 1 to 81 are the combinations of
// the four keys' states.
constexpr int kFiles = 82;

std::string file_number(int n, const std::string& scope) {
  const int i = n - 1;
  const state st[4] = {kStates[i % 3], kStates[i / 3 % 3], kStates[i / 9 % 3], kStates[i / 27 % 3]};
  return file_text(st, scope);
}

TEST(ProfileKeys, SameAsSingleReadsOverEveryStateOfEachScope) {
  velto_test::ConfigSandbox box;
  for (int u = 0; u < kFiles; ++u) {
    for (int s = 0; s < kFiles; ++s) {
      std::remove(box.path("odbc.ini").c_str());
      std::remove(box.path("sys-odbc.ini").c_str());
      if (u != 0) box.write("odbc.ini", file_number(u, "user"));
      if (s != 0) box.write("sys-odbc.ini", file_number(s, "system"));
      expect_same(kConnectKeys, "user file " + std::to_string(u) + " system file " + std::to_string(s));
    }
  }
}

TEST(ProfileKeys, EverySystemStateUnderAnEmptyUserSection) {
  velto_test::ConfigSandbox box;
  box.write("odbc.ini", "[dsn]\n");
  for (int s = 1; s < kFiles; ++s) {
    box.write("sys-odbc.ini", file_number(s, "system"));
    expect_same(kConnectKeys, "system file " + std::to_string(s));
  }
}

TEST(ProfileKeys, NoUserFileAnywhere) {
  velto_test::ConfigSandbox box;
  box.set("ODBCINI", std::nullopt);  // and no .odbc.ini in the home directory
  box.write("sys-odbc.ini", "[dsn]\nDriver = sys.so\nTrace=\n");
  expect_same(kConnectKeys, "no user file");
}

TEST(ProfileKeys, CutsAndLengthsAsTheSingleReads) {
  velto_test::ConfigSandbox box;
  box.write("odbc.ini", "[s]\na = abcd\nb = abcde\nc = abcdefghij\nd =\ne = x\n");
  box.write("sys-odbc.ini", "[s]\na = SYS\nd = SYSD\ne = SYSE\nf = SYSF\n");
  for (int size : {1, 2, 3, 5, 6, 1024}) {
    std::vector<request> r;
    for (const char* key : {"a", "b", "c", "d", "e", "f", "g"}) r.push_back({"s", key, size});
    expect_same(r, "size " + std::to_string(size));
  }
}

TEST(ProfileKeys, MatchingRulesAsTheSingleReads) {
  velto_test::ConfigSandbox box;
  // Quoted and differently cased keys, a key given twice (the first counts),
  // comments, continuation lines, a second section of the same name (never
  // searched), a header that only begins with the wanted name.
  box.write("odbc.ini",
            "[dsnx]\nDriver = wrong\n"
            "[ DSN ] ; comment\n"
            "'Driver' = quoted.so ; comment\n"
            "driver = second\n"
            "  continued line\n"
            "TRACE = \"on ; kept\"\n"
            "# Trace = no\n"
            "Empty =\n"
            "[dsn]\nThreadManager = on\n"
            "[Other]\nkey = other\n");
  box.write("sys-odbc.ini", "[DSN]\nThreadManager = 1\n[other]\nKEY = sys-other\nmore = sys-more\n");
  const std::vector<request> r = {{"dsn", "Driver", 1024},      {"Dsn", "DRIVER", 1024},   {"dsn", "Trace", 1024},
                                  {"dsn", "ThreadManager", 256}, {"other", "key", 1024},   {"OTHER", "more", 1024},
                                  {"dsn", "Empty", 16},          {"dsn", "'Driver'", 1024}, {"missing", "key", 1024},
                                  {"dsn", "Driver", 4}};
  expect_same(r, "matching");
}

TEST(ProfileKeys, SectionsInterleavedAcrossTurns) {
  velto_test::ConfigSandbox box;
  box.write("odbc.ini", "[a]\nk1 = a1\nk3 = a3\n[b]\nk1 = b1\nk2 = b2\n[c]\nk1 = c1\n");
  box.write("sys-odbc.ini", "[a]\nk2 = sa2\n[b]\nk3 = sb3\n[c]\nk2 = sc2\n");
  std::vector<request> r;
  for (int i = 0; i < 20; ++i)
    r.push_back({std::string(1, static_cast<char>('a' + i % 3)), std::string("k").append(std::to_string(1 + i % 4)), 64});
  expect_same(r, "interleaved");
}

}  // namespace
