/*
 * Holds the one State that all calls share and runs each entry call against it. A call passes
 * through run(), which logs it, applies any scripted block, delay or return code, executes the
 * body and then attaches scripted diagnostics. The set of live handles, kept by adopt() and
 * release(), decides what find() accepts. One non-recursive mutex guards all this; run() drops it
 * around the delay and the body, because find(), post() and release() take it themselves.
 */
#include "state.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace testdrv {

namespace {

// Index ranges of the manager's function table: plain names first, then the
// W forms, then the A forms.
constexpr int kFirstVariant = 78;

struct NameIndex {
  const char* name;
  int index;
};

// Each X(name, index) entry of the included list becomes one row, with the name turned into a
// string.
constexpr NameIndex kFunctions[] = {
#define X(name, index) {#name, index},
#include "dm/functions.def"
#undef X
};

// An entry scripted under its exact name takes precedence over its family: SQLConnectW is looked
// up first, then SQLConnect. With neither present the result is the map's end().
template <class M>
auto scripted(M& map, const std::string& name, const std::string& fam) {
  auto it = map.find(name);
  return it != map.end() ? it : map.find(fam);
}

}  // namespace

State& state() {
  static State* s = [] {
    auto* fresh = new State;  // never destroyed: threads of a test may outlive static destructors
    // No lock is needed here: initialisation of a local static runs once, and no other thread can
    // see the object yet.
    fresh->reset();
    return fresh;
  }();
  return *s;
}

void State::reset() {
  log.clear();
  rc.clear();
  diags.clear();
  results.clear();
  delay_ms.clear();
  version_rc.reset();
  connstr_out.reset();
  browse_rounds.clear();
  params = 0;
  substitutes.clear();
  param_out.clear();
  param_types.clear();
  // Calls still running stay counted: if two threads are inside, the new peak starts at 2, not 0.
  // The live handles are likewise kept across a reset.
  max_inside = inside;
  for (auto it = blocks.begin(); it != blocks.end();) {
    // A waiting call in run() holds an iterator to its block and erases it on waking, so a taken
    // block may only be marked released here. The list keeps that iterator valid while others are
    // erased.
    if (it->taken) {
      (it++)->released = true;
    } else {
      it = blocks.erase(it);
    }
  }
  changed.notify_all();

  const bool odbc3 = exports("SQLAllocHandle");
  info = {
      {SQL_DRIVER_NAME, {InfoValue::text, library_name()}},
      {SQL_DRIVER_VER, {InfoValue::text, "01.00.0000"}},
      {SQL_DRIVER_ODBC_VER, {InfoValue::text, odbc3 ? "03.50" : "02.50"}},
      {SQL_DBMS_NAME, {InfoValue::text, "testdrv"}},
      {SQL_DBMS_VER, {InfoValue::text, "01.00.0000"}},
      {SQL_SERVER_NAME, {InfoValue::text, "testdrv"}},
      {SQL_DATABASE_NAME, {InfoValue::text, "main"}},
      {SQL_DATA_SOURCE_READ_ONLY, {InfoValue::text, "N"}},
      {SQL_CURSOR_COMMIT_BEHAVIOR, {InfoValue::u16, "", SQL_CB_PRESERVE}},
      {SQL_CURSOR_ROLLBACK_BEHAVIOR, {InfoValue::u16, "", SQL_CB_PRESERVE}},
      {SQL_TXN_CAPABLE, {InfoValue::u16, "", SQL_TC_ALL}},
      {SQL_GETDATA_EXTENSIONS, {InfoValue::u32, "", SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BLOCK}},
  };
}

std::string family(const std::string& entry) {
  for (const NameIndex& f : kFunctions) {
    // The index test limits trimming to the W and A forms, so a plain name that happens to end in
    // one of those letters stays whole.
    if (f.index >= kFirstVariant && entry == f.name) return entry.substr(0, entry.size() - 1);
  }
  return entry;
}

namespace {

// Asks the dynamic loader which file contains this very function, which gives the library's path
// wherever it was loaded from.
std::string self_path() {
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&self_path), &info);
  return info.dli_fname ? info.dli_fname : "";
}

}  // namespace

bool exports(const char* name) {
  // RTLD_NOLOAD finds the library already mapped; closing it again keeps the
  // load count the manager's own dlopen and dlclose expect.
  void* self = dlopen(self_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (self == nullptr) return false;
  bool found = dlsym(self, name) != nullptr;
  dlclose(self);
  return found;
}

std::string library_name() {
  std::string path = self_path();
  // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is returned.
  return path.substr(path.rfind('/') + 1);
}

Handle* find(SQLHANDLE raw, SQLSMALLINT type) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto* h = static_cast<Handle*>(raw);
  // The raw pointer is only compared with the set until it is known to be live; reading h->type
  // earlier could touch freed memory.
  if (s.live.count(h) == 0) return nullptr;
  return type == 0 || h->type == type ? h : nullptr;
}

void adopt(Handle* h) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.live.insert(h);
  s.last_allocated[h->type] = h;
}

void release(Handle* h) {
  State& s = state();
  {
    // The handle leaves the live set before deletion, so later lookups no longer find it. The lock
    // ends first, so the destructor runs without the mutex.
    std::lock_guard lock(s.mutex);
    s.live.erase(h);
  }
  delete h;
}

void post(Handle& h, const char* sqlstate, const std::string& message, SQLINTEGER native) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  h.diags.push_back({sqlstate, native, message});
}

std::vector<Diag> diags_of(Handle& h) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return h.diags;
}

SQLRETURN run(const char* name, Handle* h, const std::string& args, int flags, const std::function<SQLRETURN()>& body) {
  State& s = state();
  const std::string fam = family(name);
  std::optional<SQLRETURN> forced;
  int delay = 0;
  bool cancelled = false;
  {
    std::unique_lock lock(s.mutex);
    // Logged before any waiting, so a test can see a blocked call in the log. The arguments bring
    // their own leading space.
    s.log.push_back(name + args);
    s.max_inside = std::max(s.max_inside, ++s.inside);

    // One block holds one call: taken blocks are skipped, so two blocks on the same entry stop two
    // calls.
    auto block = std::find_if(s.blocks.begin(), s.blocks.end(),
                              [&](const Block& b) { return !b.taken && (b.entry == name || b.entry == fam); });
    if (block != s.blocks.end()) {
      block->taken = true;
      if (h) h->blocked = true;
      s.changed.notify_all();
      // Another thread may free the handle meanwhile (an application that
      // cancels a statement it is dropping): it is then left alone.
      auto live = [&] { return h != nullptr && s.live.count(h) != 0; };
      // Waiting releases the mutex, which lets SQLCancel set the flag or a reset release the
      // block.
      s.changed.wait(lock, [&] { return block->released || (live() && h->cancelled); });
      if (live()) {
        cancelled = h->cancelled;
        // Both flags are cleared so that this cancellation cannot fail the handle's next call.
        h->blocked = h->cancelled = false;
      } else {
        h = nullptr;
      }
      s.blocks.erase(block);
    }

    if (auto d = scripted(s.delay_ms, name, fam); d != s.delay_ms.end()) delay = d->second;
    if (auto r = scripted(s.rc, name, fam); r != s.rc.end() && !r->second.empty()) {
      RcScript& next = r->second.front();
      forced = next.rc;
      // A count of 2 serves two calls and is then removed, uncovering the next script in the
      // queue. A negative count is never reduced and stays in front.
      if (next.remaining > 0 && --next.remaining == 0) r->second.pop_front();
    }
    if (h && !(flags & kKeepDiags)) h->diags.clear();
  }

  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));

  SQLRETURN rc;
  if (cancelled) {
    rc = SQL_ERROR;
    post(*h, "HY008", "Operation canceled");
  } else if (forced && (*forced < 0 || *forced == SQL_STILL_EXECUTING)) {
    rc = *forced;
  } else {
    rc = body();
    if (forced) rc = *forced;
  }

  std::lock_guard lock(s.mutex);
  // Dropping the pointer here keeps the code below from writing diagnostics or last_rc into a
  // deleted handle, as after SQLFreeStmt with SQL_DROP.
  if (h && s.live.count(h) == 0) h = nullptr;  // the body freed it
  if (h && (rc == SQL_SUCCESS_WITH_INFO || rc == SQL_ERROR)) {
    auto& pending = s.diags;
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->entry.empty() || it->entry == name || it->entry == fam) {
        h->diags.push_back(it->diag);
        // Removing the record on delivery means it reaches one call only; records for other
        // entries stay queued.
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (h && !(flags & kKeepDiags)) h->last_rc = rc;
  --s.inside;
  return rc;
}

}  // namespace testdrv
