// The process-wide list of driver libraries opened through the dynamic loader.
// Every open of a path raises that entry's count and every close lowers it; a
// library is closed only when its count is back to zero and some data source
// that used it allowed unloading. Entries are never removed, so a closed
// library is reopened through its old entry.
//
// The list is read and changed only while veltodm_global_lock is held.
#pragma once

#include <cstdint>

struct loaded_library_rec {
  char* path;            // owned copy of the path of the first open
  void* handle;          // null when the open failed or after the close
  uint32_t refcount;     // opens not yet matched by a close
  int32_t safe_unload;   // 1 once a data source allowed the close
  loaded_library_rec* next;
};

extern "C" {

// Head of the list, newest entry first.
extern loaded_library_rec* pRoot;

// Opens path (immediate binding), or reuses the open library of an earlier
// open of the same bytes. Null when the library cannot be opened; the entry
// is kept with its raised count either way.
void* _veltodm_dllopen(const char* path);
void* _veltodm_dllproc(void* handle, const char* name);
// 0, or -1 when no entry holds the handle.
int _veltodm_dllclose(void* handle);
// The loader's text for its last failure; the loader's storage, valid only
// until the next loader call of this thread, so copy it before keeping it.
const char* _veltodm_dllerror(void);
void _veltodm_safe_unload(void* handle);

}  // extern "C"
