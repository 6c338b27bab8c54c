// Expansion of a trace file name template.
#pragma once

#include <cstdint>
#include <string>

namespace velto::trace {

// Formats the current local time with a strftime pattern into buffer (cut to
// its size); re-reads the time-zone setting first so a changed TZ shows.
char* trace_strftime_now(char* buffer, std::size_t size, const char* pattern);

// Replaces the escapes $$, $H, $U, $P, $T and $S (either case) of the template;
// $ before any other character drops both, a final $ is dropped. Every $S
// advances the process-wide sequence. Throws std::bad_alloc.
std::string expand_file_name(const char* name_template);

}  // namespace velto::trace
