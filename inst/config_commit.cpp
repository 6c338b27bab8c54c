// Writing an image back to its file in the canonical layout. A regular file is
// never rewritten in place: the new text goes to a temporary file beside the
// target, which replaces the target by rename only after every write and the
// flush to disk succeeded. A failed rewrite leaves the old file whole. Anything
// else (a device, a pipe) is written in place, never replaced.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config.h"
#include "config_internal.h"
#include "dir_open.h"

namespace {

using velto_cfg::is_comment_line;
using velto_cfg::is_leading_comment;

const char* text(const char* s) { return s ? s : ""; }

int key_width(const config_image* image, uint32_t header) {
  size_t width = 0;
  uint32_t end = velto_cfg::next_header(image, header);
  for (uint32_t i = header + 1; i < end; ++i) {
    const config_entry& e = image->entries[i];
    if (e.key) width = std::max(width, strlen(e.key));
  }
  return width > INT_MAX ? INT_MAX : static_cast<int>(width);
}

bool put(FILE* out, const char* s) { return fputs(s, out) >= 0; }

bool put_comment(FILE* out, const char* comment) {
  return !comment || fprintf(out, "\t;%s", comment) >= 0;
}

// Writes one output line per entry, each ended by a line feed.
bool __veltodm_cfg_outputformatted(const config_image* image, FILE* out) {
  bool section_seen = false;
  int width = 0;
  uint32_t comments_end = 0;  // first entry after the run of comment lines being written
  for (uint32_t i = 0; i < image->entry_count; ++i) {
    const config_entry& e = image->entries[i];
    bool ok;
    if (e.section) {
      ok = (!section_seen || put(out, "\n")) && fprintf(out, "[%s]", e.section) >= 0 &&
           put_comment(out, e.comment);
      width = key_width(image, i);
      section_seen = true;
    } else if (e.key || e.value) {
      if (!e.key) ok = fprintf(out, "  %s", text(e.value)) >= 0;
      else if (width == 0) ok = fprintf(out, "%s = %s", e.key, text(e.value)) >= 0;
      else ok = fprintf(out, "%-*.*s = %s", width, width, e.key, text(e.value)) >= 0;
      ok = ok && put_comment(out, e.comment);
    } else {
      if (comments_end <= i) {
        comments_end = i;
        while (comments_end < image->entry_count && is_comment_line(image->entries[comments_end]))
          ++comments_end;
      }
      // A leading comment block that ends at a header is separated from what is
      // above it, and the header then gets no empty line of its own.
      bool before_header = comments_end < image->entry_count && image->entries[comments_end].section;
      ok = true;
      if (section_seen && is_leading_comment(e) && before_header) {
        ok = put(out, "\n");
        section_seen = false;
      }
      ok = ok && fprintf(out, ";%s", text(e.comment)) >= 0;
    }
    if (!ok || !put(out, "\n")) return false;
  }
  return true;
}

// The file a commit replaces: the path with every symbolic link followed, so the
// link stays a link and its target gets the new text.
bool resolve_target(const char* path, std::string* target) {
  *target = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (lstat(target->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char link[PATH_MAX];
    ssize_t n = readlink(target->c_str(), link, sizeof link - 1);
    if (n < 0) return false;
    link[n] = '\0';
    if (link[0] == '/') {
      *target = link;
    } else {
      size_t slash = target->rfind('/');
      *target = (slash == std::string::npos ? std::string() : target->substr(0, slash + 1)) + link;
    }
  }
  return false;  // a loop of links
}

// The directory of target and its last component.
bool split_target(const std::string& target, std::string* dir, std::string* name) {
  size_t slash = target.rfind('/');
  *dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  *name = slash == std::string::npos ? target : target.substr(slash + 1);
  return !name->empty();
}

// Creates a new file in the directory that no one else has opened. Its name
// is short and relative to the directory, so it fits wherever the target's
// own name fits, however long that is.
int create_temporary(int dir, std::string* name) {
  static std::atomic<unsigned> sequence{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = ".velto-" + std::to_string(getpid()) + "-" + std::to_string(sequence++) + ".tmp";
    int fd = openat(dir, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void sync_directory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // the rename is already done; this only makes it durable sooner
  close(fd);
}

// Writes the image to the stream and closes it; true when every write, the
// flush and (with durable) the sync to disk succeeded.
bool write_stream(const config_image* image, int fd, bool durable) {
  FILE* out = fdopen(fd, "w");
  if (!out) {
    close(fd);
    return false;
  }
  bool ok = __veltodm_cfg_outputformatted(image, out) && fflush(out) == 0 && !ferror(out) &&
            (!durable || fsync(fd) == 0);
  return fclose(out) == 0 && ok;
}

bool replace_file(const config_image* image, const std::string& target) {
  std::string dir_path, name;
  if (!split_target(target, &dir_path, &name)) return false;
  int dir = open(dir_path.c_str(), dir_open_flags);
  if (dir < 0) return false;
  struct stat old;
  bool existed = fstatat(dir, name.c_str(), &old, 0) == 0;
  std::string temporary;
  int fd = create_temporary(dir, &temporary);
  bool ok = fd >= 0;
  if (ok && existed) {
    ok = fchmod(fd, old.st_mode & 07777) == 0;
    // Only root can hand the file back to its owner; anyone else writes their own files.
    if (ok && geteuid() == 0) ok = fchown(fd, old.st_uid, old.st_gid) == 0;
    if (!ok) close(fd);
  }
  ok = ok && write_stream(image, fd, true);
  ok = ok && renameat(dir, temporary.c_str(), dir, name.c_str()) == 0;
  if (!ok && fd >= 0) unlinkat(dir, temporary.c_str(), 0);
  close(dir);
  if (ok) sync_directory(dir_path);
  return ok;
}

// A target that is not a regular file, such as the device /dev/null or a pipe,
// is written in place: a rename would put a regular file where it was. A pipe
// without a reader fails rather than wait for one.
bool write_in_place(const config_image* image, const std::string& target) {
  int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  int flags = fcntl(fd, F_GETFL);
  // A regular file put in its place meanwhile would be written over without
  // being emptied.
  if (fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return false;
  }
  return write_stream(image, fd, false);
}

bool rewrite(const config_image* image, const std::string& target) {
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return write_in_place(image, target);
  return replace_file(image, target);
}

}  // namespace

extern "C" int _veltodm_cfg_commit(config_image* image) {
  if (!_veltodm_cfg_valid(image) || !image->path) return -1;
  if (!image->dirty) return 0;
  try {
    std::string target;
    if (!resolve_target(image->path, &target) || !rewrite(image, target)) return -1;
  } catch (...) {  // no memory for a path
    return -1;
  }
  image->dirty = 0;
  return 0;
}
