#include "emit.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "print_lines.h"
#include "trace_file.h"

namespace {

// The lines of the record being written. Records are written one at a time,
// under the global mutex, so one buffer serves the process; a record larger
// than the buffer goes out in several writes.
constexpr size_t pending_size = 1 << 16;
char pending[pending_size];
size_t pending_used = 0;
bool in_record = false;

void flush_pending() {
  if (pending_used == 0) return;
  if (trace_fp != nullptr) fwrite(pending, 1, pending_used, trace_fp);
  pending_used = 0;
}

// False (and tracing switched off) when there is no stream to write to. The
// entry points read the switch without the global mutex.
bool stream_open() {
  if (trace_fp != nullptr) return true;
  __atomic_store_n(&ODBCSharedTraceFlag, 0, __ATOMIC_RELEASE);
  pending_used = 0;
  return false;
}

void put(const char* bytes, size_t count) {
  if (!in_record) {
    fwrite(bytes, 1, count, trace_fp);
    return;
  }
  if (count > pending_size - pending_used) {
    flush_pending();
    if (count > pending_size) {
      fwrite(bytes, 1, count, trace_fp);
      return;
    }
  }
  memcpy(pending + pending_used, bytes, count);
  pending_used += count;
}

void vput(const char* format, va_list args) {
  if (!in_record) {
    vfprintf(trace_fp, format, args);
    return;
  }
  va_list again;
  va_copy(again, args);
  int needed = vsnprintf(pending + pending_used, pending_size - pending_used, format, args);
  if (needed >= 0 && static_cast<size_t>(needed) < pending_size - pending_used) {
    pending_used += static_cast<size_t>(needed);
  } else if (needed >= 0) {
    // Did not fit: what vsnprintf wrote past pending_used is dropped.
    flush_pending();
    if (static_cast<size_t>(needed) < pending_size) {
      pending_used = static_cast<size_t>(vsnprintf(pending, pending_size, format, again));
    } else {
      vfprintf(trace_fp, format, again);
    }
  }
  va_end(again);
}

constexpr int box_columns = 40;
constexpr char box_open[] = "\t\t\t\t  | ";
constexpr char box_close[] = " |\n";

// Bytes of the UTF-8 character a lead byte starts, 0 for a byte that starts none.
int utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  if ((lead & 0xFC) == 0xF8) return 5;
  if ((lead & 0xFE) == 0xFC) return 6;
  return 0;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

namespace velto::trace {

void record_begin() {
  pending_used = 0;
  in_record = true;
}

void record_end() {
  in_record = false;
  if (stream_open()) flush_pending();
}

void emit_bytes(const char* bytes, size_t count) {
  if (stream_open()) put(bytes, count);
}

}  // namespace velto::trace

extern "C" void trace_emit(const char* format, ...) {
  if (!stream_open()) return;
  va_list args;
  va_start(args, format);
  vput(format, args);
  va_end(args);
}

extern "C" void trace_emitc(char c) {
  if (!stream_open()) return;
  put(&c, 1);
}

extern "C" void trace_emit_string(const SQLCHAR* text, SQLLEN length, int utf8) {
  if (text == nullptr) return;
  const char* bytes = reinterpret_cast<const char*>(text);
  if (length == SQL_NTS) length = static_cast<SQLLEN>(strlen(bytes));
  if (length <= 0) return;
  if (!stream_open()) return;
  const bool truncated = length > velto::trace::box_text_limit;
  const size_t limit = static_cast<size_t>(truncated ? velto::trace::box_text_limit : length);

  // One line: the opening, 40 columns of up to six bytes each, the closing.
  char line[sizeof box_open - 1 + box_columns * 6 + sizeof box_close];
  size_t at = 0;
  while (at < limit && bytes[at] != '\0') {
    size_t used = sizeof box_open - 1;
    memcpy(line, box_open, used);
    int column = 0;
    for (; column < box_columns && at < limit && bytes[at] != '\0'; ++column) {
      unsigned char lead = static_cast<unsigned char>(bytes[at]);
      if (!utf8 || lead < 0x80) {
        line[used++] = bytes[at++];
        continue;
      }
      // A character is taken whole only when all its continuation bytes are
      // there, within the limit. Anything else (a stray byte, a character cut
      // short by the limit or a NUL) is one "#" with the continuation bytes
      // that follow it.
      size_t length_of_char = static_cast<size_t>(utf8_sequence_length(lead));
      bool whole = length_of_char > 1 && length_of_char <= limit - at;
      for (size_t k = 1; whole && k < length_of_char; ++k)
        whole = is_continuation(static_cast<unsigned char>(bytes[at + k]));
      if (whole) {
        memcpy(line + used, bytes + at, length_of_char);
        used += length_of_char;
        at += length_of_char;
      } else {
        line[used++] = '#';
        ++at;
        while (at < limit && is_continuation(static_cast<unsigned char>(bytes[at]))) ++at;
      }
    }
    memset(line + used, ' ', static_cast<size_t>(box_columns - column));
    used += static_cast<size_t>(box_columns - column);
    memcpy(line + used, box_close, sizeof box_close - 1);
    used += sizeof box_close - 1;
    put(line, used);
  }
  if (truncated) velto::trace::box_line("(truncated)");
}

extern "C" void trace_emit_binary(const void* data, SQLLEN length) {
  if (data == nullptr || length < 1) return;
  static constexpr char hex[] = "0123456789ABCDEF";
  const auto* bytes = static_cast<const unsigned char*>(data);
  const bool truncated = length > velto::trace::box_binary_limit;
  const size_t limit = static_cast<size_t>(truncated ? velto::trace::box_binary_limit : length);
  for (size_t group = 0; group < limit; group += 10) {
    char line[box_columns];
    memset(line, ' ', sizeof line);
    for (size_t i = 0; i < 10 && group + i < limit; ++i) {
      unsigned char b = bytes[group + i];
      line[3 * i] = hex[b >> 4];
      line[3 * i + 1] = hex[b & 0x0F];
      line[30 + i] = isprint(b) ? static_cast<char>(b) : '.';
    }
    trace_emit_string(reinterpret_cast<const SQLCHAR*>(line), box_columns, 0);
  }
  if (truncated) velto::trace::box_line("(truncated)");
}
