// The driver's own handles. The manager must pass these back, never its own:
// every entry checks that its handle is a live one of the right type.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api.h"

namespace testdrv {

struct Diag {
  std::string sqlstate;
  SQLINTEGER native = 0;
  std::string message;
};

struct Column {
  std::string name;
  SQLSMALLINT type = SQL_VARCHAR;
  SQLULEN size = 255;
  SQLSMALLINT digits = 0;
  SQLSMALLINT nullable = SQL_NULLABLE;
};

using Value = std::optional<std::string>;  // text of the value, none for NULL

struct ResultSet {
  std::vector<Column> columns;
  std::vector<std::vector<Value>> rows;
  std::optional<SQLLEN> row_count;  // SQLRowCount; unscripted: -1 with columns, else 0

  // A value of a row; a row scripted shorter than the columns reads NULL.
  Value cell(size_t row, size_t column) const { return column < rows[row].size() ? rows[row][column] : Value(); }
};

// Fields shared by all handles; diags, last_rc, blocked and cancelled are guarded by
// the state mutex because SQLCancel and the diagnostics functions may reach a
// handle while another thread runs a call on it.
struct Handle {
  static constexpr SQLSMALLINT kType = 0;  // any type, for the generic handle functions
  explicit Handle(SQLSMALLINT t) : type(t) {}
  virtual ~Handle() = default;
  SQLSMALLINT type;
  std::vector<Diag> diags;
  SQLRETURN last_rc = SQL_SUCCESS;
  bool blocked = false;    // a call on it waits at a block
  bool cancelled = false;  // SQLCancel reached it while blocked
};

struct Env : Handle {
  static constexpr SQLSMALLINT kType = SQL_HANDLE_ENV;
  Env() : Handle(kType) {}
  std::map<SQLINTEGER, SQLULEN> attrs{{SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC2}};
};

struct Dbc : Handle {
  static constexpr SQLSMALLINT kType = SQL_HANDLE_DBC;
  explicit Dbc(Env* e) : Handle(kType), env(e) {}
  Env* env;
  bool connected = false;
  bool browsing = false;  // SQLBrowseConnect answered SQL_NEED_DATA and waits for more
  bool dead = false;  // its server went away ("kill"): statements fail, SQL_ATTR_CONNECTION_DEAD says so
  std::string dsn;
  std::string uid;
  std::map<SQLINTEGER, SQLULEN> attrs;
  std::map<SQLINTEGER, std::string> text_attrs;
};

struct Stmt;

// A descriptor keeps what was set in it, by record and field; an IRD answers
// from the result set of its statement and takes no writes but the two the
// application may make.
struct Desc : Handle {
  static constexpr SQLSMALLINT kType = SQL_HANDLE_DESC;
  explicit Desc(Dbc* d, Stmt* owner = nullptr, bool ird = false) : Handle(kType), dbc(d), owner(owner), ird(ird) {}
  Dbc* dbc;
  Stmt* owner;  // the statement of an implicit descriptor
  bool ird;
  std::map<std::pair<SQLSMALLINT, SQLSMALLINT>, SQLULEN> numbers;
  std::map<std::pair<SQLSMALLINT, SQLSMALLINT>, std::string> texts;
};

// A bound column or parameter.
struct Binding {
  SQLSMALLINT c_type;
  SQLPOINTER target;
  SQLLEN buffer_length;
  SQLLEN* indicator;
  SQLSMALLINT io = SQL_PARAM_INPUT;  // parameters: input, input-output or output
};

// A parameter value sent at execution: its parameter number and row.
struct ParamRow {
  SQLUSMALLINT number;
  SQLULEN row;
  auto operator<=>(const ParamRow&) const = default;
};

// How much of a column SQLGetData has handed out so far.
struct Piece {
  size_t offset = 0;
  bool done = false;
};

struct Stmt : Handle {
  static constexpr SQLSMALLINT kType = SQL_HANDLE_STMT;
  explicit Stmt(Dbc* d);
  ~Stmt() override;
  Dbc* dbc;
  Desc* implicit[4];  // in the order of SQL_ATTR_APP_ROW_DESC and the three after it
  std::string cursor_name;
  std::string sql;  // the text last prepared or executed directly
  bool prepared = false;
  std::map<SQLINTEGER, SQLULEN> attrs;
  std::map<SQLUSMALLINT, Binding> bindings;
  std::map<SQLUSMALLINT, Binding> params;

  std::vector<ResultSet> results;  // what the last execution produced
  bool open = false;               // a cursor is open on results[current]
  size_t current = 0;
  SQLLEN position = -1;  // first row of the rowset; -1 before the first, the row count after the last
  SQLULEN rowset = 0;    // rows asked for by the last fetch
  std::map<SQLUSMALLINT, Piece> pieces;

  // Data at execution: an execution waits for the values still to come, the
  // one SQLPutData sends now and what each one's pieces brought.
  bool awaiting_data = false;
  std::vector<ParamRow> data_to_come;
  std::optional<ParamRow> data_now;
  std::map<ParamRow, Value> data_sent;

  const ResultSet* result() const;
  SQLLEN row_count() const;  // what SQLRowCount answers
  void close();
};

// Opens the scripted result sets on a statement, as executing it does.
SQLRETURN open_results(Stmt& s);

// Executing with the bound parameters (params.cpp): their values as the
// execution's log shows them, and the execution itself, which answers
// SQL_NEED_DATA while values at execution are to come, else writes the output
// parameters and opens the results.
std::string params_arg(SQLHSTMT stmt);
SQLRETURN execute_with_params(Stmt& s);

// Registers and unregisters handles with the state.
void adopt(Handle* h);
void release(Handle* h);

}  // namespace testdrv
