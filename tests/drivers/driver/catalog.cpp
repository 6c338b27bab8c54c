// The catalog functions and SQLGetTypeInfo: each logs its arguments and
// serves the scripted result sets, as an executed statement does.
#include "state.h"
#include "text.h"

using namespace testdrv;

namespace {

// Every function in the group ends here, so they differ only in the argument text they log. The
// handler open_results takes no arguments from the call, which means the names passed in do not
// filter the scripted rows.
SQLRETURN catalog(const char* name, SQLHSTMT stmt, const std::string& args) {
  return on<Stmt>(name, stmt, args, open_results);
}

// C selects how the four names are decoded, so the A and W entries produce log text in the same
// form. The labels are the keys a test uses to look up an argument, so renaming one breaks those
// lookups.
template <class C>
SQLRETURN tables(const char* name, SQLHSTMT stmt, C* catalog_name, SQLSMALLINT n1, C* schema, SQLSMALLINT n2, C* table,
                 SQLSMALLINT n3, C* type, SQLSMALLINT n4) {
  return catalog(name, stmt,
                 text_arg("catalog", catalog_name, n1) + text_arg("schema", schema, n2) + text_arg("table", table, n3) +
                     text_arg("type", type, n4));
}

// SQLColumns, SQLColumnPrivileges and SQLProcedureColumns: three names and a fourth.
template <class C>
SQLRETURN columns(const char* name, SQLHSTMT stmt, C* catalog_name, SQLSMALLINT n1, C* schema, SQLSMALLINT n2,
                  C* object, SQLSMALLINT n3, C* column, SQLSMALLINT n4) {
  // The labels are shared by all three functions: SQLColumns logs its table name as "object", and
  // SQLProcedureColumns logs its procedure name under the same key. SQLTables, by contrast, uses
  // "table".
  return catalog(name, stmt,
                 text_arg("catalog", catalog_name, n1) + text_arg("schema", schema, n2) +
                     text_arg("object", object, n3) + text_arg("column", column, n4));
}

// SQLPrimaryKeys, SQLProcedures and SQLTablePrivileges: three names.
template <class C>
SQLRETURN objects(const char* name, SQLHSTMT stmt, C* catalog_name, SQLSMALLINT n1, C* schema, SQLSMALLINT n2,
                  C* object, SQLSMALLINT n3) {
  // The third name is logged as "object" whichever function was called, be it a table or a
  // procedure; the entry name in the log tells them apart.
  return catalog(
      name, stmt,
      text_arg("catalog", catalog_name, n1) + text_arg("schema", schema, n2) + text_arg("object", object, n3));
}

template <class C>
SQLRETURN statistics(const char* name, SQLHSTMT stmt, C* catalog_name, SQLSMALLINT n1, C* schema, SQLSMALLINT n2,
                     C* table, SQLSMALLINT n3, SQLUSMALLINT unique, SQLUSMALLINT reserved) {
  // The two trailing numbers are logged as received, without a range check, so a test can see
  // exactly what reached the driver.
  return catalog(name, stmt,
                 text_arg("catalog", catalog_name, n1) + text_arg("schema", schema, n2) + text_arg("table", table, n3) +
                     fmt("unique", unique, "reserved", reserved));
}

template <class C>
SQLRETURN special_columns(const char* name, SQLHSTMT stmt, SQLUSMALLINT id_type, C* catalog_name, SQLSMALLINT n1,
                          C* schema, SQLSMALLINT n2, C* table, SQLSMALLINT n3, SQLUSMALLINT scope,
                          SQLUSMALLINT nullable) {
  // The pieces are joined in the order of the function's own parameters, which is why the
  // identifier type comes ahead of the names and the scope after them.
  return catalog(name, stmt,
                 fmt("idtype", id_type) + text_arg("catalog", catalog_name, n1) + text_arg("schema", schema, n2) +
                     text_arg("table", table, n3) + fmt("scope", scope, "nullable", nullable));
}

template <class C>
SQLRETURN foreign_keys(const char* name, SQLHSTMT stmt, C* pk_catalog, SQLSMALLINT n1, C* pk_schema, SQLSMALLINT n2,
                       C* pk_table, SQLSMALLINT n3, C* fk_catalog, SQLSMALLINT n4, C* fk_schema, SQLSMALLINT n5,
                       C* fk_table, SQLSMALLINT n6) {
  // The pk and fk prefixes keep the six labels distinct; with plain "catalog", "schema" and
  // "table" the two sides could not be told apart by key.
  return catalog(name, stmt,
                 text_arg("pkcatalog", pk_catalog, n1) + text_arg("pkschema", pk_schema, n2) +
                     text_arg("pktable", pk_table, n3) + text_arg("fkcatalog", fk_catalog, n4) +
                     text_arg("fkschema", fk_schema, n5) + text_arg("fktable", fk_table, n6));
}

// No text is passed, so C goes unused; the template form is there to let the entry macro produce
// the plain, A and W names.
template <class C>
SQLRETURN type_info(const char* name, SQLHSTMT stmt, SQLSMALLINT type) {
  return catalog(name, stmt, fmt("type", type));
}

// The fourth name is neutral because this list serves both tables, where it is a type, and
// columns, where it is a column. T becomes SQLCHAR or SQLWCHAR and must match the worker's C,
// since the pointers are passed on without a cast.
#define FOUR_NAMES_SIG(T)                                                                                   \
  (SQLHSTMT stmt, T * catalog_name, SQLSMALLINT n1, T * schema, SQLSMALLINT n2, T * object, SQLSMALLINT n3, \
   T * fourth, SQLSMALLINT n4)
// The parentheses make the list a single macro argument; TESTDRV_UNPAREN strips them inside the
// call. The names must be those declared in the matching parameter list.
#define FOUR_NAMES_ARGS (stmt, catalog_name, n1, schema, n2, object, n3, fourth, n4)
#define THREE_NAMES_SIG(T) \
  (SQLHSTMT stmt, T * catalog_name, SQLSMALLINT n1, T * schema, SQLSMALLINT n2, T * object, SQLSMALLINT n3)
#define THREE_NAMES_ARGS (stmt, catalog_name, n1, schema, n2, object, n3)
// Unlike the shared lists above, this one and those below serve one function each, so their
// argument names are written out at the point of use.
#define STATISTICS_SIG(T)                                                                                  \
  (SQLHSTMT stmt, T * catalog_name, SQLSMALLINT n1, T * schema, SQLSMALLINT n2, T * table, SQLSMALLINT n3, \
   SQLUSMALLINT unique, SQLUSMALLINT reserved)
#define SPECIAL_COLUMNS_SIG(T)                                                                                   \
  (SQLHSTMT stmt, SQLUSMALLINT id_type, T * catalog_name, SQLSMALLINT n1, T * schema, SQLSMALLINT n2, T * table, \
   SQLSMALLINT n3, SQLUSMALLINT scope, SQLUSMALLINT nullable)
#define FOREIGN_KEYS_SIG(T)                                                                                    \
  (SQLHSTMT stmt, T * pk_catalog, SQLSMALLINT n1, T * pk_schema, SQLSMALLINT n2, T * pk_table, SQLSMALLINT n3, \
   T * fk_catalog, SQLSMALLINT n4, T * fk_schema, SQLSMALLINT n5, T * fk_table, SQLSMALLINT n6)
#define TYPE_INFO_SIG(T) (SQLHSTMT stmt, SQLSMALLINT type)

}  // namespace

// Each line defines three exported functions. Swapping two names of the same type in the argument
// list would still compile but would log values under the wrong labels.
TESTDRV_TEXT_ENTRIES(SQLTables, tables, FOUR_NAMES_SIG, FOUR_NAMES_ARGS)
TESTDRV_TEXT_ENTRIES(SQLColumns, columns, FOUR_NAMES_SIG, FOUR_NAMES_ARGS)
TESTDRV_TEXT_ENTRIES(SQLColumnPrivileges, columns, FOUR_NAMES_SIG, FOUR_NAMES_ARGS)
TESTDRV_TEXT_ENTRIES(SQLProcedureColumns, columns, FOUR_NAMES_SIG, FOUR_NAMES_ARGS)
TESTDRV_TEXT_ENTRIES(SQLPrimaryKeys, objects, THREE_NAMES_SIG, THREE_NAMES_ARGS)
TESTDRV_TEXT_ENTRIES(SQLProcedures, objects, THREE_NAMES_SIG, THREE_NAMES_ARGS)
TESTDRV_TEXT_ENTRIES(SQLTablePrivileges, objects, THREE_NAMES_SIG, THREE_NAMES_ARGS)
TESTDRV_TEXT_ENTRIES(SQLStatistics, statistics, STATISTICS_SIG,
                     (stmt, catalog_name, n1, schema, n2, table, n3, unique, reserved))
TESTDRV_TEXT_ENTRIES(SQLSpecialColumns, special_columns, SPECIAL_COLUMNS_SIG,
                     (stmt, id_type, catalog_name, n1, schema, n2, table, n3, scope, nullable))
TESTDRV_TEXT_ENTRIES(SQLForeignKeys, foreign_keys, FOREIGN_KEYS_SIG,
                     (stmt, pk_catalog, n1, pk_schema, n2, pk_table, n3, fk_catalog, n4, fk_schema, n5, fk_table, n6))
TESTDRV_TEXT_ENTRIES(SQLGetTypeInfo, type_info, TYPE_INFO_SIG, (stmt, type))
