// The first lines of every trace record.
#pragma once

#include <sys/time.h>

namespace velto::trace {

// Seconds and microseconds from start to now, a second borrowed when the
// microseconds of now are fewer than those of start.
struct elapsed_time {
  long seconds;
  long microseconds;
};
elapsed_time elapsed_between(const timeval& start, const timeval& now);

// The name of a return code as the exit line shows it.
const char* retcode_name(int retcode);

}  // namespace velto::trace
