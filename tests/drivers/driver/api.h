// What every file of the test driver shares: our own ODBC headers and the way
// an entry point is defined.
#pragma once

#include "sql.h"
#include "sqlext.h"
#include "sqlucode.h"

// The library is compiled with hidden visibility; entries are made visible here
// and each build's version script then decides which of them it exports.
#define TESTDRV_API extern "C" __attribute__((visibility("default"))) SQLRETURN SQL_API

#define TESTDRV_UNPAREN(...) __VA_ARGS__

// The plain, A and W names of a function that takes or returns text, over one
// worker templated on the character type. SIG(T) is the parameter list written
// with T for the character type; ARGS the parameter names in parentheses.
#define TESTDRV_TEXT_ENTRIES(NAME, WORKER, SIG, ARGS)                                           \
  TESTDRV_API NAME SIG(SQLCHAR) { return WORKER<SQLCHAR>(#NAME, TESTDRV_UNPAREN ARGS); }        \
  TESTDRV_API NAME##A SIG(SQLCHAR) { return WORKER<SQLCHAR>(#NAME "A", TESTDRV_UNPAREN ARGS); } \
  TESTDRV_API NAME##W SIG(SQLWCHAR) { return WORKER<SQLWCHAR>(#NAME "W", TESTDRV_UNPAREN ARGS); }
