// The pool of parked connections of an environment.
#pragma once

struct connection_rec;

// Removes one parked entry for good: unlinks it from its environment's pool
// (after previous, or from the head when previous is null). Under
// veltodm_global_lock; the entry must not be in use.
void _veltodm_pool_drop_conn(connection_rec* entry, connection_rec* previous);

// The pool as the connect and the disconnect call it.
//
// 0 or 1 when a parked connection now fills conn, -1 when nothing usable was
// found (conn->cp_pool_entry may then hold an entry found dead or waiting out
// its retry time).
int _veltodm_pool_get_conn(connection_rec* conn, const char* dsn, const char* uid, const char* pwd,
                           const char* connstr);
// 0 when conn was parked, -1 when no entry could be made.
int _veltodm_pool_put_conn(connection_rec* conn);
void _veltodm_pool_set_retry_wait(connection_rec* conn);
