// Preparing and executing statements, cursor names, cancel and the
// statement's release. Executing opens the scripted result sets, once the
// parameters (params.cpp) have what they need.
#include "state.h"
#include "text.h"
#include "values.h"

using namespace testdrv;

namespace testdrv {

// A statement runs against a copy of the script taken when it executes, so a
// test may script the next statement while this one is being fetched.
SQLRETURN open_results(Stmt& s) {
  s.close();
  {
    std::lock_guard lock(state().mutex);
    s.results = state().results;
  }
  if (s.results.empty()) s.results.emplace_back();
  s.open = true;
  return SQL_SUCCESS;
}

}  // namespace testdrv

namespace {

template <class C>
SQLRETURN prepare(const char* name, SQLHSTMT stmt, C* text, SQLINTEGER length) {
  return on<Stmt>(name, stmt, text_arg("text", text, length), [&](Stmt& s) {
    s.close();
    s.prepared = true;
    s.sql = text_in(text, length).value_or("");
    return SQL_SUCCESS;
  });
}

// Executing on a connection whose server went away.
bool link_lost(Stmt& s) {
  if (!s.dbc->dead) return false;
  post(s, "08S01", "Communication link failure");
  return true;
}

template <class C>
SQLRETURN exec_direct(const char* name, SQLHSTMT stmt, C* text, SQLINTEGER length) {
  return on<Stmt>(name, stmt, text_arg("text", text, length) + params_arg(stmt), [&](Stmt& s) {
    s.sql = text_in(text, length).value_or("");
    return link_lost(s) ? SQL_ERROR : execute_with_params(s);
  });
}

template <class C>
SQLRETURN get_cursor_name(const char* name, SQLHSTMT stmt, C* out, SQLSMALLINT buffer_length, SQLSMALLINT* length) {
  return on<Stmt>(name, stmt, fmt("buflen", buffer_length), [&](Stmt& s) -> SQLRETURN {
    if (copy_out(s.cursor_name.empty() ? "SQL_CUR1" : s.cursor_name, out, buffer_length, length)) return SQL_SUCCESS;
    post(s, "01004", "String data, right truncated");
    return SQL_SUCCESS_WITH_INFO;
  });
}

template <class C>
SQLRETURN set_cursor_name(const char* name, SQLHSTMT stmt, C* cursor, SQLSMALLINT length) {
  return on<Stmt>(name, stmt, text_arg("name", cursor, length), [&](Stmt& s) {
    s.cursor_name = text_in(cursor, length).value_or("");
    return SQL_SUCCESS;
  });
}

#define TEXT_SIG(T) (SQLHSTMT stmt, T * text, SQLINTEGER length)
#define GET_CURSOR_NAME_SIG(T) (SQLHSTMT stmt, T * out, SQLSMALLINT buffer_length, SQLSMALLINT * length)
#define SET_CURSOR_NAME_SIG(T) (SQLHSTMT stmt, T * cursor, SQLSMALLINT length)

}  // namespace

TESTDRV_TEXT_ENTRIES(SQLPrepare, prepare, TEXT_SIG, (stmt, text, length))
TESTDRV_TEXT_ENTRIES(SQLExecDirect, exec_direct, TEXT_SIG, (stmt, text, length))
TESTDRV_TEXT_ENTRIES(SQLGetCursorName, get_cursor_name, GET_CURSOR_NAME_SIG, (stmt, out, buffer_length, length))
TESTDRV_TEXT_ENTRIES(SQLSetCursorName, set_cursor_name, SET_CURSOR_NAME_SIG, (stmt, cursor, length))

TESTDRV_API SQLExecute(SQLHSTMT stmt) {
  return on<Stmt>("SQLExecute", stmt, params_arg(stmt), [](Stmt& s) -> SQLRETURN {
    if (!s.prepared) {
      post(s, "HY010", "Function sequence error");
      return SQL_ERROR;
    }
    return link_lost(s) ? SQL_ERROR : execute_with_params(s);
  });
}

// Also reaches a statement whose call waits at a block: that call then fails
// with HY008.
TESTDRV_API SQLCancel(SQLHSTMT stmt) {
  return on<Stmt>(
      "SQLCancel", stmt, "",
      [](Stmt& s) {
        std::lock_guard lock(state().mutex);
        if (s.blocked) s.cancelled = true;
        state().changed.notify_all();
        return SQL_SUCCESS;
      },
      kKeepDiags);
}

TESTDRV_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
  return on<Stmt>("SQLFreeStmt", stmt, fmt("option", option), [&](Stmt& s) -> SQLRETURN {
    switch (option) {
      case SQL_CLOSE:
        s.close();
        return SQL_SUCCESS;
      case SQL_DROP:
        release(&s);
        return SQL_SUCCESS;
      case SQL_UNBIND:
        s.bindings.clear();
        return SQL_SUCCESS;
      case SQL_RESET_PARAMS:
        s.params.clear();
        return SQL_SUCCESS;
      default:
        post(s, "HY092", "Invalid attribute/option identifier");
        return SQL_ERROR;
    }
  });
}

TESTDRV_API SQLCloseCursor(SQLHSTMT stmt) {
  return on<Stmt>("SQLCloseCursor", stmt, "", [](Stmt& s) -> SQLRETURN {
    if (!s.open) {
      post(s, "24000", "Invalid cursor state");
      return SQL_ERROR;
    }
    s.close();
    return SQL_SUCCESS;
  });
}
