// The fetch benchmarks' common ground: a sample database of N rows of four
// columns in a sandboxed configuration (data source "bench", its driver named
// in odbcinst.ini), and the fetch runs, each on one road (odbc_roads.h).
//
// A fetch run executes the query on an open session and reads every row. To
// compare a new way of reading (bound columns, a traced run, ...), write its
// run below and add a line to fetch_variants(): the timed benchmarks
// (fetch.cpp) and the instruction counts (fetch_instructions.cpp with
// fetch_callgrind.sh) pick up every variant of the table.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "odbc_roads.h"
#include "sandbox.h"

namespace velto_bench {

// Four columns: an integer, two texts and a real, all read as text.
inline constexpr const char* fetch_query = "SELECT id, name, price, code FROM sample";
inline constexpr const wchar_t* fetch_query_w = L"SELECT id, name, price, code FROM sample";
inline constexpr SQLUSMALLINT fetch_columns = 4;

// A sample database of `rows` rows behind the data source "bench<rows>", in a
// sandboxed configuration that the environment points at for the life of the
// process. Made by the first call for that row count, which must come before
// any benchmark thread starts.
class fetch_fixture {
 public:
  static const fetch_fixture& get(int64_t rows) {
    static std::mutex lock;
    static std::map<int64_t, std::unique_ptr<fetch_fixture>> made;
    std::lock_guard<std::mutex> hold(lock);
    std::unique_ptr<fetch_fixture>& f = made[rows];
    if (!f) f.reset(new fetch_fixture(rows));
    return *f;
  }

  // Empty when the database is ready, else why not.
  const std::string& failure() const { return failure_; }
  const char* dsn() const { return dsn_.c_str(); }

 private:
  // The one sandbox of the process, with every sample's data source.
  struct configuration {
    velto_test::ConfigSandbox sandbox;
    std::string listed;
    std::string sections;
  };

  explicit fetch_fixture(int64_t rows) : dsn_("bench" + std::to_string(rows)) {
    failure_ = missing_prerequisite();
    if (!failure_.empty()) return;
    static configuration c;
    c.listed += dsn_ + "=SQLite3\n";
    c.sections += "[" + dsn_ + "]\nDriver=SQLite3\nDatabase=" + c.sandbox.path(dsn_ + ".db") + "\n\n";
    c.sandbox.write("odbcinst.ini", std::string("[SQLite3]\nDriver=") + sqlite_driver + "\n");
    c.sandbox.write("odbc.ini", "[ODBC Data Sources]\n" + c.listed + "\n" + c.sections);
    failure_ = fill(rows);
  }

  // The rows, made by SQLite itself in one statement.
  std::string fill(int64_t rows) const {
    session s(driver_functions(), dsn());
    if (!s.ok()) return "cannot connect to the sample database";
    const std::string create =
        "CREATE TABLE sample AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(rows) +
        ") SELECT i AS id, 'customer ' || i AS name, i * 0.25 AS price, printf('ITEM-%08d', i) AS code FROM n";
    if (!SQL_SUCCEEDED(s.functions().exec_direct(s.stmt(), sql_text(create.c_str()), SQL_NTS)))
      return "cannot make the sample table";
    return "";
  }

  std::string dsn_;
  std::string failure_;
};

// SQLFetch, then SQLGetData of every column as text of Char (SQLCHAR: the
// 8-bit calls; SQLWCHAR: SQLExecDirectW and SQL_C_WCHAR), until no row is
// left. Returns the rows read, -1 on any failure.
template <typename Char>
SQLRETURN execute_fetch_query(const session& s) {
  const odbc_functions& f = s.functions();
  if constexpr (std::is_same_v<Char, SQLWCHAR>) {
    return f.exec_direct_w != nullptr ? f.exec_direct_w(s.stmt(), const_cast<SQLWCHAR*>(fetch_query_w), SQL_NTS)
                                      : SQL_ERROR;
  } else {
    return f.exec_direct(s.stmt(), sql_text(fetch_query), SQL_NTS);
  }
}

template <typename Char>
int64_t fetch_getdata(const session& s) {
  constexpr bool wide = std::is_same_v<Char, SQLWCHAR>;
  const odbc_functions& f = s.functions();
  SQLRETURN rc = execute_fetch_query<Char>(s);
  if (!SQL_SUCCEEDED(rc)) return -1;
  Char value[64];
  SQLLEN indicator = 0;
  int64_t rows = 0;
  while (SQL_SUCCEEDED(rc = f.fetch(s.stmt()))) {
    for (SQLUSMALLINT column = 1; column <= fetch_columns; ++column) {
      if (!SQL_SUCCEEDED(f.get_data(s.stmt(), column, wide ? SQL_C_WCHAR : SQL_C_CHAR, value, sizeof value,
                                    &indicator)))
        return -1;
    }
    ++rows;
  }
  f.free_stmt(s.stmt(), SQL_CLOSE);
  return rc == SQL_NO_DATA ? rows : -1;
}

// The bytes that the traced runs of this process have written.
inline std::atomic<int64_t>& traced_bytes() {
  static std::atomic<int64_t> bytes{0};
  return bytes;
}

// fetch_getdata with tracing switched on through the connection's options for
// the length of the run, into a file of the run's own, removed afterwards
// (its size is added to traced_bytes). Velto's road only.
template <typename Char>
int64_t fetch_getdata_traced(const session& s) {
  static std::atomic<int> runs{0};
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("velto-fetch-trace-" + std::to_string(getpid()) + "-" + std::to_string(++runs) + ".log"))
                               .string();
  std::filesystem::remove(path);
  SQLSetConnectOption(s.dbc(), SQL_OPT_TRACEFILE, reinterpret_cast<SQLULEN>(path.c_str()));
  SQLSetConnectOption(s.dbc(), SQL_OPT_TRACE, SQL_OPT_TRACE_ON);
  const int64_t rows = fetch_getdata<Char>(s);
  SQLSetConnectOption(s.dbc(), SQL_OPT_TRACE, SQL_OPT_TRACE_OFF);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  std::filesystem::remove(path, ec);
  if (ec || size == 0) return -1;
  traced_bytes() += static_cast<int64_t>(size);
  return rows;
}

// Every column bound as text of Char (SQL_C_WCHAR for SQLWCHAR) with
// SQLBindCol, then SQLFetch until no row is left. Returns the rows read, -1 on
// any failure.
template <typename Char>
int64_t fetch_bindcol(const session& s) {
  constexpr SQLSMALLINT c_type = std::is_same_v<Char, SQLWCHAR> ? SQL_C_WCHAR : SQL_C_CHAR;
  const odbc_functions& f = s.functions();
  if (!SQL_SUCCEEDED(execute_fetch_query<Char>(s))) return -1;
  Char values[fetch_columns][64];
  SQLLEN indicators[fetch_columns];
  for (SQLUSMALLINT column = 1; column <= fetch_columns; ++column) {
    if (!SQL_SUCCEEDED(f.bind_col(s.stmt(), column, c_type, values[column - 1], sizeof values[0],
                                  &indicators[column - 1])))
      return -1;
  }
  SQLRETURN rc;
  int64_t rows = 0;
  while (SQL_SUCCEEDED(rc = f.fetch(s.stmt()))) ++rows;
  f.free_stmt(s.stmt(), SQL_CLOSE);
  f.free_stmt(s.stmt(), SQL_UNBIND);
  return rc == SQL_NO_DATA ? rows : -1;
}

// One way of reading the sample: the road it runs on, the run, the variant
// whose instructions it is measured against (itself for a baseline), and the
// rows a timed run reads when not the benchmark's own count (a traced run
// writes some 2,500 bytes a row).
struct fetch_variant {
  const char* name;
  bool through_velto;
  int64_t (*run)(const session&);
  const char* baseline;
  int64_t timed_rows = 0;
};

inline const std::vector<fetch_variant>& fetch_variants() {
  static const std::vector<fetch_variant> variants = {
      {"direct", false, fetch_getdata<SQLCHAR>, "direct"},
      {"velto_narrow", true, fetch_getdata<SQLCHAR>, "direct"},
      {"velto_wide", true, fetch_getdata<SQLWCHAR>, "direct"},
      {"velto_narrow_traced", true, fetch_getdata_traced<SQLCHAR>, "velto_narrow", 100000},
      {"velto_wide_traced", true, fetch_getdata_traced<SQLWCHAR>, "velto_wide", 100000},
      {"direct_bindcol", false, fetch_bindcol<SQLCHAR>, "direct_bindcol"},
      {"velto_bindcol_narrow", true, fetch_bindcol<SQLCHAR>, "direct_bindcol"},
      {"velto_bindcol_wide", true, fetch_bindcol<SQLWCHAR>, "direct_bindcol"},
  };
  return variants;
}

inline const fetch_variant* find_fetch_variant(const std::string& name) {
  for (const fetch_variant& v : fetch_variants())
    if (name == v.name) return &v;
  return nullptr;
}

inline const odbc_functions& road_of(const fetch_variant& v) {
  return v.through_velto ? velto_functions() : driver_functions();
}

}  // namespace velto_bench
