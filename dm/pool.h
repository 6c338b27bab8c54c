// The pool of parked connections of an environment: a connection that
// disconnects while its environment pools is not disconnected from its driver
// but parked, and a later connect with the same keys takes its driver
// connection over instead of connecting anew.
//
// Every function runs under veltodm_global_lock.
#pragma once

#include <sql.h>

#include <cstdint>

struct app_env_rec;
struct connection_rec;

extern "C" {

// 0 or 1 (an attribute reset did not answer SQL_SUCCESS) when a parked driver
// connection now serves conn, -1 when nothing usable was found. With -1,
// conn->cp_pool_entry may hold the entry that matched: one waiting out its
// retry time (cp_retry_wait set), or one found dead, which conn refills when
// it connects anew. Keys are 8-bit (UTF-8 for wide callers); null is absent.
int _veltodm_pool_get_conn(connection_rec* conn, const char* dsn, const char* uid, const char* pwd,
                           const char* connstr);
// Parks a connected conn: 0 when its driver connection now lives in the pool
// (conn no longer holds one), -1 when it could not be parked and is to be
// disconnected for real. For a conn whose connect failed, hands back the entry
// it holds with the retry time _veltodm_pool_set_retry_wait gave it; 0.
int _veltodm_pool_put_conn(connection_rec* conn);
// Sets conn->cp_retry_wait from the "Retry Wait" setting, before a failed
// connect hands its entry back.
void _veltodm_pool_set_retry_wait(connection_rec* conn);
// Removes one idle parked entry for good: unlinks it (after previous, or from
// the head when previous is null), disconnects it from its driver and frees
// it. The mutex is released around the driver's disconnect. An entry in use
// is left alone.
void _veltodm_pool_drop_conn(connection_rec* entry, connection_rec* previous);

// The steps of the above. Whether a request of conn may take entry over (1)
// or not (0) by the settings that cannot be reset.
int _veltodm_pool_check_attr_match(connection_rec* conn, connection_rec* entry);
// Sends the session of entry those of conn's settings that differ from what
// the entry recorded; 0, or the non-zero bits of the results OR-ed.
int _veltodm_pool_reset_conn_attrs(connection_rec* conn, connection_rec* entry);
// Moves the driver session from source to target (see pool.cpp for what
// moves); a session the target still held is given back first.
void _veltodm_pool_copy_conn(connection_rec* target, connection_rec* source);
// 1 when the entry's session is dead: no session, the driver says so, or the
// probe failed; else 0.
int _veltodm_pool_conn_dead(connection_rec* entry);
SQLRETURN _veltodm_pool_exec_cpprobe(connection_rec* entry, const char* probe);

// The pool's clock, in whole seconds.
int64_t _veltodm_pool_now();

}  // extern "C"

// Makes the four keys conn is pooled under its own (owned 8-bit copies or
// null), releasing the old ones. Every connect of a pooling environment sets
// all four, so that no key of an earlier connect lingers.
void pool_set_keys(connection_rec* conn, char* dsn, char* uid, char* pwd, char* connstr);
// Whether SQLDisconnect parks conn rather than disconnect it: it came from
// the pool, or its environment pools and its driver's CPTimeout allows it; in
// either case it must be connected and carry keys a request can match.
bool pool_takes(const connection_rec* conn);
