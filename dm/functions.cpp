#include "functions.h"

namespace {
// Checks at compile time that the list is dense and in index order, so that the
// table below can be built by position.
constexpr bool dense_in_order() {
  int expected = 1;
#define X(name, index) \
  if (index != expected++) return false;
#include "functions.def"
#undef X
  return expected == dmf_end;
}
static_assert(dense_in_order(), "functions.def must list indexes 1..153 in order");
}  // namespace

extern "C" const char* const odbcapi_symtab[dmf_end] = {
    "UNKNOWN FUNCTION",
#define X(name, index) #name,
#include "functions.def"
#undef X
};
