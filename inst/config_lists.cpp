// The section and key lists: names one after another, each with its terminator,
// the list ended by one more terminator when there is room. A list never writes
// past the buffer; a name that does not fit is cut so that the buffer's last byte
// is its terminator.
#include <cstring>

#include "config.h"

namespace {

class list_writer {
 public:
  list_writer(char* buffer, int size) : buffer_(buffer), size_(size > 0 && buffer ? size_t(size) : 0) {
    if (size_ >= 1) buffer_[0] = '\0';
  }
  bool full() const { return used_ >= size_; }
  void add(const char* name) {
    size_t room = size_ - used_;
    size_t n = strlen(name);
    if (n + 1 > room) n = room - 1;
    memcpy(buffer_ + used_, name, n);
    buffer_[used_ + n] = '\0';
    used_ += n + 1;
  }
  int finish() {
    if (used_ < size_) buffer_[used_] = '\0';
    return static_cast<int>(used_);
  }

 private:
  char* buffer_;
  size_t size_;
  size_t used_ = 0;
};

}  // namespace

extern "C" int _veltodm_list_sections(config_image* image, char* buffer, int size) {
  list_writer out(buffer, size);
  if (_veltodm_cfg_rewind(image) != 0) return 0;
  while (!out.full() && _veltodm_cfg_next_section(image) == 0) out.add(image->cur_section);
  return out.finish();
}

extern "C" int _veltodm_list_entries(config_image* image, const char* section, char* buffer, int size) {
  list_writer out(buffer, size);
  if (_veltodm_cfg_find(image, section, nullptr) != 0) return 0;
  while (!out.full() && _veltodm_cfg_nextentry(image) == 0) {
    uint16_t kind = image->state & ENTRY_KIND_MASK;
    if (kind == ENTRY_KIND_SECTION) break;
    if (kind == ENTRY_KIND_KEY) out.add(image->cur_key);
  }
  return out.finish();
}
