// The generic handle functions SQLAllocHandle, SQLAllocHandleStd and
// SQLFreeHandle. Environments, connections and statements lead to the workers
// of their own allocation and free functions; explicit descriptors are made
// and released only here.
#pragma once

#include <sql.h>

struct descriptor_rec;

extern "C" {

// Allocates a handle of handle_type under input. Runs with the global mutex
// held and tests no busy mark on the input handle.
SQLRETURN SQLAllocHandle_Internal(SQLSMALLINT handle_type, SQLHANDLE input, SQLHANDLE* output);

// Releases an explicit descriptor with its driver descriptor; runs with the
// mutex released. On success (whatever the driver answered) the record is
// marked released (handle_type 0) and the entry point gives its memory back.
SQLRETURN _SQLFreeHandle_DESC(SQLSMALLINT handle_type, descriptor_rec* desc);

}  // extern "C"
