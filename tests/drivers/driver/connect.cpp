// Connecting, disconnecting and transactions.
#include <strings.h>

#include "state.h"
#include "text.h"

using namespace testdrv;

namespace {

template <class C>
SQLRETURN connect(const char* name, SQLHDBC dbc, C* dsn, SQLSMALLINT dsn_len, C* uid, SQLSMALLINT uid_len, C* pwd,
                  SQLSMALLINT pwd_len) {
  const std::string args =
      text_arg("dsn", dsn, dsn_len) + text_arg("uid", uid, uid_len) + text_arg("pwd", pwd, pwd_len);
  return on<Dbc>(name, dbc, args, [&](Dbc& d) -> SQLRETURN {
    if (d.connected) {
      post(d, "08002", "Connection name in use");
      return SQL_ERROR;
    }
    d.connected = true;
    d.dsn = text_in(dsn, dsn_len).value_or("");
    d.uid = text_in(uid, uid_len).value_or("");
    return SQL_SUCCESS;
  });
}

// The value of one key of a connection string, for the data source name the
// driver reports.
std::string key_value(const std::string& connstr, const std::string& key) {
  size_t at = 0;
  while (at < connstr.size()) {
    size_t end = connstr.find(';', at);
    std::string pair = connstr.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t eq = pair.find('=');
    if (eq != std::string::npos && strcasecmp(pair.substr(0, eq).c_str(), key.c_str()) == 0) {
      return pair.substr(eq + 1);
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

// SQLDriverConnect and SQLBrowseConnect: the completed string is the input
// unless a test scripted another with "connstr".
template <class C>
SQLRETURN complete(Dbc& d, C* in, SQLSMALLINT in_len, C* out, SQLSMALLINT out_max, SQLSMALLINT* out_len) {
  std::string input = text_in(in, in_len).value_or("");
  d.connected = true;
  d.dsn = key_value(input, "DSN");
  d.uid = key_value(input, "UID");
  std::string completed;
  {
    std::lock_guard lock(state().mutex);
    completed = state().connstr_out.value_or(input);
  }
  if (copy_out(completed, out, out_max, out_len)) return SQL_SUCCESS;
  post(d, "01004", "String data, right truncated");
  return SQL_SUCCESS_WITH_INFO;
}

template <class C>
SQLRETURN driver_connect(const char* name, SQLHDBC dbc, SQLHWND window, C* in, SQLSMALLINT in_len, C* out,
                         SQLSMALLINT out_max, SQLSMALLINT* out_len, SQLUSMALLINT completion) {
  const std::string args = text_arg("in", in, in_len) + fmt("out_max", out_max, "window",
                                                            static_cast<const void*>(window), "completion", completion);
  return on<Dbc>(name, dbc, args, [&](Dbc& d) -> SQLRETURN {
    if (d.connected) {
      post(d, "08002", "Connection name in use");
      return SQL_ERROR;
    }
    return complete(d, in, in_len, out, out_max, out_len);
  });
}

template <class C>
SQLRETURN browse_connect(const char* name, SQLHDBC dbc, C* in, SQLSMALLINT in_len, C* out, SQLSMALLINT out_max,
                         SQLSMALLINT* out_len) {
  const std::string args = text_arg("in", in, in_len) + fmt("out_max", out_max);
  return on<Dbc>(name, dbc, args, [&](Dbc& d) -> SQLRETURN {
    std::optional<std::string> round;
    {
      std::lock_guard lock(state().mutex);
      if (!state().browse_rounds.empty()) {
        round = state().browse_rounds.front();
        state().browse_rounds.pop_front();
      }
    }
    d.browsing = bool(round);
    if (!round) return complete(d, in, in_len, out, out_max, out_len);
    copy_out(*round, out, out_max, out_len);
    return SQL_NEED_DATA;
  });
}

template <class C>
SQLRETURN native_sql(const char* name, SQLHDBC dbc, C* in, SQLINTEGER in_len, C* out, SQLINTEGER out_max,
                     SQLINTEGER* out_len) {
  const std::string args = text_arg("in", in, in_len) + fmt("out_max", out_max);
  return on<Dbc>(name, dbc, args, [&](Dbc& d) -> SQLRETURN {
    if (copy_out(text_in(in, in_len).value_or(""), out, out_max, out_len)) return SQL_SUCCESS;
    post(d, "01004", "String data, right truncated");
    return SQL_SUCCESS_WITH_INFO;
  });
}

SQLRETURN end_tran(const char* name, SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion,
                   const std::string& more = {}) {
  return on<Handle>(name, find(handle, type) ? handle : nullptr, fmt("type", type, "completion", completion) + more,
                    [](Handle&) { return SQL_SUCCESS; });
}

#define CONNECT_SIG(T) \
  (SQLHDBC dbc, T * dsn, SQLSMALLINT dsn_len, T * uid, SQLSMALLINT uid_len, T * pwd, SQLSMALLINT pwd_len)
#define DRIVER_CONNECT_SIG(T)                                                                                    \
  (SQLHDBC dbc, SQLHWND window, T * in, SQLSMALLINT in_len, T * out, SQLSMALLINT out_max, SQLSMALLINT * out_len, \
   SQLUSMALLINT completion)
#define BROWSE_CONNECT_SIG(T) \
  (SQLHDBC dbc, T * in, SQLSMALLINT in_len, T * out, SQLSMALLINT out_max, SQLSMALLINT * out_len)
#define NATIVE_SQL_SIG(T) (SQLHDBC dbc, T * in, SQLINTEGER in_len, T * out, SQLINTEGER out_max, SQLINTEGER * out_len)

}  // namespace

TESTDRV_TEXT_ENTRIES(SQLConnect, connect, CONNECT_SIG, (dbc, dsn, dsn_len, uid, uid_len, pwd, pwd_len))
TESTDRV_TEXT_ENTRIES(SQLDriverConnect, driver_connect, DRIVER_CONNECT_SIG,
                     (dbc, window, in, in_len, out, out_max, out_len, completion))
TESTDRV_TEXT_ENTRIES(SQLBrowseConnect, browse_connect, BROWSE_CONNECT_SIG, (dbc, in, in_len, out, out_max, out_len))
TESTDRV_TEXT_ENTRIES(SQLNativeSql, native_sql, NATIVE_SQL_SIG, (dbc, in, in_len, out, out_max, out_len))

TESTDRV_API SQLDisconnect(SQLHDBC dbc) {
  return on<Dbc>("SQLDisconnect", dbc, "", [](Dbc& d) -> SQLRETURN {
    if (!d.connected && !d.browsing) {
      post(d, "08003", "Connection not open");
      return SQL_ERROR;
    }
    d.connected = false;
    d.browsing = false;
    d.dead = false;
    return SQL_SUCCESS;
  });
}

TESTDRV_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  return end_tran("SQLEndTran", type, handle, completion);
}

// The log shows the environment handle too: with a connection it should be null.
TESTDRV_API SQLTransact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT completion) {
  const std::string henv = fmt("henv", static_cast<const void*>(env));
  return dbc ? end_tran("SQLTransact", SQL_HANDLE_DBC, dbc, SQLSMALLINT(completion), henv)
             : end_tran("SQLTransact", SQL_HANDLE_ENV, env, SQLSMALLINT(completion), henv);
}
