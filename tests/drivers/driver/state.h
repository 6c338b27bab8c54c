// The driver's shared state: what a test scripted through the control function
// and what the driver observed (the call log, the concurrency gauge), plus the
// frame every entry point runs in.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "handles.h"

namespace testdrv {

struct InfoValue {
  enum Kind { text, u16, u32 } kind = text;
  std::string str;
  SQLUINTEGER number = 0;
};

struct RcScript {
  SQLRETURN rc;
  int remaining;  // calls left; negative: every call
};

struct PendingDiag {
  std::string entry;  // empty: the next call of any entry that reports one
  Diag diag;
};

// "block <entry>": the next call of the entry waits here until released.
struct Block {
  std::string entry;
  bool taken = false;  // a call is waiting at it
  bool released = false;
};

struct State {
  std::mutex mutex;
  std::condition_variable changed;

  std::vector<std::string> log;
  std::map<std::string, std::deque<RcScript>> rc;
  std::vector<PendingDiag> diags;
  std::vector<ResultSet> results;
  std::map<int, InfoValue> info;
  std::list<Block> blocks;
  std::map<std::string, int> delay_ms;
  std::optional<SQLRETURN> version_rc;     // answer to SQLSetEnvAttr(SQL_ATTR_ODBC_VERSION)
  std::optional<std::string> connstr_out;  // completed connection string; default the input
  std::deque<std::string> browse_rounds;   // SQLBrowseConnect answers SQL_NEED_DATA with each in turn
  SQLSMALLINT params = 0;                  // SQLNumParams
  // "substitute": statement attributes the driver sets to another value than
  // asked, answering SQL_SUCCESS_WITH_INFO, once each.
  std::map<SQLINTEGER, SQLULEN> substitutes;
  std::map<SQLUSMALLINT, Value> param_out;       // written to output parameters by an execution
  std::map<SQLUSMALLINT, SQLSMALLINT> param_types;  // SQLDescribeParam; unscripted VARCHAR

  int inside = 0;
  int max_inside = 0;

  std::set<Handle*> live;
  std::map<SQLSMALLINT, Handle*> last_allocated;

  void reset();  // the mutex is held
};

State& state();

// The key an entry is scripted under: its own name, or the plain name that
// its A and W forms share, so "rc SQLConnect -1" serves every form.
std::string family(const std::string& entry);

// What the library exports, looked up in the library itself.
bool exports(const char* name);
std::string library_name();

enum Flags { kNone = 0, kKeepDiags = 1 };

// One call of an entry: logs it with its arguments, counts the thread as
// inside the driver, waits at a scripted block, sleeps a scripted delay,
// clears the handle's diagnostics, and then either answers a scripted return
// code or runs the body. A scripted SQL_ERROR, SQL_INVALID_HANDLE or
// SQL_STILL_EXECUTING replaces the call; any other scripted code lets the body
// run (so outputs are written) and replaces its result. Scripted diagnostics go to the handle of the next call that
// reports SQL_SUCCESS_WITH_INFO or SQL_ERROR.
SQLRETURN run(const char* name, Handle* h, const std::string& args, int flags, const std::function<SQLRETURN()>& body);

// The handle if it is a live one of the given type (any type for 0).
Handle* find(SQLHANDLE raw, SQLSMALLINT type);

template <class H>
H* find(SQLHANDLE raw) {
  return static_cast<H*>(find(raw, H::kType));
}

// The common entry shape: resolve the handle, then run the body on it;
// a handle that is not a live one of the expected type is SQL_INVALID_HANDLE.
// The handle is looked up again before the body runs: a call that waited at a
// block may find it freed by another thread.
template <class H, class F>
SQLRETURN on(const char* name, SQLHANDLE raw, const std::string& args, F body, int flags = kNone) {
  return run(name, find<H>(raw), args, flags, [&]() -> SQLRETURN {
    H* h = find<H>(raw);
    return h ? body(*h) : SQL_INVALID_HANDLE;
  });
}

// Queues a diagnostic record on a handle.
void post(Handle& h, const char* sqlstate, const std::string& message, SQLINTEGER native = 0);

// The handle's records, copied under the mutex.
std::vector<Diag> diags_of(Handle& h);

}  // namespace testdrv
