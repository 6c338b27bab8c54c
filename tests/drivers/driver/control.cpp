// testdrv_control: the one way a test scripts and observes the driver. It
// takes text commands (several separated by newlines) and writes any answer
// to out; tests/drivers/testdrv_client.h lists the commands.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "state.h"
#include "text.h"
#include "values.h"

using namespace testdrv;

namespace {

struct Named {
  const char* name;
  long value;
};

constexpr Named kReturnCodes[] = {
    {"SQL_SUCCESS", SQL_SUCCESS},
    {"SQL_SUCCESS_WITH_INFO", SQL_SUCCESS_WITH_INFO},
    {"SQL_ERROR", SQL_ERROR},
    {"SQL_INVALID_HANDLE", SQL_INVALID_HANDLE},
    {"SQL_NO_DATA", SQL_NO_DATA},
    {"SQL_NEED_DATA", SQL_NEED_DATA},
    {"SQL_STILL_EXECUTING", SQL_STILL_EXECUTING},
};

constexpr Named kHandleTypes[] = {
    {"env", SQL_HANDLE_ENV}, {"dbc", SQL_HANDLE_DBC}, {"stmt", SQL_HANDLE_STMT}, {"desc", SQL_HANDLE_DESC}};

long number(const std::string& word) {
  char* end = nullptr;
  long n = std::strtol(word.c_str(), &end, 0);
  if (word.empty() || *end != 0) throw std::invalid_argument("not a number: " + word);
  return n;
}

// A name from the table, or a plain number.
template <size_t N>
long named(const Named (&table)[N], const std::string& word) {
  for (const Named& n : table) {
    if (word == n.name) return n.value;
  }
  return number(word);
}

// Splits at sep; with `nested`, not inside parentheses.
std::vector<std::string> split(const std::string& text, char sep, bool nested) {
  std::vector<std::string> parts;
  int depth = 0;
  std::string part;
  for (char c : text) {
    if (nested) depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    if (c == sep && depth == 0) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

// What a column is described as when its description gives no size.
void default_size(Column& c) {
  switch (c.type) {
    case SQL_INTEGER:
      c.size = 10;
      break;
    case SQL_SMALLINT:
      c.size = 5;
      break;
    case SQL_BIGINT:
      c.size = 19;
      break;
    case SQL_DOUBLE:
    case SQL_FLOAT:
      c.size = 15;
      break;
    case SQL_TYPE_TIMESTAMP:
      c.size = 23;
      c.digits = 3;
      break;
  }
}

// "name:TYPE", "name:TYPE(size)" or "name:TYPE(size,digits)", optionally
// followed by " NOT NULL".
Column column(std::string text) {
  Column c;
  const std::string not_null = " NOT NULL";
  if (text.size() > not_null.size() && text.ends_with(not_null)) {
    c.nullable = SQL_NO_NULLS;
    text.resize(text.size() - not_null.size());
  }
  size_t colon = text.find(':');
  if (colon == std::string::npos) throw std::invalid_argument("column without a type: " + text);
  c.name = text.substr(0, colon);
  std::string type = text.substr(colon + 1);
  std::vector<std::string> sizes;
  if (size_t paren = type.find('('); paren != std::string::npos) {
    sizes = split(type.substr(paren + 1, type.size() - paren - 2), ',', false);
    type.resize(paren);
  }
  c.type = type_code(type);
  default_size(c);
  if (!sizes.empty()) c.size = SQLULEN(number(sizes[0]));
  if (sizes.size() > 1) c.digits = SQLSMALLINT(number(sizes[1]));
  return c;
}

ResultSet& last_result(State& s) {
  if (s.results.empty()) s.results.emplace_back();
  return s.results.back();
}

std::string join_log(const State& s) {
  std::string out;
  for (const std::string& line : s.log) out += line + '\n';
  return out;
}

void wait_blocked(State& s, std::unique_lock<std::mutex>& lock, const std::string& entry, long ms) {
  bool blocked = s.changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
    for (const Block& b : s.blocks) {
      if (b.entry == entry && b.taken && !b.released) return true;
    }
    return false;
  });
  if (!blocked) throw std::runtime_error("no call blocked at " + entry);
}

void release_block(State& s, const std::string& entry) {
  for (auto it = s.blocks.begin(); it != s.blocks.end(); ++it) {
    if (it->entry == entry && !it->released) {
      if (it->taken) {
        it->released = true;
      } else {
        s.blocks.erase(it);
      }
      s.changed.notify_all();
      return;
    }
  }
}

// Runs one command with the state locked; returns its answer.
std::string execute(State& s, std::unique_lock<std::mutex>& lock, const std::string& line) {
  std::istringstream in(line);
  std::string verb, a, b;
  in >> verb;
  std::string rest;
  auto tail = [&] {
    std::getline(in >> std::ws, rest);
    return rest;
  };

  if (verb == "reset") {
    s.reset();
  } else if (verb == "log") {
    return join_log(s);
  } else if (verb == "clear-log") {
    s.log.clear();
  } else if (verb == "rc") {
    in >> a >> b;
    std::string times = tail();
    int remaining = times.empty() ? 1 : times == "always" ? -1 : int(number(times));
    s.rc[a].push_back({SQLRETURN(named(kReturnCodes, b)), remaining});
  } else if (verb == "diag") {
    PendingDiag p;
    in >> a;
    if (a.starts_with("SQL")) {
      p.entry = a;
      in >> a;
    }
    p.diag.sqlstate = a;
    in >> b;
    p.diag.native = SQLINTEGER(number(b));
    p.diag.message = tail();
    s.diags.push_back(p);
  } else if (verb == "columns") {
    std::vector<Column>& columns = last_result(s).columns;
    columns.clear();
    for (const std::string& text : split(tail(), ',', true)) columns.push_back(column(text));
  } else if (verb == "row") {
    std::vector<Value> row;
    for (const std::string& v : split(tail(), ',', false)) row.push_back(v == "NULL" ? Value() : Value(v));
    last_result(s).rows.push_back(row);
  } else if (verb == "result") {
    s.results.emplace_back();
  } else if (verb == "clear-results") {
    s.results.clear();
  } else if (verb == "rowcount") {
    in >> a;
    last_result(s).row_count = number(a);
  } else if (verb == "params") {
    in >> a;
    s.params = SQLSMALLINT(number(a));
  } else if (verb == "substitute") {
    in >> a >> b;
    s.substitutes[SQLINTEGER(number(a))] = SQLULEN(number(b));
  } else if (verb == "param-out") {
    in >> a;
    std::string v = tail();
    s.param_out[SQLUSMALLINT(number(a))] = v == "NULL" ? Value() : Value(v);
  } else if (verb == "param-type") {
    in >> a >> b;
    s.param_types[SQLUSMALLINT(number(a))] = type_code(b);
  } else if (verb == "info" || verb == "info16" || verb == "info32") {
    in >> a;
    InfoValue v;
    v.kind = verb == "info" ? InfoValue::text : verb == "info16" ? InfoValue::u16 : InfoValue::u32;
    v.str = tail();
    if (v.kind != InfoValue::text) v.number = SQLUINTEGER(number(v.str));
    s.info[int(number(a))] = v;
  } else if (verb == "block") {
    in >> a;
    s.blocks.push_back({a});
  } else if (verb == "wait-blocked") {
    in >> a;
    std::string ms = tail();
    wait_blocked(s, lock, a, ms.empty() ? 10000 : number(ms));
  } else if (verb == "release") {
    in >> a;
    release_block(s, a);
  } else if (verb == "delay") {
    in >> a >> b;
    s.delay_ms[a] = int(number(b));
  } else if (verb == "gauge") {
    return std::to_string(s.max_inside);
  } else if (verb == "version-rc") {
    in >> a;
    s.version_rc = SQLRETURN(named(kReturnCodes, a));
  } else if (verb == "connstr") {
    s.connstr_out = tail();
  } else if (verb == "browse") {
    s.browse_rounds.push_back(tail());
  } else if (verb == "kill") {
    for (Handle* h : s.live) {
      if (h->type == SQL_HANDLE_DBC && static_cast<Dbc*>(h)->connected) static_cast<Dbc*>(h)->dead = true;
    }
  } else if (verb == "live") {
    in >> a;
    const SQLSMALLINT type = SQLSMALLINT(named(kHandleTypes, a));
    return std::to_string(std::count_if(s.live.begin(), s.live.end(), [&](Handle* h) { return h->type == type; }));
  } else if (verb == "last-handle") {
    in >> a;
    auto it = s.last_allocated.find(SQLSMALLINT(named(kHandleTypes, a)));
    return fmt("h", it == s.last_allocated.end() ? nullptr : it->second).substr(3);
  } else if (!verb.empty()) {
    throw std::invalid_argument("unknown command: " + verb);
  }
  return {};
}

int answer(const std::string& text, char* out, int out_len) {
  if (out && out_len > 0) {
    size_t n = std::min(text.size(), size_t(out_len - 1));
    std::memcpy(out, text.data(), n);
    out[n] = 0;
  }
  return int(text.size());
}

}  // namespace

// Returns the length of the answer (written to out, cut to out_len - 1 bytes
// and terminated), or -1 with the reason in out when a command fails.
extern "C" __attribute__((visibility("default"))) int testdrv_control(const char* command, char* out, int out_len) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  std::string result;
  try {
    for (const std::string& line : split(command ? command : "", '\n', false)) result += execute(s, lock, line);
  } catch (const std::exception& e) {
    answer(e.what(), out, out_len);
    return -1;
  }
  return answer(result, out, out_len);
}
