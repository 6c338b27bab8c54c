// The record behind an SQLHDESC. It holds no descriptor fields of its own: it
// stands for one driver descriptor handle, to which every descriptor request is
// forwarded. An explicit descriptor lives on its connection's descriptor list;
// an implicit one belongs to a statement, which keeps four of them.
#pragma once

#include <sql.h>

#include <cstdint>

#include "dm/handle.h"

struct app_env_rec;
struct connection_rec;
struct statement_rec;

struct descriptor_rec {
  static constexpr int32_t tag = SQL_HANDLE_DESC;
  handle_head head;
  descriptor_rec* next;        // next explicit descriptor of the connection
  connection_rec* conn;        // owner
  SQLHDESC driver_hdesc;       // the driver's handle; null for an ODBC 2 driver's implicit ones
  statement_rec* owner_stmt;   // the owning statement of an implicit descriptor
  int16_t call_in_progress;    // busy mark
  int16_t diag_cursor;         // diagnostic read position
};

// The statement's four implicit descriptors, in the order of their attributes
// SQL_ATTR_APP_ROW_DESC (10010) to SQL_ATTR_IMP_PARAM_DESC (10013).
enum implicit_desc_slot { desc_ard = 0, desc_apd = 1, desc_ird = 2, desc_ipd = 3, desc_slots = 4 };

extern "C" {

// Freeing an implicit descriptor is refused while its statement is alive.
bool _veltodm_desc_is_implicit(const descriptor_rec* desc);

// The descriptor behind a handle an application passed, found among the
// records of the environment's connections (their explicit descriptors and
// their statements' implicit ones) without reading the handle itself; null
// when it is none of them. Under the global mutex.
descriptor_rec* _veltodm_known_desc(const app_env_rec* env, const void* handle);

// A zero-filled implicit descriptor of stmt on conn, or null without memory.
descriptor_rec* _veltodm_new_implicit_desc(connection_rec* conn, statement_rec* stmt);
// The descriptor functions' workers. Text comes and goes in the caller's kind.
SQLRETURN SQLGetDescField_Internal(descriptor_rec* desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                                   SQLINTEGER buffer_length, SQLINTEGER* string_length, char kind);
SQLRETURN SQLSetDescField_Internal(descriptor_rec* desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                                   SQLINTEGER buffer_length, char kind);
SQLRETURN SQLGetDescRec_Internal(descriptor_rec* desc, SQLSMALLINT record, SQLPOINTER name, SQLSMALLINT buffer_length,
                                 SQLSMALLINT* name_length, SQLSMALLINT* type, SQLSMALLINT* subtype, SQLLEN* length,
                                 SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable, char kind);
SQLRETURN SQLSetDescRec_Internal(descriptor_rec* desc, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subtype,
                                 SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                                 SQLLEN* string_length, SQLLEN* indicator);
// Copies source into the descriptor behind target, a handle of any connection
// on the same driver library.
SQLRETURN SQLCopyDesc_Internal(descriptor_rec* source, SQLHDESC target);

// Releases a descriptor record with its diagnostics; the driver is not called,
// since the driver's own descriptor goes with its statement or was freed first.
void _veltodm_release_desc(descriptor_rec* desc);

}  // extern "C"
