// Opening a directory only to name files relative to it (openat, renameat):
// where the system has such a mode, no read permission on the directory is
// needed, as with a path walked by name.
#pragma once

#include <fcntl.h>

#if defined(O_PATH)
inline constexpr int dir_open_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
inline constexpr int dir_open_flags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
inline constexpr int dir_open_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
