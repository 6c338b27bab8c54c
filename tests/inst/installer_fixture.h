// A sandboxed configuration with every scope's files present (so no lookup ever
// falls through to the machine's own directory), and the installer's state
// (mode, scope, error stack) at rest.
#pragma once

#include <gtest/gtest.h>
#include <odbcinst.h>

#include <ostream>
#include <string>
#include <vector>

#include "inst/config_location.h"
#include "inst/config_mode.h"
#include "inst/installer_error.h"
#include "sandbox.h"

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"odbc.ini", "odbcinst.ini", "sys-odbc.ini", "sys-odbcinst.ini"}) sandbox.write(file, "");
    _veltodm_inst_end_profile_call();
    _veltodm_inst_clear_errors();
  }

  // The error stack, oldest first.
  static std::vector<int> errors() { return std::vector<int>(ierror, ierror + numerrors + 1); }

  static bool at_rest() { return configMode == ODBC_BOTH_DSN && wSystemDSN == 0; }

  velto_test::ConfigSandbox sandbox;
};

namespace installer_test {
// Table rows print as their name in test listings, not as raw bytes; a test
// file brings this into the namespace of its rows with a using-declaration.
template <typename Row>
  requires requires(const Row& row) { std::string(row.name); }
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}
}  // namespace installer_test
