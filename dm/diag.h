// The manager's own diagnostics: one queue per handle, and the SQLSTATE table.
#pragma once

#include <cstdint>

#include "handle.h"

// Every SQLSTATE the manager queues, in table order: X(sqlstate, message).
// The position in this list is the code, so the code of a row always equals
// its row number.
#define VELTO_SQLSTATES(X) \
  X(00000, "") \
  X(01000, "General warning") \
  X(01002, "Disconnect error") \
  X(01004, "Data truncated") \
  X(01006, "Privilege not revoked") \
  X(01S00, "Invalid connection string attribute") \
  X(01S01, "Error in row") \
  X(01S02, "Optional value changed") \
  X(01S03, "No rows updated or deleted") \
  X(01S04, "More than one row updated or deleted") \
  X(01S08, "Error saving file DSN") \
  X(07001, "Wrong number of parameters") \
  X(07006, "Restricted data type attribute violation") \
  X(08001, "Unable to connect to data source") \
  X(08002, "Connection in use") \
  X(08003, "Connect not open") \
  X(08004, "Data source rejected establishment of connection") \
  X(08007, "Connection failure during transaction") \
  X(08S01, "Communication link failure") \
  X(21S01, "Insert value list does not match") \
  X(21S02, "Degree of derived table does not match column list") \
  X(22001, "String data right truncation") \
  X(22003, "Numeric value out of range") \
  X(22005, "Error in assignment") \
  X(22008, "Datetime field overflow") \
  X(22012, "Division by zero") \
  X(22026, "String data, length mismatch") \
  X(23000, "Integrity constraint violation") \
  X(24000, "Invalid cursor state") \
  X(25000, "Invalid transaction state") \
  X(28000, "Invalid authorization specification") \
  X(34000, "Invalid cursor name") \
  X(37000, "Syntax error or access violation") \
  X(3C000, "Duplicate cursor name") \
  X(40001, "Serialization failure") \
  X(42000, "Syntax error or access violation") \
  X(70100, "Operation aborted") \
  X(HY001, "Memory allocation error") \
  X(HY009, "Invalid use of null pointer") \
  X(HY010, "Function sequence error") \
  X(HY017, "Invalid use of an automatically allocated descriptor handle") \
  X(HY024, "Invalid attribute value") \
  X(HY091, "Invalid descriptor field identifier") \
  X(HY092, "Invalid attribute/option identifier") \
  X(HY110, "Invalid driver completion") \
  X(HYC00, "Optional feature not implemented") \
  X(IM001, "Driver does not support this function") \
  X(IM002, "Data source name not found and no default driver specified. Driver could not be loaded") \
  X(IM003, "Specified driver could not be loaded") \
  X(IM004, "Driver's SQLAllocEnv() failed") \
  X(IM005, "Driver's SQLAllocConnect() failed") \
  X(IM006, "Driver's SQLSetConnectOption failed") \
  X(IM007, "No data source or driver specified, dialog prohibited") \
  X(IM008, "Dialog failed") \
  X(IM009, "Unable to load translation DLL") \
  X(IM010, "Data source name too long") \
  X(IM011, "Driver name too long") \
  X(IM012, "DRIVER keyword syntax error") \
  X(IM013, "Trace file error") \
  X(IM014, "Invalid name of File DSN") \
  X(IM015, "Corrupt file data source") \
  X(S0001, "Base table or view already exists") \
  X(S0002, "Base table not found") \
  X(S0011, "Index already exists") \
  X(S0012, "Index not found") \
  X(S0021, "Column already exists") \
  X(S0022, "Column not found") \
  X(S0023, "No default for column") \
  X(S1000, "General error") \
  X(S1001, "Memory allocation failure") \
  X(S1002, "Invalid column number") \
  X(S1003, "Program type out of range") \
  X(S1004, "SQL data type out of range") \
  X(S1008, "Operation canceled") \
  X(S1009, "Invalid argument value") \
  X(S1010, "Function sequence error") \
  X(S1011, "Operation invalid at this time") \
  X(S1012, "Invalid transaction operation code specified") \
  X(S1015, "No cursor name available") \
  X(S1090, "Invalid string or buffer length") \
  X(S1091, "Descriptor type out of range") \
  X(S1092, "Option type out of range") \
  X(S1093, "Invalid parameter number") \
  X(S1094, "Invalid scale value") \
  X(S1095, "Function type out of range") \
  X(S1096, "Information type out of range") \
  X(S1097, "Column type out of range") \
  X(S1098, "Scope type out of range") \
  X(S1099, "Nullable type out of range") \
  X(S1100, "Uniqueness option type out of range") \
  X(S1101, "Accuracy option type out of range") \
  X(S1103, "Direction option out of range") \
  X(S1104, "Invalid precision value") \
  X(S1105, "Invalid parameter type") \
  X(S1106, "Fetch type out of range") \
  X(S1107, "Row value out of range") \
  X(S1108, "Concurrency option out of range") \
  X(S1109, "Invalid cursor position") \
  X(S1110, "Invalid driver completion") \
  X(S1111, "Invalid bookmark value") \
  X(S1C00, "Driver not capable") \
  X(S1T00, "Timeout expired")


extern "C" {

// The manager's SQLSTATE codes: ss_ followed by the SQLSTATE text.
enum sqlstate_id {
#define X(state, message) ss_##state,
  VELTO_SQLSTATES(X)
#undef X
  ss_end  // marks the end of sqlerrmsg_tab; never queued
};

// One queued diagnostic.
struct diag_rec {
  int32_t code;         // a sqlstate_id
  int32_t index;        // 0 for the oldest record; the head has the highest
  const char* message;  // the record's own text, or null for the table's
  diag_rec* next;       // the next older record
};

struct sqlerrmsg_row {
  int32_t code;
  const char* sqlstate;
  const char* message;
};

// Rows 0..101 by code, then a row {ss_end, null, null} that ends every walk.
extern const sqlerrmsg_row sqlerrmsg_tab[ss_end + 1];

// A queue holds at most this many records; later pushes replace the newest.
inline constexpr int32_t diag_queue_limit = 64;

// Returns the new head of the queue. The record keeps its own copy of the
// message, so a text that the caller does not own (the dynamic loader's error
// text is freed by the loader's next error) stays readable. When memory runs
// out the diagnostic is lost and the old head comes back. Takes no lock.
diag_rec* _veltodm_pushsqlerr(diag_rec* head, int code, const char* message);

// Releases the newest record and returns the rest of the queue.
diag_rec* _veltodm_popsqlerr(diag_rec* head);

// Releases every record of the queue; the caller then empties diag_list.
void _veltodm_freesqlerrlist(diag_rec* head);

// SQLSTATE text of a record; null for a null argument or an unknown code.
// S1009 reads back as "HY009".
const char* _veltodm_getsqlstate(const diag_rec* record, const sqlerrmsg_row* table);

// The record's own message when it has one, else the table's; null for a
// null record, or for a record without a message and a null table or an
// unknown code.
const char* _veltodm_getsqlerrmsg(const diag_rec* record, const sqlerrmsg_row* table);

}  // extern "C"

// Queues a diagnostic on a handle whose record this call owns or has checked.
// Takes the global mutex unless the calling thread already holds it, so a
// worker may call it whether its entry point runs it locked or unlocked.
void dm_push_diag(handle_head* head, sqlstate_id code, const char* message = nullptr);
