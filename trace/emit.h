// The four write operations every line of a trace record goes through.
//
// Each finds the trace stream of trace_file.h; with no stream open it writes
// nothing and switches tracing off, so the following calls write no records.
// They run with veltodm_global_lock held (or on the only thread, in tests).
#pragma once

#include <sql.h>

#include <cstddef>

extern "C" {

// printf onto the trace stream.
void trace_emit(const char* format, ...) __attribute__((format(printf, 1, 2)));

void trace_emitc(char c);

// Text as a box of lines of exactly 40 columns. length is a byte count or
// SQL_NTS; a null text or a length of 0 or less writes nothing. The walk stops
// at a NUL byte and after 40,000 bytes (a "(truncated)" line then follows a
// longer text). With utf8 set, a well-formed multibyte character fills one
// column; a byte that starts no well-formed character shows as "#".
void trace_emit_string(const SQLCHAR* text, SQLLEN length, int utf8);

// A boxed hexadecimal dump of at most 10,000 bytes, ten to a line, each line
// with the bytes in hexadecimal and then as characters.
void trace_emit_binary(const void* data, SQLLEN length);

}  // extern "C"

namespace velto::trace {

inline constexpr SQLLEN box_text_limit = 40000;
inline constexpr SQLLEN box_binary_limit = 10000;

// A record's lines are collected and handed to the stream in one write when
// the record ends, so that a traced call costs one or two system calls rather
// than one per line. Lines written outside a record go to the stream at once.
void record_begin();
void record_end();

// Bytes that make whole lines, as trace_emit would write them.
void emit_bytes(const char* bytes, size_t count);

}  // namespace velto::trace
