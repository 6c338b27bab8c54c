// Descriptor functions: logged and answered, without a descriptor model of
// their own yet. SQLGetStmtAttr hands out the implicit descriptors and
// SQLAllocHandle explicit ones, so the manager's mapping of descriptor
// handles shows in the log.
#include "state.h"
#include "text.h"

using namespace testdrv;

namespace {

template <class C>
SQLRETURN get_desc_field(const char* name, SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                         SQLINTEGER buffer_length, SQLINTEGER* length) {
  return on<Desc>(name, desc, fmt("rec", record, "field", field, "buflen", buffer_length), [&](Desc&) {
    if (value) *static_cast<SQLLEN*>(value) = 0;
    if (length) *length = sizeof(SQLLEN);
    return SQL_SUCCESS;
  });
}

template <class C>
SQLRETURN set_desc_field(const char* name, SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                         SQLINTEGER length) {
  return on<Desc>(name, desc,
                  fmt("rec", record, "field", field, "value", reinterpret_cast<SQLULEN>(value), "len", length),
                  [](Desc&) { return SQL_SUCCESS; });
}

template <class C>
SQLRETURN get_desc_rec(const char* name, SQLHDESC desc, SQLSMALLINT record, C* out, SQLSMALLINT buffer_length,
                       SQLSMALLINT* length, SQLSMALLINT* type, SQLSMALLINT* subtype, SQLLEN* octets,
                       SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable) {
  return on<Desc>(name, desc, fmt("rec", record, "buflen", buffer_length), [&](Desc&) {
    copy_out(std::string(), out, buffer_length, length);
    for (SQLSMALLINT* p : {type, subtype, precision, scale, nullable}) {
      if (p) *p = 0;
    }
    if (octets) *octets = 0;
    return SQL_SUCCESS;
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
  return on<Desc>("SQLSetDescRec", desc, args, [](Desc&) { return SQL_SUCCESS; });
}

TESTDRV_API SQLCopyDesc(SQLHDESC source, SQLHDESC target) {
  return on<Desc>("SQLCopyDesc", target, "",
                  [&](Desc&) -> SQLRETURN { return find<Desc>(source) ? SQL_SUCCESS : SQL_INVALID_HANDLE; });
}
