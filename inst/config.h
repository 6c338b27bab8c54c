// The in-memory image of one INI file (or of a connection string): the whole
// text loaded in one piece and cut into lines in place, plus one entry for every
// line that means something. Images are private to the call that made them and
// take no lock. Entries made by the parser point into `text`; entries made by an
// edit own copies of their strings (the `owned` bits).
//
// Every function returns 0 for success and -1 for failure unless noted.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct config_entry {
  char* section;  // name of a section header line, else NULL
  char* key;      // key of a key line, else NULL
  char* value;    // value of a key or continuation line, else NULL
  char* comment;  // text after ';' or '#', else NULL
  uint16_t owned; // OWNS_* bits: which strings this entry frees
};

struct config_image {
  char* path;        // owned; NULL for a connection string
  int32_t dirty;     // the image differs from its file
  char* text;        // owned; the loaded text with a terminator after it
  int64_t text_size; // file size when loaded
  int64_t text_mtime;// file modification time when loaded
  uint32_t entry_count;
  uint32_t entry_capacity;
  config_entry* entries;
  uint32_t cursor;   // next entry iteration visits
  char* cur_section; // strings of the current entry; not owned
  char* cur_key;
  char* cur_value;
  uint16_t state;    // IMAGE_* flags and the ENTRY_KIND_* of the current entry
};

constexpr uint16_t IMAGE_PARSED = 0x8000;
constexpr uint16_t IMAGE_AT_END = 0x4000;
constexpr uint16_t ENTRY_KIND_MASK = 0x000F;
constexpr uint16_t ENTRY_KIND_SECTION = 1;
constexpr uint16_t ENTRY_KIND_KEY = 2;
constexpr uint16_t ENTRY_KIND_MORE = 3;

constexpr uint16_t OWNS_SECTION = 0x8000;
constexpr uint16_t OWNS_KEY = 0x4000;
constexpr uint16_t OWNS_VALUE = 0x2000;
constexpr uint16_t OWNS_COMMENT = 0x1000;

// 1 when the image is present and parsed, else 0.
int _veltodm_cfg_valid(const config_image* image);

// Loading (config_load.cpp).
// Sets *out to NULL, then loads the file at path (created empty, mode 0644, when
// absent and create is set) and stores the image in *out.
int _veltodm_cfg_init(config_image** out, const char* path, int create);
// Frees everything; NULL is accepted. Returns 0.
int _veltodm_cfg_done(config_image* image);
// Back to the empty, unparsed state; the path is kept. Returns 0.
int _veltodm_cfg_freeimage(config_image* image);
// Reloads when the file changed (size or time) or the image is dirty:
// 1 after a reload, 0 when nothing changed, -1 on failure.
int _veltodm_cfg_refresh(config_image* image);

// Entries (config_entries.cpp).
// Appends one entry. Without copy the pointers are stored as given; with copy
// every non-NULL string is copied and owned, and a copy that fails appends
// nothing and returns -1.
int _veltodm_cfg_storeentry(config_image* image, char* section, char* key, char* value, char* comment,
                            int copy);

// Walking and searching (config_search.cpp).
int _veltodm_cfg_rewind(config_image* image);
// Steps to the next section, key or continuation entry (comment lines are passed over).
int _veltodm_cfg_nextentry(config_image* image);
int _veltodm_cfg_next_section(config_image* image);
// Positions on the first section of that name (case ignored), or on the key
// within it (quotes of the stored key removed, case ignored). key may be NULL.
int _veltodm_cfg_find(config_image* image, const char* section, const char* key);
// New copy of a key without its quote characters, or NULL when nothing is left.
char* _veltodm_remove_quotes(const char* key);

// Reads the file at path and copies into buffer (size bytes, at least 1; cut
// and terminated like _veltodm_strlcpy) the value _veltodm_cfg_init followed by
// _veltodm_cfg_find(image, section, key) would give, without building an image.
// 1 when the key was found, 0 when not (buffer untouched), -1 when the file
// cannot be read (buffer untouched).
int _veltodm_cfg_lookup(const char* path, const char* section, const char* key, char* buffer, size_t size);

// Lists (config_lists.cpp). Each name is followed by its terminator and the list
// by one more when there is room. The result counts the names and their
// terminators, not the final one; a result of size - 1 or more means the buffer
// is full and the list may be cut. Nothing is written past size bytes.
int _veltodm_list_sections(config_image* image, char* buffer, int size);
int _veltodm_list_entries(config_image* image, const char* section, char* buffer, int size);

// Editing (config_edit.cpp). key NULL deletes the section, value NULL deletes the
// key, otherwise the value is set. Deleting what is not there gives 0. -1 when the
// image is missing or not parsed, the section is NULL, memory runs out, or a value
// to set would not read back as written (see _veltodm_cfg_write_allowed); a refused
// or failed write before any change leaves the image as it was.
int _veltodm_cfg_write(config_image* image, const char* section, const char* key, const char* value);
// 1 when the strings can be stored and read back unchanged: no line break (LF,
// CR) or Ctrl-Z in any of them, no ']' in the section, no '=' in the key, a
// section name that is not empty or all white space, and a key that is not
// empty or all white space and does not begin with a blank (space, tab, form
// feed), ';', '#' or '['. Any argument may be NULL.
int _veltodm_cfg_write_allowed(const char* section, const char* key, const char* value);

// Rewriting (config_commit.cpp). 0 without writing when the image is not dirty.
// Otherwise the file is replaced whole: on any failure the old file stays as it
// was, dirty stays set and the result is -1.
int _veltodm_cfg_commit(config_image* image);

}  // extern "C"
