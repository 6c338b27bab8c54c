#include "listings.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <odbcinst.h>
#include <sqlext.h>

#include "diag.h"
#include "env.h"
#include "frame.h"
#include "global_lock.h"
#include "inst/profile_read.h"
#include "inst/text_conv.h"
#include "owned.h"

namespace {

constexpr int listing_slots = 1024;
constexpr int listing_pairs = listing_slots / 2;
constexpr int key_list_size = 4096;
// A key list that still fills its buffer at this size is cut short.
constexpr int key_list_limit = 1 << 20;
constexpr int value_size = 1024;

struct listing_pair {
  char* name;
  char* value;
};

// One process-wide listing: 1024 text slots as 512 pairs, the number of
// pairs, and the pair the next call returns (-1 before the first build).
struct listing {
  listing_pair* pairs;
  int count;
  int cursor;
};

listing data_sources{nullptr, 0, -1};
listing drivers{nullptr, 0, -1};

// What one kind of listing reads.
struct listing_source {
  const char* section;
  const char* file;
  bool drivers;
};

constexpr listing_source data_source_list{"ODBC Data Sources", "odbc.ini", false};
constexpr listing_source driver_list{"ODBC Drivers", "odbcinst.ini", true};

void clear(listing* l) {
  for (int i = 0; i < l->count; ++i) {
    std::free(l->pairs[i].name);
    std::free(l->pairs[i].value);
  }
  std::free(l->pairs);
  l->pairs = nullptr;
  l->count = 0;
  l->cursor = 0;
}

// The names of the section's keys in one scope. A list that does not fit its
// buffer is read again into a larger one, so that no name is ever taken cut
// short; past the limit the cut last name is dropped. False without memory.
bool read_keys(const listing_source& src, UWORD mode, std::vector<std::string>* keys) {
  for (int size = key_list_size;; size *= 2) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (buffer == nullptr) return false;
    int used = _veltodm_profile_get(mode, src.section, nullptr, "", buffer.get(), size, src.file);
    const bool full = used >= size - 1;
    if (full && size < key_list_limit) continue;
    for (int at = 0; at < used && buffer[at] != '\0';) {
      const size_t n = strnlen(&buffer[at], static_cast<size_t>(used - at));
      keys->emplace_back(&buffer[at], n);
      at += static_cast<int>(n) + 1;
    }
    if (full && !keys->empty()) keys->pop_back();
    return true;
  }
}

bool taken_before(const listing* l, int before, const std::string& name) {
  for (int i = 0; i < before; ++i) {
    if (name == l->pairs[i].name) return true;
  }
  return false;
}

// One pass over one scope. skip_below: the pairs of the user pass, whose names
// the system pass does not list again. False without memory: a listing short
// of an entry would pass for the whole one.
bool read_pass(listing* l, const listing_source& src, UWORD mode, int skip_below) {
  std::vector<std::string> keys;
  if (!read_keys(src, mode, &keys)) return false;
  for (const std::string& key : keys) {
    if (l->count >= listing_pairs) return true;
    if (taken_before(l, skip_below, key)) continue;
    char value[value_size];
    _veltodm_profile_get(mode, src.section, key.c_str(), "", value, sizeof value, src.file);
    if (src.drivers && stricmp(value, "Installed") != 0) continue;
    char* name_copy = strdup(key.c_str());
    char* value_copy = strdup(value);
    if (name_copy == nullptr || value_copy == nullptr) {
      std::free(name_copy);
      std::free(value_copy);
      return false;
    }
    l->pairs[l->count++] = {name_copy, value_copy};
  }
  return true;
}

bool read_passes(listing* l, const listing_source& src, SQLUSMALLINT direction) {
  switch (direction) {
    case SQL_FETCH_FIRST:
      return read_pass(l, src, ODBC_USER_DSN, 0) && read_pass(l, src, ODBC_SYSTEM_DSN, l->count);
    case SQL_FETCH_FIRST_SYSTEM:
      return read_pass(l, src, ODBC_SYSTEM_DSN, 0);
    default:
      return read_pass(l, src, ODBC_USER_DSN, 0);
  }
}

// False without memory; the listing then starts anew at the next call.
bool build(listing* l, const listing_source& src, SQLUSMALLINT direction) {
  clear(l);
  l->pairs = static_cast<listing_pair*>(std::calloc(listing_pairs, sizeof(listing_pair)));
  if (l->pairs == nullptr || !read_passes(l, src, direction)) {
    clear(l);
    l->cursor = -1;
    return false;
  }
  if (l->count > 1) std::qsort(l->pairs, static_cast<size_t>(l->count), sizeof(listing_pair), SectSorter);
  return true;
}

// Text cut to the buffer with its terminator; the length is what was placed.
void copy_out(const char* text, char* buffer, SQLSMALLINT size, SQLSMALLINT* length) {
  size_t placed = 0;
  if (buffer != nullptr && size > 0) {
    placed = std::min(std::strlen(text), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text, placed);
    buffer[placed] = '\0';
  }
  if (length != nullptr) *length = static_cast<SQLSMALLINT>(placed);
}

SQLRETURN list_next(app_env_rec* env, listing* l, const listing_source& src, SQLUSMALLINT direction, char* name,
                    SQLSMALLINT name_max, SQLSMALLINT* name_length, char* value, SQLSMALLINT value_max,
                    SQLSMALLINT* value_length) {
  assert(dm_global_lock_held());
  if (name_max < 0 || value_max < 0) {
    dm_push_diag(&env->head, ss_S1090);
    return SQL_ERROR;
  }
  const bool known = direction == SQL_FETCH_NEXT || direction == SQL_FETCH_FIRST ||
                     (!src.drivers && (direction == SQL_FETCH_FIRST_USER || direction == SQL_FETCH_FIRST_SYSTEM));
  if (!known) {
    dm_push_diag(&env->head, ss_S1103);
    return SQL_ERROR;
  }
  if ((direction != SQL_FETCH_NEXT || l->cursor < 0) && !build(l, src, direction)) {
    dm_push_diag(&env->head, ss_S1011);
    return SQL_ERROR;
  }
  if (l->cursor >= l->count) {
    l->cursor = 0;
    return SQL_NO_DATA;
  }
  const listing_pair& pair = l->pairs[l->cursor++];
  copy_out(pair.name, name, name_max, name_length);
  copy_out(pair.value, value, value_max, value_length);
  return SQL_SUCCESS;
}

using listing_worker = SQLRETURN (*)(app_env_rec*, SQLUSMALLINT, char*, SQLSMALLINT, SQLSMALLINT*, char*, SQLSMALLINT,
                                     SQLSMALLINT*);

SQLRETURN list_call(listing_worker worker, app_env_rec* env, SQLUSMALLINT direction, SQLCHAR* name,
                    SQLSMALLINT name_max, SQLSMALLINT* name_length, SQLCHAR* value, SQLSMALLINT value_max,
                    SQLSMALLINT* value_length) {
  return worker(env, direction, reinterpret_cast<char*>(name), name_max, name_length, reinterpret_cast<char*>(value),
                value_max, value_length);
}

// A size in wide characters as the byte size of UTF-8 text, within 16 bits.
SQLSMALLINT utf8_size(SQLSMALLINT chars) {
  return static_cast<SQLSMALLINT>(std::max(std::min(chars * 4, 32767), -32768));
}

using utf8_buffer = velto::owned<char>;

// The wide entries run the worker on UTF-8 buffers four bytes per character
// and widen what it placed; lengths count the characters placed.
SQLRETURN list_call(listing_worker worker, app_env_rec* env, SQLUSMALLINT direction, SQLWCHAR* name,
                    SQLSMALLINT name_max, SQLSMALLINT* name_length, SQLWCHAR* value, SQLSMALLINT value_max,
                    SQLSMALLINT* value_length) {
  utf8_buffer name8;
  utf8_buffer value8;
  if (name_max >= 1) name8.reset(static_cast<char*>(std::calloc(static_cast<size_t>(utf8_size(name_max)) + 1, 1)));
  if (value_max >= 1) value8.reset(static_cast<char*>(std::calloc(static_cast<size_t>(utf8_size(value_max)) + 1, 1)));
  if ((name_max >= 1 && name8 == nullptr) || (value_max >= 1 && value8 == nullptr)) {
    dm_push_diag(&env->head, ss_S1001);
    return SQL_ERROR;
  }
  SQLRETURN rc =
      worker(env, direction, name8.get(), utf8_size(name_max), nullptr, value8.get(), utf8_size(value_max), nullptr);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
  // The length is counted in what was placed: a byte that is not UTF-8 ends
  // the widened text short of the character count of the bytes.
  auto widen = [](const char* text, SQLWCHAR* to, SQLSMALLINT max, SQLSMALLINT* length) {
    SQLSMALLINT placed = 0;
    if (text != nullptr && to != nullptr && max > 0) {
      dm_StrCopyOut2_U8toW(text, to, static_cast<uint64_t>(max), nullptr);
      placed = static_cast<SQLSMALLINT>(std::wcslen(to));
    }
    if (length != nullptr) *length = placed;
  };
  widen(name8.get(), name, name_max, name_length);
  widen(value8.get(), value, value_max, value_length);
  return rc;
}

}  // namespace

extern "C" int stricmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = std::toupper(static_cast<unsigned char>(*a));
    const int cb = std::toupper(static_cast<unsigned char>(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

extern "C" int SectSorter(const void* a, const void* b) {
  return stricmp(static_cast<const listing_pair*>(a)->name, static_cast<const listing_pair*>(b)->name);
}

extern "C" SQLRETURN SQLDataSources_Internal(app_env_rec* env, SQLUSMALLINT direction, char* name, SQLSMALLINT name_max,
                                             SQLSMALLINT* name_length, char* description, SQLSMALLINT description_max,
                                             SQLSMALLINT* description_length) {
  return list_next(env, &data_sources, data_source_list, direction, name, name_max, name_length, description,
                   description_max, description_length);
}

extern "C" SQLRETURN SQLDrivers_Internal(app_env_rec* env, SQLUSMALLINT direction, char* name, SQLSMALLINT name_max,
                                         SQLSMALLINT* name_length, char* attributes, SQLSMALLINT attributes_max,
                                         SQLSMALLINT* attributes_length) {
  return list_next(env, &drivers, driver_list, direction, name, name_max, name_length, attributes, attributes_max,
                   attributes_length);
}

VELTO_TEXT_ENTRIES(SQLDataSources,
                   (SQLHENV henv, SQLUSMALLINT direction, velto_char* name, SQLSMALLINT name_max,
                    SQLSMALLINT* name_length, velto_char* description, SQLSMALLINT description_max,
                    SQLSMALLINT* description_length),
                   (henv, direction, name, name_max, name_length, description, description_max, description_length),
                   dm_env_frame<app_env_rec>(henv, velto_trace, [&](app_env_rec* env) {
                     return list_call(SQLDataSources_Internal, env, direction, name, name_max, name_length, description,
                                      description_max, description_length);
                   }))

VELTO_TEXT_ENTRIES(SQLDrivers,
                   (SQLHENV henv, SQLUSMALLINT direction, velto_char* name, SQLSMALLINT name_max,
                    SQLSMALLINT* name_length, velto_char* attributes, SQLSMALLINT attributes_max,
                    SQLSMALLINT* attributes_length),
                   (henv, direction, name, name_max, name_length, attributes, attributes_max, attributes_length),
                   dm_env_frame<app_env_rec>(henv, velto_trace, [&](app_env_rec* env) {
                     return list_call(SQLDrivers_Internal, env, direction, name, name_max, name_length, attributes,
                                      attributes_max, attributes_length);
                   }))
