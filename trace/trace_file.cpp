#include "trace_file.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <strings.h>
#include <unistd.h>

#include "dm/version.h"
#include "trace_file_name.h"
#include "trace_file_open.h"

int ODBCSharedTraceFlag = 0;
FILE* trace_fp = nullptr;
struct timeval starttime = {};
char* trace_appname = nullptr;

namespace {

// 1 when trace_start opened trace_fp itself; standard error is never closed.
int trace_fp_close = 0;
char* trace_fname_template = nullptr;
char* trace_fname = nullptr;

constexpr const char default_trace_file[] = "/tmp/odbc.log";
constexpr std::size_t date_text_size = 200;

void release(char*& text) {
  free(text);
  text = nullptr;
}

// Root never opens an existing name; the walk keeps anyone else from bending
// the path.
int open_trace_file(const char* path) {
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  if (geteuid() == 0) flags |= O_EXCL;
  try {
    return velto::trace::open_trace_file(path, flags);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

// Opens trace_fp on trace_fname; false leaves no stream and no descriptor.
bool open_trace_stream() {
  if (strcasecmp(trace_fname, "stderr") == 0) {
    trace_fp = stderr;
    trace_fp_close = 0;
    return true;
  }
  int fd = open_trace_file(trace_fname);
  if (fd < 0) return false;
  FILE* stream = fdopen(fd, "w");
  if (stream == nullptr) {
    close(fd);
    return false;
  }
  // Line-buffered, so the file is complete up to the last line if the
  // application stops abruptly.
  setvbuf(stream, nullptr, _IOLBF, 0);
  trace_fp = stream;
  trace_fp_close = 1;
  return true;
}

void write_header() {
  char started[date_text_size];
  velto::trace::trace_strftime_now(started, sizeof started, "** Trace started on %a %b %d %H:%M:%S %Y");
  fputs("** Velto Trace file\n", trace_fp);
  fprintf(trace_fp, "%s\n", started);
  fprintf(trace_fp, "** Driver Manager: %s\n\n", velto::dm_version_text.data());
}

}  // namespace

extern "C" void trace_set_filename(const char* name_template) {
  if (name_template == nullptr && trace_fname_template == nullptr) return;
  if (name_template != nullptr) {
    char* kept = strdup(name_template);
    release(trace_fname_template);
    trace_fname_template = kept;
  }
  release(trace_fname);
  if (trace_fname_template == nullptr) return;
  try {
    std::string expanded = velto::trace::expand_file_name(trace_fname_template);
    trace_fname = strdup(expanded.c_str());
  } catch (const std::bad_alloc&) {
    // No name is set; the next trace_start takes the no-name path.
  }
}

extern "C" char* trace_get_filename(void) {
  return trace_fname == nullptr ? nullptr : strdup(trace_fname);
}

extern "C" void trace_start(void) {
  trace_stop();
  gettimeofday(&starttime, nullptr);
  if (trace_fname == nullptr) {
    // Every caller names the file first; without a name the default is only
    // remembered, so a later start opens it.
    trace_fname = strdup(default_trace_file);
    return;
  }
  if (!open_trace_stream()) return;
  write_header();
  __atomic_store_n(&ODBCSharedTraceFlag, 1, __ATOMIC_RELEASE);
}

extern "C" void trace_stop(void) {
  if (trace_fp != nullptr) {
    char finished[date_text_size];
    velto::trace::trace_strftime_now(finished, sizeof finished, "** Trace finished on %a %b %d %H:%M:%S %Y");
    fprintf(trace_fp, "\n%s\n", finished);
    if (trace_fp_close) fclose(trace_fp);
  }
  __atomic_store_n(&ODBCSharedTraceFlag, 0, __ATOMIC_RELEASE);
  trace_fp = nullptr;
  trace_fp_close = 0;
}

extern "C" void trace_set_appname(const char* name) {
  if (name == nullptr) return;
  char* copy = strdup(name);
  if (copy == nullptr) return;
  free(trace_appname);
  trace_appname = copy;
}

extern "C" int trace_rollover_if_full(void) {
  if (trace_fp == nullptr || !trace_file_past_limit(ftell(trace_fp))) return 0;
  fputs("\n*** TRACEFILE LIMIT REACHED ***\n", trace_fp);
  trace_stop();
  // Re-expanding the kept template gives the next $S or $T name; a plain name
  // truncates the same file.
  trace_set_filename(nullptr);
  trace_start();
  if (trace_fp != nullptr) fputs("\n*** TRACEFILE CONTINUED ***\n\n", trace_fp);
  return 1;
}
