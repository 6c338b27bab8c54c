// The process's one trace stream and its switch.
#pragma once

extern "C" {

// 1 while a trace stream is open and every entry point writes its records.
// Read and written under veltodm_global_lock.
extern int ODBCSharedTraceFlag;

}  // extern "C"
