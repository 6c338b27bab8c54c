// SQLConnect plus SQLDisconnect against Debian's SQLite ODBC driver, on either
// road (odbc_roads.h). Through Velto the data source names its driver in
// odbcinst.ini ("bench") or by the library's path ("bench_path"); straight
// into the driver only the data source's own keys are read (by the driver,
// through the installer).
#pragma once

#include <string>

#include "odbc_roads.h"
#include "sandbox.h"

namespace velto_bench {

// The sandboxed configuration, set up once per process before any connect.
inline velto_test::ConfigSandbox& connect_configuration() {
  static velto_test::ConfigSandbox* box = [] {
    auto* b = new velto_test::ConfigSandbox;
    const std::string database = "Database=" + b->path("bench.db") + "\n";
    b->write("odbcinst.ini", std::string("[SQLite3]\nDriver=") + sqlite_driver + "\n");
    b->write("odbc.ini", "[ODBC Data Sources]\nbench=SQLite3\nbench_path=SQLite3\n\n[bench]\nDriver=SQLite3\n" +
                             database + "\n[bench_path]\nDriver=" + sqlite_driver + "\n" + database);
    return b;
  }();
  return *box;
}

// One environment and one connection handle on a road, connected and
// disconnected again as often as asked; the library stays loaded.
class connection {
 public:
  explicit connection(const odbc_functions& f) : f_(f) {
    f.alloc_handle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    f.set_env_attr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    f.alloc_handle(SQL_HANDLE_DBC, env_, &dbc_);
  }
  ~connection() {
    f_.free_handle(SQL_HANDLE_DBC, dbc_);
    f_.free_handle(SQL_HANDLE_ENV, env_);
  }
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;

  bool connect_once(const char* dsn) {
    if (!SQL_SUCCEEDED(f_.connect(dbc_, sql_text(dsn), SQL_NTS, sql_text(""), SQL_NTS, sql_text(""), SQL_NTS)))
      return false;
    f_.disconnect(dbc_);
    return true;
  }

 private:
  const odbc_functions& f_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
};

}  // namespace velto_bench
