// Column attributes of SQLColAttributes and SQLColAttribute, and the value an
// SQLColAttribute call returned, in the argument its field uses.
#include <span>

#include "print_lines.h"
#include "printers.h"

namespace {

using velto::trace::named_value;

// Turns the field code of a column attribute call into trace lines: the name of the field and,
// after the call, the value that came back. The ODBC 2 path is a plain lookup in a table of names.
// The ODBC 3 path finds a row that also holds the kind of the value, and the data printer uses
// that kind to choose between the character buffer and the numeric argument. The tables are
// constant, and no state is kept between calls.
constexpr named_value odbc2_attribute_names[] = {
    VELTO_NAMED(SQL_COLUMN_COUNT),          VELTO_NAMED(SQL_COLUMN_NAME),
    VELTO_NAMED(SQL_COLUMN_TYPE),           VELTO_NAMED(SQL_COLUMN_LENGTH),
    VELTO_NAMED(SQL_COLUMN_PRECISION),      VELTO_NAMED(SQL_COLUMN_SCALE),
    VELTO_NAMED(SQL_COLUMN_DISPLAY_SIZE),   VELTO_NAMED(SQL_COLUMN_NULLABLE),
    VELTO_NAMED(SQL_COLUMN_UNSIGNED),       VELTO_NAMED(SQL_COLUMN_MONEY),
    VELTO_NAMED(SQL_COLUMN_UPDATABLE),      VELTO_NAMED(SQL_COLUMN_AUTO_INCREMENT),
    VELTO_NAMED(SQL_COLUMN_CASE_SENSITIVE), VELTO_NAMED(SQL_COLUMN_SEARCHABLE),
    VELTO_NAMED(SQL_COLUMN_TYPE_NAME),      VELTO_NAMED(SQL_COLUMN_TABLE_NAME),
    VELTO_NAMED(SQL_COLUMN_OWNER_NAME),     VELTO_NAMED(SQL_COLUMN_QUALIFIER_NAME),
    VELTO_NAMED(SQL_COLUMN_LABEL),
};

// What the value of a field is, and so which argument carries it.
enum class value_kind { text, number, boolean, nullable, searchable, unnamed, updatable };

struct field {
  named_value id;
  value_kind kind;
};

// The # takes the constant's spelling before it is expanded, so FIELD(SQL_DESC_COUNT, number) puts
// the code 1001 beside the text "SQL_DESC_COUNT".
#define FIELD(constant, kind) \
  field { {(constant), #constant}, value_kind::kind }

// The kind must match the argument the standard uses for the field: a numeric field marked text
// would have its character buffer printed although the call put nothing there. Code 1,
// SQL_COLUMN_NAME in the ODBC 2 table, has no row here and shows as unknown.
constexpr field odbc3_fields[] = {
    FIELD(SQL_DESC_CONCISE_TYPE, number),      FIELD(SQL_DESC_DISPLAY_SIZE, number),
    FIELD(SQL_DESC_UNSIGNED, boolean),         FIELD(SQL_DESC_FIXED_PREC_SCALE, boolean),
    FIELD(SQL_DESC_UPDATABLE, updatable),      FIELD(SQL_DESC_AUTO_UNIQUE_VALUE, boolean),
    FIELD(SQL_DESC_CASE_SENSITIVE, boolean),   FIELD(SQL_DESC_SEARCHABLE, searchable),
    FIELD(SQL_DESC_TYPE_NAME, text),           FIELD(SQL_DESC_TABLE_NAME, text),
    FIELD(SQL_DESC_SCHEMA_NAME, text),         FIELD(SQL_DESC_CATALOG_NAME, text),
    FIELD(SQL_DESC_LABEL, text),               FIELD(SQL_DESC_BASE_COLUMN_NAME, text),
    FIELD(SQL_DESC_BASE_TABLE_NAME, text),     FIELD(SQL_DESC_LITERAL_PREFIX, text),
    FIELD(SQL_DESC_LITERAL_SUFFIX, text),      FIELD(SQL_DESC_LOCAL_TYPE_NAME, text),
    FIELD(SQL_DESC_NUM_PREC_RADIX, number),    FIELD(SQL_DESC_COUNT, number),
    FIELD(SQL_DESC_TYPE, number),              FIELD(SQL_DESC_LENGTH, number),
    FIELD(SQL_DESC_PRECISION, number),         FIELD(SQL_DESC_SCALE, number),
    FIELD(SQL_DESC_NULLABLE, nullable),        FIELD(SQL_DESC_NAME, text),
    FIELD(SQL_DESC_UNNAMED, unnamed),          FIELD(SQL_DESC_OCTET_LENGTH, number),
};

// Null means the code has no row; both callers test for it before they use the result.
const field* find_field(SQLUSMALLINT id) {
  for (const field& f : odbc3_fields)
    if (f.id.value == id) return &f;
  return nullptr;
}

constexpr named_value searchable_names[] = {VELTO_NAMED(SQL_PRED_NONE), VELTO_NAMED(SQL_PRED_CHAR),
                                            VELTO_NAMED(SQL_PRED_BASIC), VELTO_NAMED(SQL_PRED_SEARCHABLE)};
constexpr named_value unnamed_names[] = {VELTO_NAMED(SQL_NAMED), VELTO_NAMED(SQL_UNNAMED)};
constexpr named_value updatable_names[] = {VELTO_NAMED(SQL_ATTR_READONLY), VELTO_NAMED(SQL_ATTR_WRITE),
                                           VELTO_NAMED(SQL_ATTR_READWRITE_UNKNOWN)};

// The name of an enumerated field's value, read at its full width.
const char* value_name(value_kind kind, SQLLEN value) {
  // There is no default branch, so a compiler that warns about unhandled enumerators points here
  // when a kind is added.
  switch (kind) {
    case value_kind::boolean:
      return value == 0 ? "SQL_FALSE" : "SQL_TRUE";
    case value_kind::nullable:
      return velto::trace::nullable_name(value);
    case value_kind::searchable:
      return velto::trace::name_of(searchable_names, value, "unknown searchable type");
    case value_kind::unnamed:
      return velto::trace::name_of(unnamed_names, value, "unknown named type");
    case value_kind::updatable:
      return velto::trace::name_of(updatable_names, value, "unknown updatable type");
    case value_kind::text:
    case value_kind::number:
      break;
  }
  // Text and numbers have no names. _trace_colattr3_data returns for both before its last line, so
  // this null never reaches the line printer.
  return nullptr;
}

}  // namespace

extern "C" void _trace_colattr2_type(SQLUSMALLINT attribute) {
  velto::trace::value_name_line("SQLUSMALLINT", attribute,
                                velto::trace::name_of(odbc2_attribute_names, attribute, "unknown option"));
}

extern "C" void _trace_colattr3_type(SQLUSMALLINT field) {
  // The parameter hides the struct of the same name, so the type needs the :: in front.
  const ::field* f = find_field(field);
  velto::trace::value_name_line("SQLUSMALLINT", field, f != nullptr ? f->id.name : "unknown option");
}

extern "C" void _trace_colattr3_data(SQLUSMALLINT field, const void* character_attribute, SQLSMALLINT buffer_length,
                                     const SQLSMALLINT* string_length, const SQLLEN* numeric_attribute, int wide,
                                     int output) {
  // Without output no row is looked up, so a non-null f also means that the call has returned
  // values to show.
  const ::field* f = output ? find_field(field) : nullptr;
  if (f != nullptr && f->kind == value_kind::text) {
    if (wide) {
      // The wide call counts its buffer and the returned length in bytes; the
      // text printer counts characters.
      const auto chars = static_cast<SQLSMALLINT>(buffer_length / static_cast<SQLSMALLINT>(sizeof(SQLWCHAR)));
      // Converted like the buffer size: 10 returned bytes are 5 characters where SQLWCHAR has 2
      // bytes. A null string_length is passed on as null, not as a length of 0.
      SQLSMALLINT returned_chars = 0;
      if (string_length != nullptr)
        returned_chars = static_cast<SQLSMALLINT>(*string_length / static_cast<SQLSMALLINT>(sizeof(SQLWCHAR)));
      _trace_string_w(static_cast<const SQLWCHAR*>(character_attribute), chars,
                      string_length != nullptr ? &returned_chars : nullptr, 1);
    } else {
      _trace_string(static_cast<const SQLCHAR*>(character_attribute), buffer_length, string_length, 1);
    }
    // Both lengths are shown as the call had them, in bytes for a wide call, not as the converted
    // characters.
    _trace_smallint(buffer_length);
    _trace_smallint_p(string_length, 1);
    _trace_len_p(numeric_attribute, 0);
    return;
  }
  _trace_pointer(character_attribute);
  _trace_smallint(buffer_length);
  if (f == nullptr) {
    // At entry, after a failed call, or for a field without a row.
    _trace_smallint_p(string_length, output);
    _trace_len_p(numeric_attribute, output);
    return;
  }
  // The call returns a string length for text fields only, so the 0 marks this one as no output.
  _trace_smallint_p(string_length, 0);
  // The null test must stay ahead of the last line, which reads through the pointer.
  if (f->kind == value_kind::number || numeric_attribute == nullptr) {
    _trace_len_p(numeric_attribute, 1);
    return;
  }
  velto::trace::address_name_line("SQLLEN", numeric_attribute, value_name(f->kind, *numeric_attribute));
}
