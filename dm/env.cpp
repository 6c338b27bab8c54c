#include "env.h"

#include <cassert>
#include <cstdlib>
#include <new>

#include "diag.h"
#include "driver_load.h"
#include "pool.h"
#include "trace_config.h"
#include "velto.h"

int64_t _velto_env_counter = 0;
int32_t _veltodm_attr_connection_pooling = 0;

namespace {

// The application passes integer attribute values in the low 32 bits of the
// pointer argument; they are compared unsigned, so -1 is no small value.
SQLUINTEGER attribute_value(SQLPOINTER value) {
  return static_cast<SQLUINTEGER>(reinterpret_cast<uintptr_t>(value));
}

SQLRETURN refuse(app_env_rec* env, sqlstate_id code) {
  dm_push_diag(&env->head, code);
  return SQL_ERROR;
}

// After a successful SQLFreeEnv_Internal: the record goes, and with the last
// environment of the process the trace stops.
void release_env(SQLHENV henv) {
  std::free(henv);
  if (_velto_env_counter-- == 1) trace_stop();
}

template <class Trace>
SQLRETURN free_env_entry(SQLHENV henv, Trace&& trace) {
  return dm_unchecked_frame(
      trace, [&] { return SQLFreeEnv_Internal(henv); },
      [&](SQLRETURN rc) {
        if (rc == SQL_SUCCESS) release_env(henv);
      });
}

// The first environment sets tracing up from the configuration, whose reads
// can run out of memory; the environment is then not made at all.
bool first_env_sets_up_tracing(app_env_rec* env) {
  try {
    _veltodm_env_settracing(env);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The pooling attribute belongs to the process: its entry neither checks nor
// clears the environment, and the worker queues only on a live environment.
bool is_process_attribute(SQLINTEGER attribute) { return attribute == SQL_ATTR_CONNECTION_POOLING; }

}  // namespace

void Init_Velto(void) { global_lock_guard lock; }

void Done_Velto(void) {}

SQLRETURN SQLAllocEnv_Internal(SQLHENV* out, int32_t odbc_version) {
  if (out == nullptr) return SQL_ERROR;
  auto* env = static_cast<app_env_rec*>(std::calloc(1, sizeof(app_env_rec)));
  *out = env;
  if (env == nullptr) return SQL_ERROR;
  env->head.handle_type = SQL_HANDLE_ENV;
  env->odbc_version = odbc_version;
  env->connection_pooling = _veltodm_attr_connection_pooling;
  if (_velto_env_counter == 0 && !first_env_sets_up_tracing(env)) {
    std::free(env);
    *out = nullptr;
    return SQL_ERROR;
  }
  ++_velto_env_counter;
  return SQL_SUCCESS;
}

SQLRETURN SQLFreeEnv_Internal(SQLHENV henv) {
  app_env_rec* env = dm_env(henv);
  if (env == nullptr) return SQL_INVALID_HANDLE;
  dm_clear_diags(env);
  if (env->connections != nullptr) return refuse(env, ss_S1010);
  // Dropping a parked connection releases the mutex around the driver's
  // disconnect, so another thread may make a connection meanwhile; the rest
  // of the pool then stays with the environment. Without connections no entry
  // is in use, so each drop takes the head away.
  while (env->pool != nullptr && env->connections == nullptr) _veltodm_pool_drop_conn(env->pool, nullptr);
  if (env->connections != nullptr) return refuse(env, ss_S1010);
  release_unused_driver_records(env);
  env->head.handle_type = 0;
  return SQL_SUCCESS;
}

SQLRETURN SQLSetEnvAttr_Internal(app_env_rec* env, SQLINTEGER attribute, SQLPOINTER value) {
  assert(env != nullptr || is_process_attribute(attribute));
  if (env != nullptr && env->connections != nullptr) return refuse(env, ss_HY010);
  SQLUINTEGER number = attribute_value(value);
  switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
      if (number != SQL_OV_ODBC2 && number != SQL_OV_ODBC3) return refuse(env, ss_HY024);
      env->odbc_version = number;
      return SQL_SUCCESS;
    case SQL_ATTR_CONNECTION_POOLING:
      if (number > SQL_CP_ONE_PER_HENV) {
        return env != nullptr ? refuse(env, ss_HY024) : SQL_ERROR;
      }
      _veltodm_attr_connection_pooling = number;
      return SQL_SUCCESS;
    case SQL_ATTR_CP_MATCH:
      if (number != SQL_CP_STRICT_MATCH && number != SQL_CP_RELAXED_MATCH) return refuse(env, ss_HY024);
      env->cp_match = number;
      return SQL_SUCCESS;
    case SQL_ATTR_OUTPUT_NTS:
      // Text is always terminated; the attribute can only confirm it.
      if (number == SQL_TRUE) return SQL_SUCCESS;
      return refuse(env, number == SQL_FALSE ? ss_HYC00 : ss_HY024);
    default:
      return refuse(env, ss_HY092);
  }
}

SQLRETURN SQLGetEnvAttr_Internal(app_env_rec* env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                 SQLINTEGER*) {
  assert(env != nullptr || is_process_attribute(attribute));
  SQLINTEGER answer;
  switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
      answer = env->odbc_version;
      break;
    case SQL_ATTR_CONNECTION_POOLING:
      answer = _veltodm_attr_connection_pooling;
      break;
    case SQL_ATTR_CP_MATCH:
      answer = env->cp_match;
      break;
    case SQL_ATTR_OUTPUT_NTS:
      answer = SQL_TRUE;
      break;
    case VELTO_ATTR_WCHAR_SIZE:
      answer = static_cast<SQLINTEGER>(sizeof(SQLWCHAR));
      break;
    default:
      return refuse(env, ss_HY092);
  }
  if (value != nullptr) *static_cast<SQLINTEGER*>(value) = answer;
  return SQL_SUCCESS;
}

SQLRETURN _SQLFreeHandle_ENV(SQLSMALLINT handle_type, SQLHANDLE handle) {
  return free_env_entry(handle, [&](int leave, SQLRETURN rc) { trace_SQLFreeHandle(leave, rc, handle_type, handle); });
}

VELTO_ENTRY(SQLAllocEnv, (SQLHENV* phenv), (phenv),
            dm_env_alloc_frame(velto_trace, [&] { return SQLAllocEnv_Internal(phenv, SQL_OV_ODBC2); }))

VELTO_ENTRY(SQLFreeEnv, (SQLHENV henv), (henv), free_env_entry(henv, velto_trace))

VELTO_ENTRY(SQLSetEnvAttr, (SQLHENV henv, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length),
            (henv, attribute, value, length),
            is_process_attribute(attribute)
                ? dm_unchecked_frame(velto_trace,
                                     [&] { return SQLSetEnvAttr_Internal(dm_env(henv), attribute, value); })
                : dm_env_frame<app_env_rec>(henv, velto_trace, [&](app_env_rec* env) {
                    return SQLSetEnvAttr_Internal(env, attribute, value);
                  }))

VELTO_ENTRY(SQLGetEnvAttr,
            (SQLHENV henv, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length, SQLINTEGER* length),
            (henv, attribute, value, buffer_length, length),
            is_process_attribute(attribute)
                ? dm_unchecked_frame(velto_trace,
                                     [&] {
                                       return SQLGetEnvAttr_Internal(dm_env(henv), attribute, value,
                                                                     buffer_length, length);
                                     })
                : dm_env_frame<app_env_rec>(henv, velto_trace, [&](app_env_rec* env) {
                    return SQLGetEnvAttr_Internal(env, attribute, value, buffer_length, length);
                  }))
