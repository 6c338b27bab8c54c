#include "profile_keys.h"

#include <odbcinst.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "config_internal.h"
#include "config_location.h"
#include "config_mode.h"
#include "installer_error.h"
#include "profile_core.h"
#include "strlcpy.h"

namespace {

// Keys read in one turn; a longer request is read in turns, each of which is
// the same sequence of single reads on its own.
constexpr int kTurn = 8;

// The errors one scope's read of a key pushes, in the order it pushes them.
constexpr unsigned char kNoFile = 0x1;  // ODBC_ERROR_INVALID_PATH
constexpr unsigned char kFull = 0x2;    // ODBC_ERROR_INVALID_BUFF_LEN
// The same bits for the system scope's read, which follows only when the
// user's scope gave the key nothing.
constexpr int kSystemShift = 2;
constexpr unsigned char kSystemRead = 0x10;

void push_scope_errors(unsigned char bits) {
  if (bits & kNoFile) _veltodm_inst_push_error(ODBC_ERROR_INVALID_PATH);
  if (bits & kFull) _veltodm_inst_push_error(ODBC_ERROR_INVALID_BUFF_LEN);
}

// One scope's data-source file, loaded once. Every section search cuts the
// lines it reads in place, so each search after the first starts from a copy
// of the text as loaded.
class scope_text {
 public:
  explicit scope_text(const char* file) {
    char located[PROFILE_PATH_SIZE];
    const char* path = _veltodm_cfg_locate(file, 0, located, sizeof located);
    loaded_ = path != nullptr && velto_cfg::load_text(path, &file_);
    if (path != nullptr) _veltodm_strlcpy(path_, path, sizeof path_);
  }
  ~scope_text() {
    if (loaded_) std::free(file_.text);
    std::free(pristine_);
  }
  scope_text(const scope_text&) = delete;
  scope_text& operator=(const scope_text&) = delete;

  bool loaded() const { return loaded_; }

  // The text to search for one section. keep: another section's search
  // follows, so the text as loaded must outlive this one.
  char* text_for_search(bool keep) {
    const size_t size = static_cast<size_t>(file_.size);
    if (searched_) {
      if (pristine_ != nullptr) {
        std::memcpy(file_.text, pristine_, size);
      } else {
        // No room for the copy: the file is read again, as a single read would.
        std::free(file_.text);
        loaded_ = velto_cfg::load_text(path_, &file_);
        if (!loaded_) return nullptr;
      }
    } else if (keep) {
      pristine_ = static_cast<char*>(std::malloc(size + 1));
      if (pristine_ != nullptr) std::memcpy(pristine_, file_.text, size + 1);
    }
    searched_ = true;
    return file_.text;
  }

 private:
  velto_cfg::loaded_text file_{};
  bool loaded_ = false;
  bool searched_ = false;
  char* pristine_ = nullptr;
  char path_[PROFILE_PATH_SIZE] = "";
};

bool same_section(const profile_key& a, const profile_key& b) { return strcasecmp(a.section, b.section) == 0; }

// Reads the wanted keys from the current scope's file into their buffers and
// returns, per key, the errors that read pushes. Keys of one section are
// looked up in one reading of it.
void read_scope(const char* name, profile_key* keys, int count, const bool* wanted, unsigned char* pushed) {
  scope_text file(name);
  bool done[kTurn] = {};
  for (int i = 0; i < count; ++i) {
    if (!wanted[i] || done[i]) continue;
    const char* group_keys[kTurn];
    const char* values[kTurn] = {};
    int members[kTurn], n = 0;
    bool other_section_left = false;
    for (int j = i; j < count; ++j) {
      if (!wanted[j] || done[j]) continue;
      if (!same_section(keys[i], keys[j])) {
        other_section_left = true;
        continue;
      }
      done[j] = true;
      group_keys[n] = keys[j].key;
      members[n++] = j;
    }
    char* text = file.loaded() ? file.text_for_search(other_section_left) : nullptr;
    if (text != nullptr) velto_cfg::find_values(text, keys[i].section, group_keys, values, static_cast<size_t>(n));
    for (int m = 0; m < n; ++m) {
      profile_key& k = keys[members[m]];
      _veltodm_strlcpy(k.buffer, values[m] != nullptr ? values[m] : "", static_cast<size_t>(k.size));
      unsigned char bits = text == nullptr ? kNoFile : 0;
      if (std::strlen(k.buffer) >= static_cast<size_t>(k.size) - 1) bits |= kFull;
      pushed[members[m]] = bits;
    }
  }
}

void read_turn(const char* file, profile_key* keys, int count) {
  bool wanted[kTurn];
  unsigned char user[kTurn] = {}, system[kTurn] = {};
  for (int i = 0; i < count; ++i) wanted[i] = true;
  // Each key's read stands for a mode set and a read: the mode goes to rest.
  _veltodm_inst_take_mode();
  wSystemDSN = 0;
  read_scope(file, keys, count, wanted, user);
  // The system's file answers only what the user's scope left empty.
  bool any = false;
  for (int i = 0; i < count; ++i) any |= wanted[i] = keys[i].buffer[0] == '\0';
  if (any) {
    wSystemDSN = 1;
    read_scope(file, keys, count, wanted, system);
  }
  for (int i = 0; i < count; ++i) {
    keys[i].pushed = static_cast<unsigned char>(user[i] | (wanted[i] ? kSystemRead | system[i] << kSystemShift : 0));
    _veltodm_profile_key_errors(&keys[i]);
  }
  wSystemDSN = 0;
}

}  // namespace

extern "C" {

void _veltodm_profile_read_keys_from(const char* file, profile_key* keys, int count) {
  for (int first = 0; first < count; first += kTurn)
    read_turn(file, keys + first, count - first < kTurn ? count - first : kTurn);
}

void _veltodm_profile_read_keys(profile_key* keys, int count) { _veltodm_profile_read_keys_from("odbc.ini", keys, count); }

void _veltodm_profile_key_errors(const profile_key* key) {
  // Cleared by the mode's setting and by the read's start, then the user's
  // scope, then (cleared again) the system's.
  _veltodm_inst_clear_errors();
  push_scope_errors(key->pushed & (kNoFile | kFull));
  if (key->pushed & kSystemRead) {
    _veltodm_inst_clear_errors();
    push_scope_errors(static_cast<unsigned char>(key->pushed >> kSystemShift));
  }
}

}  // extern "C"
