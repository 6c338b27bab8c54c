// The record head and one printer per kind of argument a trace record shows.
//
// Every printer writes whole lines through the operations of emit.h. A value
// argument prints "\t\t<label>   <value>", a pointer argument
// "\t\t<label> * <address>" with the value behind it in parentheses where the
// printer shows it; labels are cut or padded to 15 columns. Printers that take
// an output flag read what a pointer points to only when the flag is set, and
// never through a null pointer (a null pointer prints "0x0").
#pragma once

#include <sqlext.h>

extern "C" {

// The record head: the time line and the ENTER line (leave != 1) or the EXIT
// line with the return code and its name (leave == 1). func is a
// dm_func_index. After a rollover of the trace file the head writes nothing.
void _trace_print_function(int func, int leave, int retcode);

// Handles and plain values.
void _trace_handle(SQLSMALLINT handle_type, SQLHANDLE handle);
void _trace_handle_p(SQLSMALLINT handle_type, SQLHANDLE* handle, int output);
void _trace_handletype(SQLSMALLINT handle_type);
void _trace_smallint(SQLSMALLINT value);
void _trace_usmallint(SQLUSMALLINT value);
void _trace_integer(SQLINTEGER value);
void _trace_uinteger(SQLUINTEGER value);
void _trace_len(SQLLEN value);
void _trace_ulen(SQLULEN value);
void _trace_pointer(const void* pointer);

// Values behind pointers.
void _trace_smallint_p(const SQLSMALLINT* value, int output);
void _trace_usmallint_p(const SQLUSMALLINT* value, int output);
void _trace_integer_p(const SQLINTEGER* value, int output);
void _trace_uinteger_p(const SQLUINTEGER* value, int output);
void _trace_len_p(const SQLLEN* value, int output);
void _trace_ulen_p(const SQLULEN* value, int output);

// Lengths: a text's length under the caller's label ("(SQL_NTS)" after -3),
// and an attribute's buffer length with the names of its special values.
void _trace_stringlen(const char* label, SQLINTEGER length);
void _trace_bufferlen(SQLINTEGER length);

// Text: the address line and, with the output flag, the text boxed. The length
// is the value behind returned_length when given (an output text, never shown
// past the caller's buffer of `length`), else `length`; SQL_NTS counts up to
// the terminator. Wide lengths count characters.
void _trace_string(const SQLCHAR* text, SQLSMALLINT length, const SQLSMALLINT* returned_length, int output);
void _trace_string_w(const SQLWCHAR* text, SQLSMALLINT length, const SQLSMALLINT* returned_length, int output);

// Type codes with their names.
void _trace_c_type(SQLSMALLINT c_type);
void _trace_sql_type(SQLSMALLINT sql_type);
void _trace_sql_type_p(const SQLSMALLINT* sql_type, int output);
void _trace_sql_subtype(const SQLSMALLINT* sql_type, const SQLSMALLINT* subtype, int output);
void _trace_inouttype(SQLSMALLINT parameter_type);

// Constant decoders: each prints one line with the value and its name.
void _trace_stats_unique(SQLUSMALLINT value);
void _trace_stats_accuracy(SQLUSMALLINT value);
void _trace_envattr_type(SQLINTEGER value);
void _trace_descfield_type(SQLSMALLINT value);
void _trace_connattr_type(SQLINTEGER value);
void _trace_tran_completion(SQLSMALLINT value);
void _trace_setpos_irow(SQLUSMALLINT value);
void _trace_setpos_oper(SQLUSMALLINT value);
void _trace_setpos_lock(SQLUSMALLINT value);
void _trace_diag_type(SQLSMALLINT value);
void _trace_spcols_type(SQLUSMALLINT value);
void _trace_spcols_scope(SQLUSMALLINT value);
void _trace_spcols_null(SQLUSMALLINT value);
void _trace_scrollopt_type(SQLUSMALLINT value);
void _trace_fetchtype(SQLUSMALLINT value);
void _trace_typeinfo(SQLSMALLINT value);
void _trace_freestmt_option(SQLINTEGER value);
void _trace_stmtopt_type(SQLUSMALLINT value);
void _trace_connopt_type(SQLUSMALLINT value);
void _trace_stmtattr_type(SQLINTEGER value);
void _trace_direction(SQLUSMALLINT value);
void _trace_desc_null(const SQLSMALLINT* nullable, int output);

// The information type of SQLGetInfo and, with the output flag, the value it
// returned in the form of its kind. char_kind is 'A' or 'W'.
void _trace_getinfo(SQLUSMALLINT info_type, const void* value, SQLSMALLINT buffer_length,
                    const SQLSMALLINT* string_length, int output, char char_kind);

// SQLGetFunctions: the function identifier (as an argument line, or boxed
// when argument_form is 0) and the answer behind supported.
void _trace_func_name(SQLUSMALLINT function, int argument_form);
void _trace_func_result(SQLUSMALLINT function, const SQLUSMALLINT* supported, int leave);

// Column attributes of SQLColAttributes and SQLColAttribute, and the value
// SQLColAttribute returned in the argument its field uses.
void _trace_colattr2_type(SQLUSMALLINT attribute);
void _trace_colattr3_type(SQLUSMALLINT field);
void _trace_colattr3_data(SQLUSMALLINT field, const void* character_attribute, SQLSMALLINT buffer_length,
                          const SQLSMALLINT* string_length, const SQLLEN* numeric_attribute, int wide, int output);

// Connection strings, printed with every password value masked.
void _trace_connstr(const SQLCHAR* text, SQLSMALLINT length, const SQLSMALLINT* returned_length, int output);
void _trace_connstr_w(const SQLWCHAR* text, SQLSMALLINT length, const SQLSMALLINT* returned_length, int output);
char* _trace_connstr_hidepwd(char* text);
void _trace_drvcn_completion(SQLUSMALLINT completion);

// The value SQLGetData placed in the application's buffer, by its C type.
void _trace_data(SQLSMALLINT c_type, const void* value, SQLLEN buffer_length, const SQLLEN* indicator, int output);

}  // extern "C"
