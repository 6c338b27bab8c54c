// Descriptor functions over a small descriptor model: fields are kept by
// record and field as they were set, text fields as text; an IRD describes its
// statement's result set. SQLGetStmtAttr hands out the implicit descriptors
// and SQLAllocHandle explicit ones, so the manager's mapping of descriptor
// handles shows in the log.
#include "state.h"
#include "text.h"

using namespace testdrv;

namespace {

bool text_field(SQLSMALLINT field) {
  switch (field) {
    case SQL_DESC_TYPE_NAME: case SQL_DESC_TABLE_NAME: case SQL_DESC_SCHEMA_NAME: case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_LABEL: case SQL_DESC_BASE_COLUMN_NAME: case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_LITERAL_PREFIX: case SQL_DESC_LITERAL_SUFFIX: case SQL_DESC_LOCAL_TYPE_NAME: case SQL_DESC_NAME:
      return true;
    default:
      return false;
  }
}

// What an IRD says of a column of its statement's result set.
const Column* described(const Desc& d, SQLSMALLINT record) {
  const ResultSet* r = d.ird && d.owner ? d.owner->result() : nullptr;
  if (r == nullptr || record < 1 || size_t(record) > r->columns.size()) return nullptr;
  return &r->columns[record - 1];
}

std::optional<std::string> text_of(const Desc& d, SQLSMALLINT record, SQLSMALLINT field) {
  if (auto it = d.texts.find({record, field}); it != d.texts.end()) return it->second;
  if (const Column* c = described(d, record); c && (field == SQL_DESC_NAME || field == SQL_DESC_LABEL)) return c->name;
  return std::nullopt;
}

SQLULEN number_of(const Desc& d, SQLSMALLINT record, SQLSMALLINT field) {
  if (auto it = d.numbers.find({record, field}); it != d.numbers.end()) return it->second;
  if (d.ird && field == SQL_DESC_COUNT && d.owner && d.owner->result()) return d.owner->result()->columns.size();
  if (const Column* c = described(d, record)) {
    if (field == SQL_DESC_TYPE || field == SQL_DESC_CONCISE_TYPE) return SQLULEN(c->type);
    if (field == SQL_DESC_LENGTH) return c->size;
    if (field == SQL_DESC_NULLABLE) return SQLULEN(c->nullable);
  }
  return 0;
}

template <class C>
SQLRETURN get_desc_field(const char* name, SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                         SQLINTEGER buffer_length, SQLINTEGER* length) {
  return on<Desc>(name, desc, fmt("rec", record, "field", field, "value", static_cast<const void*>(value), "buflen",
                                  buffer_length),
                  [&](Desc& d) -> SQLRETURN {
                    if (text_field(field)) {
                      const std::string text = text_of(d, record, field).value_or("");
                      if (copy_out(text, static_cast<C*>(value), buffer_length, length, true)) return SQL_SUCCESS;
                      post(d, "01004", "String data, right truncated");
                      return SQL_SUCCESS_WITH_INFO;
                    }
                    if (value) *static_cast<SQLULEN*>(value) = number_of(d, record, field);
                    if (length) *length = sizeof(SQLULEN);
                    return SQL_SUCCESS;
                  });
}

template <class C>
SQLRETURN set_desc_field(const char* name, SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                         SQLINTEGER length) {
  const bool text = text_field(field);
  // Text lengths count bytes, or SQL_NTS.
  const auto chars = length == SQL_NTS ? SQL_NTS : length / SQLINTEGER(sizeof(C));
  const std::string args = text ? fmt("rec", record, "field", field, "value", quoted(static_cast<C*>(value), chars),
                                      "len", length)
                                : fmt("rec", record, "field", field, "value", reinterpret_cast<SQLULEN>(value), "len",
                                      length);
  return on<Desc>(name, desc, args, [&](Desc& d) -> SQLRETURN {
    if (d.ird && !(record == 0 && (field == SQL_DESC_ARRAY_STATUS_PTR || field == SQL_DESC_ROWS_PROCESSED_PTR))) {
      post(d, "HY016", "Cannot modify an implementation row descriptor");
      return SQL_ERROR;
    }
    if (text) {
      d.texts[{record, field}] = text_in(static_cast<C*>(value), chars).value_or("");
    } else {
      d.numbers[{record, field}] = reinterpret_cast<SQLULEN>(value);
    }
    return SQL_SUCCESS;
  });
}

template <class C>
SQLRETURN get_desc_rec(const char* name, SQLHDESC desc, SQLSMALLINT record, C* out, SQLSMALLINT buffer_length,
                       SQLSMALLINT* length, SQLSMALLINT* type, SQLSMALLINT* subtype, SQLLEN* octets,
                       SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable) {
  return on<Desc>(name, desc, fmt("rec", record, "name", static_cast<const void*>(out), "buflen", buffer_length),
                  [&](Desc& d) -> SQLRETURN {
                    if (type) *type = SQLSMALLINT(number_of(d, record, SQL_DESC_TYPE));
                    if (subtype) *subtype = SQLSMALLINT(number_of(d, record, SQL_DESC_DATETIME_INTERVAL_CODE));
                    if (octets) *octets = SQLLEN(number_of(d, record, SQL_DESC_OCTET_LENGTH));
                    if (precision) *precision = SQLSMALLINT(number_of(d, record, SQL_DESC_PRECISION));
                    if (scale) *scale = SQLSMALLINT(number_of(d, record, SQL_DESC_SCALE));
                    if (nullable) *nullable = SQLSMALLINT(number_of(d, record, SQL_DESC_NULLABLE));
                    if (copy_out(text_of(d, record, SQL_DESC_NAME).value_or(""), out, buffer_length, length))
                      return SQL_SUCCESS;
                    post(d, "01004", "String data, right truncated");
                    return SQL_SUCCESS_WITH_INFO;
                  });
}

#define GET_DESC_FIELD_SIG(T)                                                                        \
  (SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER buffer_length, \
   SQLINTEGER * length)
#define SET_DESC_FIELD_SIG(T) \
  (SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER length)
#define GET_DESC_REC_SIG(T)                                                                                         \
  (SQLHDESC desc, SQLSMALLINT record, T * out, SQLSMALLINT buffer_length, SQLSMALLINT * length, SQLSMALLINT * type, \
   SQLSMALLINT * subtype, SQLLEN * octets, SQLSMALLINT * precision, SQLSMALLINT * scale, SQLSMALLINT * nullable)

}  // namespace

TESTDRV_TEXT_ENTRIES(SQLGetDescField, get_desc_field, GET_DESC_FIELD_SIG,
                     (desc, record, field, value, buffer_length, length))
TESTDRV_TEXT_ENTRIES(SQLSetDescField, set_desc_field, SET_DESC_FIELD_SIG, (desc, record, field, value, length))
TESTDRV_TEXT_ENTRIES(SQLGetDescRec, get_desc_rec, GET_DESC_REC_SIG,
                     (desc, record, out, buffer_length, length, type, subtype, octets, precision, scale, nullable))

TESTDRV_API SQLSetDescRec(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subtype, SQLLEN length,
                          SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN*, SQLLEN*) {
  const std::string args = fmt("rec", record, "type", type, "subtype", subtype, "len", length, "precision", precision,
                               "scale", scale, "data", static_cast<const void*>(data));
  return on<Desc>("SQLSetDescRec", desc, args, [&](Desc& d) -> SQLRETURN {
    if (d.ird) {
      post(d, "HY016", "Cannot modify an implementation row descriptor");
      return SQL_ERROR;
    }
    d.numbers[{record, SQL_DESC_TYPE}] = SQLULEN(type);
    d.numbers[{record, SQL_DESC_OCTET_LENGTH}] = SQLULEN(length);
    d.numbers[{record, SQL_DESC_DATA_PTR}] = reinterpret_cast<SQLULEN>(data);
    return SQL_SUCCESS;
  });
}

TESTDRV_API SQLCopyDesc(SQLHDESC source, SQLHDESC target) {
  return on<Desc>("SQLCopyDesc", source,
                  fmt("source", static_cast<const void*>(source), "target", static_cast<const void*>(target)),
                  [&](Desc& from) -> SQLRETURN {
                    Desc* to = find<Desc>(target);
                    if (to == nullptr) return SQL_INVALID_HANDLE;
                    if (to->ird) {
                      post(from, "HY016", "Cannot modify an implementation row descriptor");
                      return SQL_ERROR;
                    }
                    to->numbers = from.numbers;
                    to->texts = from.texts;
                    return SQL_SUCCESS;
                  });
}
