// Where a file data source lies.
#pragma once

#include <cstddef>

extern "C" {

// Fills path (size bytes) with the path of the file data source `name`: a name
// holding "/" is used as it is, any other lies in FILEDSNPATH, else FileDSNPath
// of the section "ODBC" of odbcinst.ini, else the built-in directory; ".dsn" is
// appended unless the name already ends in it (any case). A path that does not
// fit leaves path empty, so it names no file. Returns name.
const char* _veltodm_getdsnfile(const char* name, char* path, size_t size);

}  // extern "C"
