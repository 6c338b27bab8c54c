// The driver calls that statement options, statement attributes and scroll
// options share: the entries they use, and the quiet read-back of a value the
// driver substituted.
#pragma once

#include <sql.h>

#include "statement.h"

using SetStmtOptionFn = SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLULEN);
using GetStmtOptionFn = SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLPOINTER);
using SetStmtAttrFn = SQLRETURN(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER);
using GetStmtAttrFn = SQLRETURN(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);

// The driver's function under its plain name only, whatever the driver's kind.
inline driver_entry stmt_plain_entry(const statement_rec* s, dm_func_index plain) {
  return driver_entry{plain, _veltodm_getproc(s->conn, plain)};
}

// SQLSetStmtOption or SQLGetStmtOption under the plain name, else the A name.
driver_entry stmt_option_entry(const statement_rec* s, dm_func_index plain);

// The value the driver now holds for an option or attribute, asked without
// queuing anything on the statement: the driver's SQLGetStmtAttr for an ODBC 3
// driver, its SQLGetStmtOption otherwise (each standing in for the other when
// missing). True only when the driver answered SQL_SUCCESS.
bool stmt_read_back(statement_rec* s, SQLINTEGER attribute, SQLULEN* value);

// What a check answers when it refuses nothing.
inline constexpr sqlstate_id no_refusal = ss_00000;

// The manager keeps row counts in 32 bits; a count that does not fit them
// (a negative count passed as unsigned, for one) is refused rather than cut.
inline bool row_count_fits(SQLULEN value) { return value <= UINT32_MAX; }

// Records a row count the driver accepted: the value set, or the one the
// driver substituted when it answered SQL_SUCCESS_WITH_INFO and tells it.
void stmt_keep_row_count(statement_rec* s, SQLINTEGER attribute, SQLULEN value, SQLRETURN rc, uint32_t* field);
