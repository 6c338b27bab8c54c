// The vocabulary of the record table (records.cpp): a record is its head and
// a list of lines, each a printer applied to sources, a source being an
// argument of the traced call, a constant, or the output flag the printer is
// given in this record.
//
//   print(_trace_smallint_p, a5, ok_exit)
//
// prints the fifth argument of the API with _trace_smallint_p, showing the
// value behind it in the exit record of a successful call. A text printer
// (text, connstr, password) picks the narrow or wide printer by the type of
// its argument, so one list serves both records of a text function.
#pragma once

#include <climits>
#include <tuple>

#include "emit.h"
#include "printers.h"

namespace velto::trace::lines {

// The record being written.
struct record_call {
  int leave;  // 0 at entry, 1 at exit
  int retcode;
  bool wide;  // the W record of a text function
};

// When a printer shows what a pointer points to, or a text.
enum class when { entry, ok_exit, any_exit, never };

constexpr bool shows(when w, const record_call& call) {
  switch (w) {
    case when::entry:
      return call.leave == 0;
    case when::ok_exit:
      return call.leave == 1 && (call.retcode == SQL_SUCCESS || call.retcode == SQL_SUCCESS_WITH_INFO);
    case when::any_exit:
      return call.leave == 1;
    case when::never:
      break;
  }
  return false;
}

inline constexpr when entry = when::entry;
inline constexpr when ok_exit = when::ok_exit;
inline constexpr when any_exit = when::any_exit;
inline constexpr when never = when::never;

// A flag that differs between the narrow and the wide record.
struct when_by_kind {
  when narrow, wide;
};
constexpr when_by_kind by_kind(when narrow, when wide) { return {narrow, wide}; }

// The Nth argument of the API, from 1.
template <int N>
struct arg {};
inline constexpr arg<1> a1;
inline constexpr arg<2> a2;
inline constexpr arg<3> a3;
inline constexpr arg<4> a4;
inline constexpr arg<5> a5;
inline constexpr arg<6> a6;
inline constexpr arg<7> a7;
inline constexpr arg<8> a8;
inline constexpr arg<9> a9;
inline constexpr arg<10> a10;
inline constexpr arg<11> a11;
inline constexpr arg<12> a12;
inline constexpr arg<13> a13;

template <class T>
struct constant {
  T value;
};
inline constexpr constant<SQLSMALLINT> h_any{0};
inline constexpr constant<SQLSMALLINT> h_env{SQL_HANDLE_ENV};
inline constexpr constant<SQLSMALLINT> h_dbc{SQL_HANDLE_DBC};
inline constexpr constant<SQLSMALLINT> h_stmt{SQL_HANDLE_STMT};
inline constexpr constant<SQLSMALLINT> h_desc{SQL_HANDLE_DESC};
inline constexpr constant<const char*> small_label{"SQLSMALLINT"};
inline constexpr constant<const char*> integer_label{"SQLINTEGER"};
inline constexpr constant<SQLSMALLINT> nts{SQL_NTS};
// No returned-length address: the text is an input, or its length is known.
inline constexpr constant<const SQLSMALLINT*> no_length{nullptr};
inline constexpr constant<int> argument_form{1};

// The record's character kind for the information printer ('A' or 'W') and
// its wide flag for the column-attribute printer.
struct char_kind_source {};
inline constexpr char_kind_source kind;
struct wide_flag_source {};
inline constexpr wide_flag_source wide_flag;
// The record's trace_leave.
struct leave_source {};
inline constexpr leave_source leave;

// A 32-bit text length as the 16-bit text printers take it: SQL_NTS stays,
// any other length whose low 16 bits read negative shows no text (it cannot be
// taken as SQL_NTS and have the printer search for a terminator).
template <int N>
struct low16 {
  arg<N> length;
};
template <int N>
constexpr low16<N> low_16_bits(arg<N>) {
  return {};
}

// The address of a 16-bit copy of a 32-bit returned length, null when the
// application gave none. The value is read only in the exit record, and a
// length beyond 16 bits saturates so the printer's bound to the buffer holds.
template <int N>
struct returned16 {
  arg<N> length;
};
template <int N>
constexpr returned16<N> returned_16_bits(arg<N>) {
  return {};
}
struct short_copy {
  SQLSMALLINT value;
  bool present;
  operator const SQLSMALLINT*() const { return present ? &value : nullptr; }
};

template <int N, class Args>
decltype(auto) resolve(arg<N>, const record_call&, const Args& args) {
  return std::get<N - 1>(args);
}
template <class T, class Args>
T resolve(constant<T> c, const record_call&, const Args&) {
  return c.value;
}
template <class Args>
int resolve(when w, const record_call& call, const Args&) {
  return shows(w, call);
}
template <class Args>
int resolve(when_by_kind w, const record_call& call, const Args&) {
  return shows(call.wide ? w.wide : w.narrow, call);
}
template <class Args>
char resolve(char_kind_source, const record_call& call, const Args&) {
  return call.wide ? 'W' : 'A';
}
template <class Args>
int resolve(wide_flag_source, const record_call& call, const Args&) {
  return call.wide;
}
template <class Args>
int resolve(leave_source, const record_call& call, const Args&) {
  return call.leave;
}
template <int N, class Args>
SQLSMALLINT resolve(low16<N>, const record_call&, const Args& args) {
  const SQLINTEGER length = std::get<N - 1>(args);
  if (length == SQL_NTS) return SQL_NTS;
  const auto low = static_cast<SQLSMALLINT>(length);
  return low < 0 ? SQLSMALLINT{-1} : low;
}
template <int N, class Args>
short_copy resolve(returned16<N>, const record_call& call, const Args& args) {
  const SQLINTEGER* length = std::get<N - 1>(args);
  if (length == nullptr) return {0, false};
  if (call.leave != 1) return {0, true};
  SQLINTEGER v = *length;
  if (v > SHRT_MAX) v = SHRT_MAX;
  if (v < SHRT_MIN) v = -1;
  return {static_cast<SQLSMALLINT>(v), true};
}

// One line: a printer and its sources.
template <class Printer, class... Sources>
struct line {
  Printer printer;
  std::tuple<Sources...> sources;

  template <class Args>
  void operator()(const record_call& call, const Args& args) const {
    std::apply([&](const Sources&... s) { printer(resolve(s, call, args)...); }, sources);
  }
};

template <class Printer, class... Sources>
constexpr line<Printer, Sources...> print(Printer printer, Sources... sources) {
  return {printer, {sources...}};
}

// Several lines that always go together.
template <class... Lines>
struct line_group {
  std::tuple<Lines...> lines;

  template <class Args>
  void operator()(const record_call& call, const Args& args) const {
    std::apply([&](const Lines&... l) { (l(call, args), ...); }, lines);
  }
};

template <class... Lines>
constexpr line_group<Lines...> group(Lines... lines) {
  return {{lines...}};
}

// The text printers of both kinds.
struct text_printer {
  void operator()(const SQLCHAR* t, SQLSMALLINT n, const SQLSMALLINT* r, int o) const { _trace_string(t, n, r, o); }
  void operator()(const SQLWCHAR* t, SQLSMALLINT n, const SQLSMALLINT* r, int o) const { _trace_string_w(t, n, r, o); }
};
inline constexpr text_printer text;

struct connstr_printer {
  void operator()(const SQLCHAR* t, SQLSMALLINT n, const SQLSMALLINT* r, int o) const { _trace_connstr(t, n, r, o); }
  void operator()(const SQLWCHAR* t, SQLSMALLINT n, const SQLSMALLINT* r, int o) const {
    _trace_connstr_w(t, n, r, o);
  }
};
inline constexpr connstr_printer connstr;

// A password argument: never read; a fixed text of four asterisks, of the
// argument's kind, stands in for it.
struct password_printer {
  void operator()(const SQLCHAR*, int o) const {
    static const SQLCHAR stars[] = "****";
    _trace_string(stars, SQL_NTS, nullptr, o);
  }
  void operator()(const SQLWCHAR*, int o) const {
    static const SQLWCHAR stars[] = L"****";
    _trace_string_w(stars, SQL_NTS, nullptr, o);
  }
};
inline constexpr password_printer password;

// An input text and the line of its length.
template <int T, int N>
constexpr auto input_text(arg<T> t, arg<N> n) {
  return group(print(text, t, n, no_length, entry), print(_trace_stringlen, small_label, n));
}

// A record: its lines after the head.
template <class... Lines>
struct record_layout {
  std::tuple<Lines...> lines;
};

template <class... Lines>
constexpr record_layout<Lines...> record(Lines... lines) {
  return {{lines...}};
}

template <class Layout, class... Args>
void write_record(int function, const Layout& layout, record_call call, const Args&... args) {
  const auto arguments = std::forward_as_tuple(args...);
  record_begin();
  _trace_print_function(function, call.leave, call.retcode);
  std::apply([&](const auto&... l) { (l(call, arguments), ...); }, layout.lines);
  record_end();
}

}  // namespace velto::trace::lines
