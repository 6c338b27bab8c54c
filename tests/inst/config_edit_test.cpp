/*
 * Checks how edits to a parsed INI image change its entries and the file written from it. The
 * table-driven cases load a text, apply their writes in order and compare the whole rewritten
 * file, so spacing and comments count as much as values. The remaining tests look at the image
 * directly: where an insert lands when the array must grow, that refused writes leave no trace,
 * and that a write clears the current position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ini_support.h"
#include "inst/config.h"
#include "sandbox.h"

namespace {

using velto_test::ConfigSandbox;
using velto_test::load_text;

struct write_op {
  const char* section;
  const char* key;    // NULL: delete the section
  const char* value;  // NULL: delete the key
};

// An empty list of ops shows what the rewrite alone does to the layout.
struct edit_case {
  const char* name;
  std::string input;
  std::vector<write_op> ops;
  std::string output;  // the file after the commit
};

class Edit : public ::testing::TestWithParam<edit_case> {};

TEST_P(Edit, RewritesAsExpected) {
  const edit_case& c = GetParam();
  ConfigSandbox box;
  auto image = load_text(box, c.input);
  ASSERT_TRUE(image);
  for (const auto& op : c.ops) ASSERT_EQ(_veltodm_cfg_write(image.get(), op.section, op.key, op.value), 0);
  EXPECT_EQ(velto_test::rewrite(image.get()), c.output);
}

// Names match without regard to case, and a replaced key keeps its old spelling. Keys are padded
// to the longest in their section, so k gets six extra spaces beside longkey. A deletion takes the
// "; about" comments directly above its target, while one written without a space, such as
// ";trailing note", stays.
const edit_case kEdits[] = {
    {"SetInEmptyImage", "", {{"mydsn", "Driver", "/lib/x.so"}}, "[mydsn]\nDriver = /lib/x.so\n"},
    {"KeysAlignPerSection", "[a]\nk=1\nlongkey=2\n[b]\n", {}, "[a]\nk       = 1\nlongkey = 2\n\n[b]\n"},
    {"HeaderComment", "[a] # note\n", {}, "[a]\t; note\n"},
    {"ReplaceKeepsComment", "[a]\nK = 1 ; why\n", {{"a", "k", "2"}}, "[a]\nK = 2\t; why\n"},
    {"InsertBeforeNextHeader", "[a]\nx=1\n; about b\n[b]\ny=2\n", {{"A", "new", "v"}},
     "[a]\nx   = 1\n; about b\nnew = v\n\n[b]\ny = 2\n"},
    {"AppendToLastSection", "[a]\nx=1\n", {{"a", "y", "2"}, {"a", "y", "3"}}, "[a]\nx = 1\ny = 3\n"},
    {"DeleteSectionTakesItsLeadingComments",
     "[a]\nx=1\n;trailing note\n; about b\n[b]\ny=2\n; about c\n[c]\n", {{"b", nullptr, nullptr}},
     "[a]\nx = 1\n;trailing note\n\n; about c\n[c]\n"},
    {"DeleteFirstSection", "[a]\nx=1\n[b]\ny=2\n", {{"a", nullptr, nullptr}}, "[b]\ny = 2\n"},
    {"DeleteLastSectionKeepsTrailingComments", "[a]\nx=1\n[b]\ny=2\n; end\n;\n", {{"b", nullptr, nullptr}},
     "[a]\nx = 1\n; end\n;\n"},
    {"DeleteKeyTakesLeadingCommentsKeepsContinuations", "[a]\n;note\n; about k\n;\nk=1\n  more\nz=2\n",
     {{"a", "k", nullptr}}, "[a]\n;note\n  more\nz = 2\n"},
    {"DeleteNothing", "[a]\nx=1\n", {{"zz", nullptr, nullptr}, {"a", "none", nullptr}}, "[a]\nx = 1\n"},
    {"QuotedKeyIsNotMatchedByWrite", "[a]\n\"Driver\" = q\n", {{"a", "Driver", "n"}},
     "[a]\n\"Driver\" = q\nDriver   = n\n"},
    {"OnlyFirstSectionOfName", "[a]\nx=1\n[A]\nx=2\n", {{"a", "x", "9"}}, "[a]\nx = 9\n\n[A]\nx = 2\n"},
};

INSTANTIATE_TEST_SUITE_P(Ini, Edit, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.name); });

// The header [a] is entry 0 and k0 to k100 are 1 to 101, so the new key must land at 102 and push
// [b] to 103. The last filler moves from before - 1 to before, which shows that the tail was
// shifted whole.
TEST(Edit, InsertThatGrowsTheArray) {
  ConfigSandbox box;
  std::string text = "[a]\n";
  for (int i = 0; i < 101; ++i) text.append("k").append(std::to_string(i)).append("=v\n");
  text += "[b]\nlast=1\n";
  auto image = load_text(box, text);
  config_image* im = image.get();
  while (im->entry_count < im->entry_capacity) {  // fill the array so the insert must grow it
    char key[] = "filler";
    char value[] = "x";
    ASSERT_EQ(_veltodm_cfg_storeentry(im, nullptr, key, value, nullptr, 1), 0);
  }
  uint32_t before = im->entry_count;
  ASSERT_EQ(_veltodm_cfg_write(im, "a", "new", "v"), 0);
  EXPECT_EQ(im->entry_count, before + 1);
  EXPECT_STREQ(im->entries[102].key, "new");
  EXPECT_STREQ(im->entries[103].section, "b");
  EXPECT_STREQ(im->entries[104].key, "last");
  EXPECT_STREQ(im->entries[before].key, "filler");
}

// Each refused text would come back as different entries. The key "Driver=/tmp/evil.so;x", for
// example, would be split at its first = and read as the key Driver.
TEST(Edit, RefusesWritesThatWouldReadBackAsSomethingElse) {
  ConfigSandbox box;
  auto image = load_text(box, "[a]\nx=1\n");
  const write_op refused[] = {
      {"a", "Description", "x\nDriver=/tmp/evil.so"},
      {"a", "Description", "x\rDriver=/tmp/evil.so"},
      {"a", "Description", "x\x1A" "Driver=/tmp/evil.so"},
      {"a", "Dri\nver", "v"},
      {"a", "Driver=/tmp/evil.so;x", "v"},
      {"a]\n[b", "k", "v"},
      {"a] x", "k", "v"},
      // A key line read as a header; a header with a blank name, dropped on reading.
      {"a", "[b]", "v"},
      {"a", " \t[b]", "v"},
      {"", "Driver", "v"},
      {" \t", "Driver", "v"},
  };
  for (const auto& op : refused) {
    SCOPED_TRACE(op.value);
    EXPECT_EQ(_veltodm_cfg_write(image.get(), op.section, op.key, op.value), -1);
  }
  // Two entries, the header and x, remain, and the image is not marked as changed.
  EXPECT_EQ(image->dirty, 0);
  EXPECT_EQ(image->entry_count, 2u);
  EXPECT_TRUE(_veltodm_cfg_write_allowed("a", "k", "v = [x] ; #"));
  // Brackets are fine inside a key or a value: a line is read as a header only when [ is its first
  // character after any blanks.
  EXPECT_TRUE(_veltodm_cfg_write_allowed(" a ", "k[b]", "[v]"));
  EXPECT_FALSE(_veltodm_cfg_write_allowed("a", "k", "1\n2"));
  EXPECT_EQ(_veltodm_cfg_write(image.get(), nullptr, "k", "v"), -1);
}

// A position found before a write can't be used after it; the caller has to search again.
TEST(Edit, ResetsTheWalk) {
  ConfigSandbox box;
  auto image = load_text(box, "[a]\nx=1\n");
  ASSERT_EQ(_veltodm_cfg_find(image.get(), "a", "x"), 0);
  ASSERT_EQ(_veltodm_cfg_write(image.get(), "a", "x", "2"), 0);
  EXPECT_EQ(image->cur_value, nullptr);  // never left pointing at a freed or moved string
  ASSERT_EQ(_veltodm_cfg_find(image.get(), "a", "x"), 0);
  EXPECT_STREQ(image->cur_value, "2");
}

}  // namespace
