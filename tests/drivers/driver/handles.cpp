// Allocation and release of the driver's handles, in their ODBC 3 and ODBC 2 forms.
#include "handles.h"

#include "state.h"
#include "text.h"

namespace testdrv {

Stmt::Stmt(Dbc* d) : Handle(kType), dbc(d) {
  for (Desc*& desc : implicit) {
    // desc is a reference into the array, so comparing addresses picks out the third element, the
    // implementation row descriptor, as the IRD.
    desc = new Desc(d, this, &desc == &implicit[2]);
    adopt(desc);
  }
  // Missing attributes read as 0, and a fetch with a rowset of 0 would return no rows, so both
  // sizes start at 1.
  attrs = {{SQL_ATTR_ROW_ARRAY_SIZE, 1}, {SQL_ROWSET_SIZE, 1}, {SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN}};
}

Stmt::~Stmt() {
  for (Desc* desc : implicit) release(desc);
}

// The pointer leads into results, so it must not be kept across close() or a new execution.
const ResultSet* Stmt::result() const { return open && current < results.size() ? &results[current] : nullptr; }

// This ends both the cursor and any unfinished data-at-execution cycle. Bindings, parameters,
// attributes and the prepared text stay, so the statement can be executed again.
void Stmt::close() {
  open = false;
  results.clear();
  current = 0;
  position = -1;
  pieces.clear();
  awaiting_data = false;
  data_to_come.clear();
  data_now.reset();
  data_sent.clear();
}

namespace {

// An answer of 0 covers environments, which have no parent, as well as unknown types, so alloc has
// to test for SQL_HANDLE_ENV separately.
SQLSMALLINT parent_type(SQLSMALLINT type) {
  switch (type) {
    case SQL_HANDLE_DBC:
      return SQL_HANDLE_ENV;
    case SQL_HANDLE_STMT:
    case SQL_HANDLE_DESC:
      return SQL_HANDLE_DBC;
    default:
      return 0;
  }
}

SQLRETURN alloc(const char* name, const std::string& args, SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  Handle* parent = type == SQL_HANDLE_ENV ? nullptr : find(input, parent_type(type));
  return run(name, parent, args, kNone, [&]() -> SQLRETURN {
    if (type != SQL_HANDLE_ENV && parent == nullptr) return SQL_INVALID_HANDLE;
    if (parent_type(type) == 0 && type != SQL_HANDLE_ENV) {
      post(*parent, "HY092", "Invalid handle type");
      return SQL_ERROR;
    }
    if (output == nullptr) {
      // A new environment has no parent to carry a diagnostic, so it gets the bare SQL_ERROR.
      if (parent) post(*parent, "HY009", "Invalid use of null pointer");
      return SQL_ERROR;
    }
    Handle* made;
    switch (type) {
      case SQL_HANDLE_ENV:
        made = new Env;
        break;
      case SQL_HANDLE_DBC:
        made = new Dbc(static_cast<Env*>(parent));
        break;
      case SQL_HANDLE_STMT:
        if (!static_cast<Dbc*>(parent)->connected) {
          post(*parent, "08003", "Connection not open");
          return SQL_ERROR;
        }
        made = new Stmt(static_cast<Dbc*>(parent));
        break;
      // Unknown types were refused above, so only SQL_HANDLE_DESC arrives here.
      default:
        made = new Desc(static_cast<Dbc*>(parent));
    }
    // Entry points accept only registered handles, so this has to happen before the caller
    // receives the new one.
    adopt(made);
    *output = made;
    return SQL_SUCCESS;
  });
}

SQLRETURN free_handle(const char* name, SQLSMALLINT type, SQLHANDLE raw, const std::string& args) {
  // A live handle of a different type than the one named is turned into null here, so it is
  // treated like an invalid handle.
  return on<Handle>(name, find(raw, type) ? raw : nullptr, args, [&](Handle& h) -> SQLRETURN {
    // A connection has to be disconnected before it can be freed.
    if (h.type == SQL_HANDLE_DBC && static_cast<Dbc&>(h).connected) {
      post(h, "HY010", "Function sequence error");
      return SQL_ERROR;
    }
    release(&h);
    return SQL_SUCCESS;
  });
}

}  // namespace

}  // namespace testdrv

using namespace testdrv;

TESTDRV_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  return alloc("SQLAllocHandle", fmt("type", type), type, input, output);
}

TESTDRV_API SQLAllocEnv(SQLHENV* env) { return alloc("SQLAllocEnv", "", SQL_HANDLE_ENV, nullptr, env); }

TESTDRV_API SQLAllocConnect(SQLHENV env, SQLHDBC* dbc) {
  return alloc("SQLAllocConnect", "", SQL_HANDLE_DBC, env, dbc);
}

TESTDRV_API SQLAllocStmt(SQLHDBC dbc, SQLHSTMT* stmt) { return alloc("SQLAllocStmt", "", SQL_HANDLE_STMT, dbc, stmt); }

TESTDRV_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  return free_handle("SQLFreeHandle", type, handle, fmt("type", type));
}

TESTDRV_API SQLFreeEnv(SQLHENV env) { return free_handle("SQLFreeEnv", SQL_HANDLE_ENV, env, ""); }

TESTDRV_API SQLFreeConnect(SQLHDBC dbc) { return free_handle("SQLFreeConnect", SQL_HANDLE_DBC, dbc, ""); }
