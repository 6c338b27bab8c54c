/*
 * Defines the trace switch, which starts at 0, tracing off.
 */
#include "trace_file.h"

int ODBCSharedTraceFlag = 0;
