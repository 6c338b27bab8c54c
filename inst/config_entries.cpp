// The entry array of an image: growth, appending and releasing owned strings.
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "config_internal.h"

namespace velto_cfg {

namespace {

// The image changes only after realloc succeeds, so on -1 the old array, count and capacity still
// hold.
int resize(config_image* image, uint64_t capacity) {
  assert(capacity >= image->entry_count);
  // The capacity is stored in 32 bits, and the byte count passed to realloc must not wrap.
  if (capacity > UINT32_MAX || capacity > SIZE_MAX / sizeof(config_entry)) return -1;
  void* grown = realloc(image->entries, static_cast<size_t>(capacity) * sizeof(config_entry));
  if (!grown) return -1;
  image->entries = static_cast<config_entry*>(grown);
  image->entry_capacity = static_cast<uint32_t>(capacity);
  return 0;
}

}  // namespace

int64_t __veltodm_cfg_poolalloc(config_image* image, uint32_t n) {
  uint64_t need = uint64_t{image->entry_count} + n;
  if (need > image->entry_capacity) {
    uint64_t cap = image->entry_capacity;
    // Growing by half keeps repeated single appends cheap: with n = 1, capacity 0 becomes 103,
    // then 1 + 103 + 51 = 155.
    uint64_t grown = cap == 0 ? uint64_t{n} + 102 : uint64_t{n} + cap + cap / 2;
    if (resize(image, grown) != 0) return -1;
  }
  uint32_t first = image->entry_count;
  // realloc leaves the added bytes unset; zeroed entries own nothing, so freeing the image before
  // they are filled stays harmless.
  memset(&image->entries[first], 0, size_t{n} * sizeof(config_entry));
  image->entry_count += n;
  return first;
}

int reserve_entries(config_image* image, uint32_t n) {
  uint64_t need = uint64_t{image->entry_count} + n;
  if (need <= image->entry_capacity) return 0;
  return resize(image, need);
}

// Strings without a bit are borrowed and left alone. The pointers are not reset, but with the bits
// cleared a second call frees nothing.
void free_owned(config_entry* e) {
  if (e->owned & OWNS_SECTION) free(e->section);
  if (e->owned & OWNS_KEY) free(e->key);
  if (e->owned & OWNS_VALUE) free(e->value);
  if (e->owned & OWNS_COMMENT) free(e->comment);
  e->owned = 0;
}

}  // namespace velto_cfg

// With copy 0 the entry borrows the caller's strings, which must outlive it.
extern "C" int _veltodm_cfg_storeentry(config_image* image, char* section, char* key, char* value,
                                       char* comment, int copy) {
  if (!image) return -1;
  config_entry e{section, key, value, comment, 0};
  if (copy) {
    // All or nothing: an entry with a string silently missing would change its
    // kind (a key without its key reads as a continuation line).
    struct {
      char*& field;
      uint16_t bit;
    } parts[] = {{e.section, OWNS_SECTION}, {e.key, OWNS_KEY}, {e.value, OWNS_VALUE},
                 {e.comment, OWNS_COMMENT}};
    for (auto& part : parts) {
      if (!part.field) continue;
      part.field = strdup(part.field);
      if (!part.field) {
        velto_cfg::free_owned(&e);
        return -1;
      }
      // Set only once the copy exists, so a later failure frees the copies made so far and never
      // the caller's strings.
      e.owned |= part.bit;
    }
  }
  int64_t at = velto_cfg::__veltodm_cfg_poolalloc(image, 1);
  if (at < 0) {
    velto_cfg::free_owned(&e);
    return -1;
  }
  image->entries[at] = e;
  return 0;
}
