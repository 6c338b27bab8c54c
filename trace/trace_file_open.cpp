#include "trace_file_open.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "inst/dir_open.h"

namespace velto::trace {
namespace {

bool shared_sticky(const struct stat& st) {
  return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
}

// Where the walk starts and the components it takes. A relative path is taken
// from the working directory, whose own way from "/" matters as much as the
// rest; only when that cannot be known does the walk start at ".".
struct walk {
  bool from_root = true;
  std::vector<std::string> parts;
};

walk plan(const char* path) {
  walk w;
  std::string full;
  if (path[0] != '/') {
    char* cwd = getcwd(nullptr, 0);
    w.from_root = cwd != nullptr;
    if (cwd != nullptr) full = std::string(cwd) + '/';
    free(cwd);
  }
  full += path;
  // A name ending in "/" names a directory, never a file to write.
  if (full.empty() || full.back() == '/') return w;
  for (size_t at = 0; at <= full.size();) {
    size_t slash = full.find('/', at);
    if (slash == std::string::npos) slash = full.size();
    std::string part = full.substr(at, slash - at);
    if (!part.empty() && part != ".") w.parts.push_back(part);
    at = slash + 1;
  }
  return w;
}

class directory_fd {
 public:
  explicit directory_fd(int fd) : fd_(fd) {}
  directory_fd(const directory_fd&) = delete;
  directory_fd& operator=(const directory_fd&) = delete;
  ~directory_fd() { reset(-1); }
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

int refuse(int error) {
  errno = error;
  return -1;
}

}  // namespace

int open_trace_file(const char* path, int flags) {
  walk w = plan(path);
  if (w.parts.empty()) return refuse(ENOENT);
  directory_fd dir(open(w.from_root ? "/" : ".", dir_open_flags));
  struct stat st;
  if (dir.get() < 0 || fstat(dir.get(), &st) != 0) return -1;
  bool below_shared = shared_sticky(st);
  const uid_t user = geteuid();
  for (size_t i = 0; i + 1 < w.parts.size(); ++i) {
    dir.reset(openat(dir.get(), w.parts[i].c_str(), dir_open_flags | (below_shared ? O_NOFOLLOW : 0)));
    if (dir.get() < 0 || fstat(dir.get(), &st) != 0) return -1;
    // A link opened as itself is no directory to walk on.
    if (below_shared && (!S_ISDIR(st.st_mode) || (st.st_uid != user && st.st_uid != 0))) return refuse(EACCES);
    below_shared = below_shared || shared_sticky(st);
  }
  return openat(dir.get(), w.parts.back().c_str(), flags | (below_shared ? O_NOFOLLOW : 0), 0644);
}

}  // namespace velto::trace
