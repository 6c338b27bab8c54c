#include "record_head.h"

#include <pthread.h>

#include "dm/functions.h"
#include "print_lines.h"
#include "printers.h"
#include "trace_file.h"

namespace velto::trace {

elapsed_time elapsed_between(const timeval& start, const timeval& now) {
  elapsed_time e{now.tv_sec - start.tv_sec, now.tv_usec - start.tv_usec};
  if (e.microseconds < 0) {
    e.seconds -= 1;
    e.microseconds += 1000000;
  }
  return e;
}

const char* retcode_name(int retcode) {
  static constexpr named_value names[] = {
      {SQL_INVALID_HANDLE, "SQL_INVALID_HANDLE"}, {SQL_ERROR, "SQL_ERROR"},
      {SQL_SUCCESS, "SQL_SUCCESS"},               {SQL_SUCCESS_WITH_INFO, "SQL_SUCCESS_WITH_INFO"},
      {SQL_STILL_EXECUTING, "SQL_STILL_EXECUTING"}, {SQL_NEED_DATA, "SQL_NEED_DATA"},
      {SQL_NO_DATA, "SQL_NO_DATA_FOUND"},
  };
  return name_of(names, retcode, "invalid retcode");
}

}  // namespace velto::trace

namespace {

// The C library keeps a stream's position from the first seek on; until then
// each position query of the size test is a system call. One seek on each
// stream the trace starts (known by the stream and its start time) spares
// the queries of every later record.
void seek_once_on_new_stream() {
  static FILE* stream = nullptr;
  static timeval started{};
  if (trace_fp == stream && starttime.tv_sec == started.tv_sec && starttime.tv_usec == started.tv_usec) return;
  fseek(trace_fp, 0, SEEK_CUR);
  stream = trace_fp;
  started = starttime;
}

}  // namespace

extern "C" void _trace_print_function(int func, int leave, int retcode) {
  if (trace_fp != nullptr) {
    seek_once_on_new_stream();
    // A rollover ends the head: the new file goes on with the record's arguments.
    if (trace_rollover_if_full()) return;
  }
  timeval now{};
  gettimeofday(&now, nullptr);
  velto::trace::elapsed_time e = velto::trace::elapsed_between(starttime, now);
  velto::trace::line_text time;
  time.text("\n[").number(e.seconds, 6).text(".").number(e.microseconds, 6).text("]\n").emit();
  const char* application = trace_appname != nullptr ? trace_appname : "Application";
  // Only the low 32 bits of the thread's identifier are shown.
  unsigned long thread = static_cast<unsigned long>(pthread_self()) & 0xFFFFFFFFUL;
  const char* function = func > 0 && func < dmf_end ? odbcapi_symtab[func] : odbcapi_symtab[0];
  velto::trace::line_text call;
  call.padded(application, 15).text(" ").hex(thread, 8);
  if (leave == 1) {
    call.text(" EXIT  ").text(function).text(" with return code ").number(retcode).text(" (");
    call.text(velto::trace::retcode_name(retcode)).text(")\n");
  } else {
    call.text(" ENTER ").text(function).text("\n");
  }
  call.emit();
}
