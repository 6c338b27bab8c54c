// Helpers the INI engine's files share; not part of the installer's interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config.h"

namespace velto_cfg {

// Blanks separate words on a line; white space (the locale's space class) is what trimming removes.
inline bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\f'; }

// Reserves n entries after the used ones (growing the array when needed) and
// returns the index of the first, or -1 when the array cannot grow. The array may
// move: no pointer to an entry survives this call.
int64_t __veltodm_cfg_poolalloc(config_image* image, uint32_t n);
// Makes room for at least n more entries in one allocation, so a parse whose line
// count is known up front grows the array once. Returns 0 or -1.
int reserve_entries(config_image* image, uint32_t n);
// Frees the strings the entry owns and clears its bits.
void free_owned(config_entry* entry);

// A whole file read in one piece: its bytes, a terminator, then kScanPadding
// more zero bytes for the block scans; with the size and modification time
// (nanoseconds) of the file actually read.
struct loaded_text {
  char* text;  // malloc'd
  int64_t size;
  int64_t mtime;
};
// Opens path and reads it with one fstat and one read into one buffer sized
// by the fstat. false on any failure, with nothing allocated.
bool load_text(const char* path, loaded_text* out);

// Cuts the loaded text (len bytes, then a terminator and kScanPadding more
// readable bytes) into lines in place and stores their entries; sets
// IMAGE_PARSED. Does nothing when already parsed.
int __veltodm_cfg_parse(config_image* image, size_t len);

// The value of key in the first section of that name (case ignored) of a
// loaded text (a terminator and kScanPadding readable bytes after it), exactly
// as parsing the text and _veltodm_cfg_find would give it, or NULL. Only the
// headers whose name can be the wanted one and the lines of the section found
// are read (and cut in place); all other lines are passed over.
const char* find_value(char* text, const char* section, const char* key);
// find_value for count keys of one section in one reading of it: values[i]
// gets what find_value would give for keys[i]. The lines read are cut in place,
// so a later search of the same text needs the text as it was loaded.
void find_values(char* text, const char* section, const char* const* keys, const char** values, size_t count);

// Whether a stored key, its quotes removed, is the wanted key of that length
// (case ignored).
bool key_equals(const char* stored, const char* wanted, size_t wanted_length);

// A comment line whose text is empty or begins with a blank or ';': it belongs
// to the header (or key) below it.
bool is_leading_comment(const config_entry& entry);
inline bool is_comment_line(const config_entry& e) { return !e.section && !e.key && !e.value; }

// Index of the first section header with that name (case ignored), or -1.
int64_t section_index(const config_image* image, const char* section);
// Index of the next section header after i, or entry_count.
uint32_t next_header(const config_image* image, uint32_t i);

// Forgets the iteration position and the current strings, which an edit may
// have moved or freed.
void reset_walk(config_image* image);

}  // namespace velto_cfg
