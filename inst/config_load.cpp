// Making, loading, reloading and freeing images. A file is read in one piece into
// one buffer, then parsed in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "config_internal.h"
#include "config_scan.h"

namespace {

int64_t mtime_of(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Reads exactly size bytes; a short file or a read error is a failure.
bool read_exactly(int fd, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

namespace velto_cfg {

bool load_text(const char* path, loaded_text* out) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Size and time of the file actually opened, not of whatever the path named a moment ago.
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 0 || static_cast<uint64_t>(st.st_size) >= SIZE_MAX) {
    close(fd);
    return false;
  }
  size_t size = static_cast<size_t>(st.st_size);
  if (size > SIZE_MAX - 1 - kScanPadding) {
    close(fd);
    return false;
  }
  auto* text = static_cast<char*>(malloc(size + 1 + kScanPadding));
  bool ok = text && read_exactly(fd, text, size);
  close(fd);
  if (!ok) {
    free(text);
    return false;
  }
  // The terminator, then the padding the parser's block scans read into.
  memset(text + size, 0, 1 + kScanPadding);
  *out = {text, static_cast<int64_t>(size), mtime_of(st)};
  return true;
}

}  // namespace velto_cfg

extern "C" int _veltodm_cfg_valid(const config_image* image) {
  return image && (image->state & IMAGE_PARSED) ? 1 : 0;
}

extern "C" int _veltodm_cfg_freeimage(config_image* image) {
  if (!image) return 0;
  for (uint32_t i = 0; i < image->entry_count; ++i)
    if (image->entries[i].owned) velto_cfg::free_owned(&image->entries[i]);
  free(image->entries);
  free(image->text);
  char* path = image->path;
  *image = config_image{};
  image->path = path;
  return 0;
}

extern "C" int _veltodm_cfg_done(config_image* image) {
  if (!image) return 0;
  _veltodm_cfg_freeimage(image);
  free(image->path);
  free(image);
  return 0;
}

extern "C" int _veltodm_cfg_refresh(config_image* image) {
  if (!image || !image->path) return -1;
  // An image holding no text loads whatever the path names now: there is
  // nothing to compare, and opening the file fails wherever stat would.
  if (image->text) {
    struct stat st;
    if (stat(image->path, &st) != 0) return -1;
    if (image->dirty) _veltodm_cfg_freeimage(image);
    else if (st.st_size == image->text_size && mtime_of(st) == image->text_mtime) return 0;
  }
  velto_cfg::loaded_text file;
  if (!velto_cfg::load_text(image->path, &file)) return -1;
  _veltodm_cfg_freeimage(image);
  image->text = file.text;
  image->text_size = file.size;
  image->text_mtime = file.mtime;
  if (velto_cfg::__veltodm_cfg_parse(image, static_cast<size_t>(file.size)) != 0) {
    _veltodm_cfg_freeimage(image);
    return -1;
  }
  return 1;
}

extern "C" int _veltodm_cfg_init(config_image** out, const char* path, int create) {
  if (!out) return -1;
  *out = nullptr;
  if (!path) return -1;
  auto* image = static_cast<config_image*>(calloc(1, sizeof(config_image)));
  if (!image) return -1;
  image->path = strdup(path);
  if (!image->path) {
    free(image);
    return -1;
  }
  if (create) {
    // Created only when absent, and never truncated: an existing file stays as it is.
    struct stat st;
    if (stat(path, &st) != 0 && errno == ENOENT) {
      int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
    }
  }
  if (_veltodm_cfg_refresh(image) < 0) {
    _veltodm_cfg_done(image);
    return -1;
  }
  *out = image;
  return 0;
}
