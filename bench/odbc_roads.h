// The two roads into Debian's SQLite ODBC driver that the benchmarks compare:
// through Velto (the program calls the manager's own functions) and straight
// into the driver (dlopen, no manager). Both are tables of the same ODBC
// functions, so one benchmark body serves either road.
#pragma once

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <filesystem>
#include <string>
#include <type_traits>

namespace velto_bench {

inline constexpr const char* sqlite_driver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// The driver loads an installer library by name. The project's test-only
// stand-in, loaded first, answers that name, so that no other installer is
// ever loaded; it forwards the profile calls to this program's own.
inline bool load_installer_standin() {
  static const bool loaded = [] {
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    std::filesystem::path standin = exe.parent_path() / "../tests/odbcinst_standin/lib/libodbcinst.so.2";
    return std::filesystem::exists(standin) && dlopen(standin.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr;
  }();
  return loaded;
}

// Why a benchmark cannot run here; empty when it can.
inline std::string missing_prerequisite() {
  if (!std::filesystem::exists(sqlite_driver)) return "the SQLite ODBC driver is not installed";
  if (!load_installer_standin()) return "the installer stand-in is not built";
  return "";
}

// The ODBC functions a benchmark calls, as one road offers them. A member is
// null when the road lacks the function (the 8-bit driver has no W forms).
struct odbc_functions {
  SQLRETURN (*alloc_handle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
  SQLRETURN (*set_env_attr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
  SQLRETURN (*connect)(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT);
  SQLRETURN (*disconnect)(SQLHDBC);
  SQLRETURN (*free_handle)(SQLSMALLINT, SQLHANDLE);
  SQLRETURN (*exec_direct)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
  SQLRETURN (*exec_direct_w)(SQLHSTMT, SQLWCHAR*, SQLINTEGER);
  SQLRETURN (*fetch)(SQLHSTMT);
  SQLRETURN (*get_data)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
  SQLRETURN (*free_stmt)(SQLHSTMT, SQLUSMALLINT);
  SQLRETURN (*bind_col)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
};

// Velto's own functions, as a program linked with the library calls them.
inline const odbc_functions& velto_functions() {
  static const odbc_functions f{&SQLAllocHandle, &SQLSetEnvAttr, &SQLConnect,  &SQLDisconnect,
                                &SQLFreeHandle,  &SQLExecDirect, &SQLExecDirectW, &SQLFetch,
                                &SQLGetData,     &SQLFreeStmt,   &SQLBindCol};
  return f;
}

// The driver's own functions, bound once; the library stays loaded.
inline const odbc_functions& driver_functions() {
  static const odbc_functions f = [] {
    odbc_functions d{};
    void* library = dlopen(sqlite_driver, RTLD_NOW);
    if (library == nullptr) return d;
    auto bind = [library](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
    };
    bind(d.alloc_handle, "SQLAllocHandle");
    bind(d.set_env_attr, "SQLSetEnvAttr");
    bind(d.connect, "SQLConnect");
    bind(d.disconnect, "SQLDisconnect");
    bind(d.free_handle, "SQLFreeHandle");
    bind(d.exec_direct, "SQLExecDirect");
    bind(d.fetch, "SQLFetch");
    bind(d.get_data, "SQLGetData");
    bind(d.free_stmt, "SQLFreeStmt");
    bind(d.bind_col, "SQLBindCol");
    return d;
  }();
  return f;
}

inline SQLCHAR* sql_text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

// One environment and one connection to a data source on one road, with one
// statement when the connect succeeded.
class session {
 public:
  session(const odbc_functions& f, const char* dsn) : f_(f) {
    if (f.alloc_handle == nullptr || f.alloc_handle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_) != SQL_SUCCESS) return;
    f.set_env_attr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (f.alloc_handle(SQL_HANDLE_DBC, env_, &dbc_) != SQL_SUCCESS) return;
    connected_ = SQL_SUCCEEDED(f.connect(dbc_, sql_text(dsn), SQL_NTS, sql_text(""), SQL_NTS, sql_text(""), SQL_NTS));
    if (connected_ && f.alloc_handle(SQL_HANDLE_STMT, dbc_, &stmt_) != SQL_SUCCESS) stmt_ = nullptr;
  }
  ~session() {
    if (stmt_ != nullptr) f_.free_handle(SQL_HANDLE_STMT, stmt_);
    if (connected_) f_.disconnect(dbc_);
    if (dbc_ != nullptr) f_.free_handle(SQL_HANDLE_DBC, dbc_);
    if (env_ != nullptr) f_.free_handle(SQL_HANDLE_ENV, env_);
  }
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  const odbc_functions& functions() const { return f_; }
  SQLHDBC dbc() const { return dbc_; }
  SQLHSTMT stmt() const { return stmt_; }

 private:
  const odbc_functions& f_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
  bool connected_ = false;
};

}  // namespace velto_bench
