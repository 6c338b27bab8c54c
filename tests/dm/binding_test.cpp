// Lazy binding of driver entries, the choice among the W, plain and A names,
// and the ODBC 2/3 rule.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include "dm/connection.h"
#include "dm/driver_call.h"
#include "dm/env.h"

namespace {

// These bodies never run, because the tests compare only addresses and indexes. There are two so
// that a test can tell by pointer which slot was picked.
extern "C" void fake_entry_one() {}
extern "C" void fake_entry_two() {}

// A driver record over the dummy library, which exports SQLNumParams only;
// other entries are planted in their slots.
class Binding : public ::testing::Test {
 protected:
  // The records are wired by hand, connection to environment and driver record, so no environment
  // or connection is opened through the public API. Both versions start at 3, and tests that need
  // another value change the record directly.
  void SetUp() override {
    library_ = dlopen(CONN_DUMMY_LIBRARY, RTLD_NOW);
    ASSERT_NE(library_, nullptr);
    drv_.library = library_;
    drv_.driver_odbc_version = 3;
    env_.odbc_version = 3;
    conn_.env = &env_;
    conn_.driver_env = &drv_;
  }
  void TearDown() override { dlclose(library_); }
  // Writes straight into the slot table that _veltodm_getproc fills, so the entry looks already
  // bound even though the library does not export it.
  void plant(dm_func_index f, driver_fn fn = fake_entry_one) { drv_.entry_points[f] = fn; }

  void* library_ = nullptr;
  // Value-initialised, so each slot starts null, meaning not bound. GoogleTest builds a new
  // fixture per test, so planted entries do not carry over.
  driver_env_rec drv_{};
  app_env_rec env_{};
  connection_rec conn_{};
};

TEST_F(Binding, GetprocRefusesOutOfRangeAndMissingRecords) {
  plant(dmf_SQLConnect);
  // Function numbers index entry_points, so a bad one, 0 included, must yield null and not a read
  // outside the usable slots.
  for (int func : {0, -1, 154, 1000}) EXPECT_EQ(_veltodm_getproc(&conn_, func), nullptr) << func;
  // The function number is valid here, so the null result comes from the missing driver record
  // alone.
  connection_rec bare{};
  EXPECT_EQ(_veltodm_getproc(&bare, dmf_SQLConnect), nullptr);
  EXPECT_EQ(_veltodm_getproc(nullptr, dmf_SQLConnect), nullptr);
}

TEST_F(Binding, GetprocBindsOnceAndLooksMissingEntriesUpAgain) {
  driver_fn bound = _veltodm_getproc(&conn_, dmf_SQLNumParams);
  EXPECT_EQ(reinterpret_cast<void*>(bound), dlsym(library_, "SQLNumParams"));
  EXPECT_EQ(drv_.entry_points[dmf_SQLNumParams], bound);

  // A failed lookup leaves the slot null and stores no "missing" mark, so a later call can still
  // find the entry.
  EXPECT_EQ(_veltodm_getproc(&conn_, dmf_SQLPrepare), nullptr);
  EXPECT_EQ(drv_.entry_points[dmf_SQLPrepare], nullptr);
  // A slot once bound answers without a lookup.
  plant(dmf_SQLPrepare);
  EXPECT_EQ(_veltodm_getproc(&conn_, dmf_SQLPrepare), fake_entry_one);
}

// Which forms of SQLPrepare the driver has, and the index that should be chosen;
// dmf_UNKNOWN_FUNCTION means no usable form.
struct VariantCase {
  bool unicode;
  bool has_wide, has_plain, has_narrow;
  dm_func_index expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct.
void PrintTo(const VariantCase& c, std::ostream* os) {
  *os << (c.unicode ? "unicode" : "narrow") << " W" << c.has_wide << " plain" << c.has_plain << " A" << c.has_narrow;
}

class VariantChoice : public Binding, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(VariantChoice, PicksTheDriversForm) {
  const VariantCase& c = GetParam();
  drv_.unicode_driver = c.unicode;
  // A form left unplanted is truly missing, since the dummy library exports none of the three and
  // a lookup finds nothing.
  if (c.has_wide) plant(dmf_SQLPrepareW);
  if (c.has_plain) plant(dmf_SQLPrepare);
  if (c.has_narrow) plant(dmf_SQLPrepareA);
  // The request uses the plain number; the returned index tells which form was picked.
  driver_entry e = driver_entry_for(&conn_, dmf_SQLPrepare);
  EXPECT_EQ(bool(e), c.expected != dmf_UNKNOWN_FUNCTION);
  if (e) {
    EXPECT_EQ(e.index, c.expected);
  }
}

// An 8-bit driver takes the plain name first, then the A name. With only the W name, as in the
// last row, it gets nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, VariantChoice,
    ::testing::Values(VariantCase{true, true, true, true, dmf_SQLPrepareW},
                      // A Unicode driver never falls back to an 8-bit name.
                      VariantCase{true, false, true, true, dmf_UNKNOWN_FUNCTION},
                      VariantCase{false, true, true, true, dmf_SQLPrepare},
                      VariantCase{false, true, false, true, dmf_SQLPrepareA},
                      VariantCase{false, true, false, false, dmf_UNKNOWN_FUNCTION}));

TEST_F(Binding, FunctionsWithoutTextUseThePlainNameOnEveryDriver) {
  drv_.unicode_driver = 1;
  plant(dmf_SQLExecute);
  EXPECT_EQ(driver_entry_for(&conn_, dmf_SQLExecute).index, dmf_SQLExecute);
  plant(dmf_SQLSetStmtOption);
  // The A slot holds a different function, so the pointer check shows that the plain entry won
  // although both exist.
  plant(dmf_SQLSetStmtOptionA, fake_entry_two);
  EXPECT_EQ(driver_entry_for(&conn_, dmf_SQLSetStmtOption).fn, fake_entry_one);
}

// These are pure number mappings that need no driver; dmf_UNKNOWN_FUNCTION means the function has
// no such form.
TEST(FunctionForms, WideAndNarrowNumbersFollowTheTable) {
  EXPECT_EQ(wide_form_of(dmf_SQLConnect), dmf_SQLConnectW);
  EXPECT_EQ(narrow_form_of(dmf_SQLConnect), dmf_SQLConnectA);
  EXPECT_EQ(wide_form_of(dmf_SQLSetStmtAttr), dmf_SQLSetStmtAttrW);
  EXPECT_EQ(narrow_form_of(dmf_SQLSetStmtAttr), dmf_SQLSetStmtAttrA);
  EXPECT_EQ(wide_form_of(dmf_SQLExecute), dmf_UNKNOWN_FUNCTION);
  EXPECT_EQ(wide_form_of(dmf_SQLSetStmtOption), dmf_UNKNOWN_FUNCTION);
}

struct RuleCase {
  int app, driver;
  bool has_v2, has_v3;
  odbc_form expected;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
  *os << "app" << c.app << " driver" << c.driver << " v2:" << c.has_v2 << " v3:" << c.has_v3;
}

class OdbcVersionRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(OdbcVersionRule, ChoosesTheForm) {
  const RuleCase& c = GetParam();
  EXPECT_EQ(odbc_version_rule(c.app, c.driver, c.has_v2, c.has_v3), c.expected);
}

// With both forms present the application's version decides: application 2 on driver 3 gives v2,
// and application 3 on driver 2 gives v3. With one form missing the other is used, so application
// 3 with only v2 gets v2.
INSTANTIATE_TEST_SUITE_P(Table, OdbcVersionRule,
                         ::testing::Values(RuleCase{2, 2, true, true, odbc_form::v2},
                                           RuleCase{2, 3, true, true, odbc_form::v2},
                                           RuleCase{3, 3, true, true, odbc_form::v3},
                                           RuleCase{3, 2, true, true, odbc_form::v3},
                                           RuleCase{3, 3, true, false, odbc_form::v2},
                                           RuleCase{2, 3, false, true, odbc_form::v3},
                                           // An ODBC 2 driver without the ODBC 2 form is served by
                                           // the ODBC 3 form it has.
                                           RuleCase{2, 2, false, true, odbc_form::v3},
                                           RuleCase{2, 2, false, false, odbc_form::none},
                                           RuleCase{3, 3, false, false, odbc_form::none}));

TEST_F(Binding, PairsFollowTheApplicationsVersion) {
  plant(dmf_SQLTransact, fake_entry_one);
  plant(dmf_SQLEndTran, fake_entry_two);
  env_.odbc_version = 2;
  EXPECT_EQ(driver_entry_2or3(&conn_, dmf_SQLTransact, dmf_SQLEndTran).index, dmf_SQLTransact);
  // Changing the environment is enough to change the answer, so the version must be read at each
  // call and not remembered with the bound slots.
  env_.odbc_version = 3;
  EXPECT_EQ(driver_entry_2or3(&conn_, dmf_SQLTransact, dmf_SQLEndTran).index, dmf_SQLEndTran);
  // Emptying the slot makes SQLEndTran missing, as the library does not export it either, so the
  // ODBC 3 application falls back to SQLTransact.
  drv_.entry_points[dmf_SQLEndTran] = nullptr;
  EXPECT_EQ(driver_entry_2or3(&conn_, dmf_SQLTransact, dmf_SQLEndTran).index, dmf_SQLTransact);
}

}  // namespace
