// The generic handle functions SQLAllocHandle, SQLAllocHandleStd and
// SQLFreeHandle. Each handle type leads to the workers of its own allocation
// and free functions; explicit descriptors to the descriptor code's, through
// the connection hooks.
#pragma once

#include <sql.h>

extern "C" {

// Allocates a handle of handle_type under input. Runs with the global mutex
// held and tests no busy mark on the input handle.
SQLRETURN SQLAllocHandle_Internal(SQLSMALLINT handle_type, SQLHANDLE input, SQLHANDLE* output);

}  // extern "C"
