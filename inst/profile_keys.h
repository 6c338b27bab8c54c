// Several values of one configuration file read together. A connect reads
// half a dozen keys of its data source and three of its driver, and each
// single read locates, opens and reads the file again (twice for a key the
// user's file lacks); this read loads each scope's file once for all of them.
#pragma once

extern "C" {

struct profile_key {
  const char* section;  // not NULL, not empty
  const char* key;      // not NULL, not empty
  char* buffer;         // receives the value, always terminated
  int size;             // bytes of buffer, at least 1
  unsigned char pushed; // set by the read: the errors its single read pushes
};

// Reads every key as, one after the other,
//   SQLSetConfigMode(ODBC_BOTH_DSN);
//   SQLGetPrivateProfileString(section, key, "", buffer, size, "odbc.ini");
// would: the same value and cut for each key (the system's file answers a key
// only when the user's scope gave it nothing), the configuration mode and
// scope at rest afterwards, and the installer error stack as the last of those
// reads leaves it. The user's file is loaded once, and the system's once, only
// when some key is left to it.
void _veltodm_profile_read_keys(profile_key* keys, int count);
// The same on file, "odbc.ini" or "odbcinst.ini" (by scope, as the single
// reads name them).
void _veltodm_profile_read_keys_from(const char* file, profile_key* keys, int count);

// Leaves the installer error stack as the single read of that key (one of an
// earlier _veltodm_profile_read_keys) leaves it, for a caller that stops after
// that key's turn in the sequence.
void _veltodm_profile_key_errors(const profile_key* key);

}  // extern "C"
