// Opening the trace file by a name that another local user cannot bend.
#pragma once

namespace velto::trace {

// Opens path for writing with the flags given (O_CREAT with mode 0644), walking
// it one component at a time. Below a directory that anyone may write and that
// is sticky, as /tmp is, another user may have planted any name: there no
// component is followed through a symbolic link, and no name is taken from a
// directory that belongs to anyone but the user or root. Elsewhere links are
// followed, so that names such as /dev/stderr keep working. The descriptor, or
// -1 with errno set.
int open_trace_file(const char* path, int flags);

}  // namespace velto::trace
