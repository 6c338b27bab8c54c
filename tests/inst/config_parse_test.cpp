/*
 * Checks the in-memory image of a configuration file through its whole life: parsing, walking,
 * searching, listing, refreshing and releasing. Most tests write a text into a sandbox, load it
 * into an image held by an owning pointer, and then call the C functions on the raw image, whose
 * state and cur_ fields carry the position from one call to the next. Golden files cover whole
 * texts, tables cover line ends, quotes and buffer sizes, and the last tests build an image by
 * hand to reach growth and the unparsed state.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "ini_support.h"
#include "inst/config.h"
#include "sandbox.h"

namespace {

using velto_test::ConfigSandbox;
using velto_test::dump;
using velto_test::expect_golden;
using velto_test::load_text;
using velto_test::read_golden;

// The parameter is a base name; each one needs an .ini, an .entries and a .rewrite golden file.
class Golden : public ::testing::TestWithParam<const char*> {};

// Each golden input parses to its .entries dump and rewrites to its .rewrite text;
// rewriting the rewrite changes nothing.
TEST_P(Golden, ParsesAndRewrites) {
  ConfigSandbox box;
  std::string name = GetParam();
  auto image = load_text(box, read_golden(name + ".ini"));
  ASSERT_TRUE(image);
  expect_golden(name + ".entries", dump(image.get()));
  std::string once = velto_test::rewrite(image.get());
  expect_golden(name + ".rewrite", once);
  // The malformed file holds the two texts that do not survive a second pass as
  // they are: an empty key (padded, it reads back as a continuation line) and
  // trailing blanks on a last line without a line break.
  if (name == "malformed") return;
  // The rewritten text goes to a second file, so the first image keeps its own file unchanged.
  auto again = load_text(box, once, "again.ini");
  EXPECT_EQ(velto_test::rewrite(again.get()), once);
}

INSTANTIATE_TEST_SUITE_P(Ini, Golden,
                         ::testing::Values("sections", "comments", "continuation", "nosection", "quoted",
                                           "malformed"));

// In the dump, a dash marks a part the entry lacks and "" one that is there but empty. text is a
// std::string because one row holds a NUL: it needs the explicit length 12, or the text would be
// cut there before it reached the parser.
struct line_case {
  std::string text;
  std::string entries;
};

TEST(Parse, LineEndings) {
  const line_case cases[] = {
      {"[a]\r\nk = v  \r\nj=w\r\n", "section \"a\" - - -\nkey - \"k\" \"v\" -\nkey - \"j\" \"w\" -\n"},
      {"[a]\x1Ak=v\x1A\x1Aj=w", "section \"a\" - - -\nkey - \"k\" \"v\" -\nkey - \"j\" \"w\" -\n"},
      {"[a]\rk=v\r", "section \"a\" - - -\nkey - \"k\" \"v\" -\n"},
      {"k=v\n   ", "key - \"k\" \"v\" -\nmore - - \"\" -\n"},  // a blank last line stays as it is
      {"k=v\n   \n", "key - \"k\" \"v\" -\n"},
      {std::string("k=v\nx=1\0y=2\n", 12), "key - \"k\" \"v\" -\nkey - \"x\" \"1\" -\n"},  // a NUL ends the text
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ConfigSandbox box;
    auto image = load_text(box, c.text);
    ASSERT_TRUE(image);
    EXPECT_EQ(dump(image.get()), c.entries);
  }
}

TEST(Walk, KindsAndStickySection) {
  ConfigSandbox box;
  auto image = load_text(box, "[a]\n;c\nk=1\n  more\n[b]\nj=2\n");
  config_image* im = image.get();
  ASSERT_EQ(_veltodm_cfg_rewind(im), 0);
  std::string seen;
  while (_veltodm_cfg_nextentry(im) == 0) {
    // A step yields 1 for a section, 2 for a key and 3 for a continuation; the comment line yields
    // no step. cur_section is joined without a null test, which works only because the text opens
    // with a header. It stays set on later entries, while cur_key is null again on a continuation.
    seen += std::to_string(im->state & ENTRY_KIND_MASK) + ":" + im->cur_section + ":" +
            (im->cur_key ? im->cur_key : "-") + ":" + (im->cur_value ? im->cur_value : "-") + " ";
  }
  EXPECT_EQ(seen, "1:a:-:- 2:a:k:1 3:a:-:more 1:b:-:- 2:b:j:2 ");
  EXPECT_TRUE(im->state & IMAGE_AT_END);
  EXPECT_EQ(_veltodm_cfg_nextentry(im), -1);
  EXPECT_EQ(_veltodm_cfg_rewind(im), 0);
  // Rewinding must clear the end flag and the entry kind as well, hence the comparison of the
  // whole state.
  EXPECT_EQ(im->state, IMAGE_PARSED);
  EXPECT_EQ(_veltodm_cfg_next_section(im), 0);
  EXPECT_STREQ(im->cur_section, "a");
}

TEST(Find, QuotesCaseAndFirstSectionOnly) {
  ConfigSandbox box;
  auto image = load_text(box, "[DSN]\n\"Driver\" = q\n  Port = cont\n'' = only\n[dsn]\nPort = 2\n");
  config_image* im = image.get();
  ASSERT_EQ(_veltodm_cfg_find(im, "dsn", "driver"), 0);
  EXPECT_STREQ(im->cur_value, "q");
  // The name comes back as the file spells it, not as the caller asked for it.
  EXPECT_STREQ(im->cur_section, "DSN");
  EXPECT_EQ(_veltodm_cfg_find(im, "dsn", "Port"), -1);  // continuation passed over, second section never searched
  EXPECT_EQ(_veltodm_cfg_find(im, "dsn", "''"), -1);   // a key of only quotes never matches
  // With a null key the search stops on the section header itself.
  EXPECT_EQ(_veltodm_cfg_find(im, "DSN", nullptr), 0);
  EXPECT_EQ(im->state & ENTRY_KIND_MASK, ENTRY_KIND_SECTION);
  EXPECT_EQ(_veltodm_cfg_find(im, "none", nullptr), -1);
}

TEST(RemoveQuotes, Table) {
  // Leading quotes of either sort are skipped and the text runs up to the next quote: 'a'b gives
  // a, and a"b'c gives a too. If nothing is left the result is null, not an empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"\"Driver\"", "Driver"}, {"'a'b", "a"}, {"plain", "plain"}, {"a\"b'c", "a"}, {"\"'\"", nullptr}, {"", nullptr},
  };
  for (const auto& [in, out] : cases) {
    char* got = _veltodm_remove_quotes(in);
    if (out) EXPECT_STREQ(got, out) << in;
    else EXPECT_EQ(got, nullptr) << in;
    // The result is a heap copy the caller must free; free accepts the null of the last rows.
    free(got);
  }
}

struct list_case {
  int size;
  int result;
  std::string bytes;  // what the buffer holds, up to size
};

TEST(Lists, NeverPassTheBuffer) {
  ConfigSandbox box;
  auto image = load_text(box, "[A]\nx=1\n\"q\"=2\n[BC]\n");
  // The two names take 5 bytes with their terminators, and a final terminator makes 6. The result
  // leaves that final one out, so sizes 10, 6 and 5 all return 5. Size 4 cuts BC to B and returns
  // 4.
  const list_case cases[] = {
      {10, 5, std::string("A\0BC\0\0", 6)},
      {6, 5, std::string("A\0BC\0\0", 6)},   // exact fit with the final terminator
      {5, 5, std::string("A\0BC\0", 5)},     // fills the buffer: no room for the final one
      {4, 4, std::string("A\0B\0", 4)},      // cut name, terminator in the last byte
      {1, 1, std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    char buf[16];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(_veltodm_list_sections(image.get(), buf, c.size), c.result);
    EXPECT_EQ(std::string(buf, c.bytes.size()), c.bytes);
    // The byte just past the stated size must still hold the filler, so each size has to stay
    // below 16.
    EXPECT_EQ(buf[c.size], '#');
  }
  char buf[16];
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(_veltodm_list_entries(image.get(), "a", buf, 16), 6);
  EXPECT_EQ(std::string(buf, 7), std::string("x\0\"q\"\0\0", 7));  // keys as stored
  EXPECT_EQ(_veltodm_list_entries(image.get(), "zz", buf, 16), 0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(_veltodm_list_sections(image.get(), buf, 0), 0);
}

// Returns void because ASSERT_EQ needs that; a failure here ends the helper but not the test that
// called it.
void set_mtime(const std::string& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(Refresh, ReloadsOnlyWhenChangedOrDirty) {
  ConfigSandbox box;
  std::string path = box.write("r.ini", "[a]\nk=1\n");
  set_mtime(path, 1000000);
  config_image* raw = nullptr;
  ASSERT_EQ(_veltodm_cfg_init(&raw, path.c_str(), 0), 0);
  velto_test::image_ptr image(raw);
  EXPECT_EQ(_veltodm_cfg_refresh(raw), 0);
  // Text of the same 8 bytes with the time put back looks unchanged, so the refresh returns 0 and
  // keeps the old value. One second more on the time is enough for a reload.
  box.write("r.ini", "[a]\nk=2\n");  // same size
  set_mtime(path, 1000000);
  EXPECT_EQ(_veltodm_cfg_refresh(raw), 0);
  set_mtime(path, 1000001);
  EXPECT_EQ(_veltodm_cfg_refresh(raw), 1);
  ASSERT_EQ(_veltodm_cfg_find(raw, "a", "k"), 0);
  EXPECT_STREQ(raw->cur_value, "2");
  ASSERT_EQ(_veltodm_cfg_write(raw, "a", "k", "3"), 0);
  EXPECT_EQ(_veltodm_cfg_refresh(raw), 1);  // unsaved edits are thrown away
  ASSERT_EQ(_veltodm_cfg_find(raw, "a", "k"), 0);
  EXPECT_STREQ(raw->cur_value, "2");
  unlink(path.c_str());
  EXPECT_EQ(_veltodm_cfg_refresh(raw), -1);
  EXPECT_TRUE(_veltodm_cfg_valid(raw));  // a failed refresh leaves the image as it was
}

TEST(Init, MissingFileAndCreate) {
  ConfigSandbox box;
  // Starts as a pointer that is not null, and must not be followed, to show that a failing init
  // stores null.
  config_image* image = reinterpret_cast<config_image*>(1);
  EXPECT_EQ(_veltodm_cfg_init(&image, box.path("absent.ini").c_str(), 0), -1);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(_veltodm_cfg_init(&image, nullptr, 1), -1);
  ASSERT_EQ(_veltodm_cfg_init(&image, box.path("new.ini").c_str(), 1), 0);
  EXPECT_TRUE(_veltodm_cfg_valid(image));
  EXPECT_EQ(image->entry_count, 0u);
  // Each image has to be released before the next init overwrites the only pointer to it.
  _veltodm_cfg_done(image);
  box.write("keep.ini", "[k]\n");
  ASSERT_EQ(_veltodm_cfg_init(&image, box.path("keep.ini").c_str(), 1), 0);  // create never truncates
  EXPECT_EQ(image->entry_count, 1u);
  _veltodm_cfg_done(image);
  EXPECT_EQ(_veltodm_cfg_done(nullptr), 0);
}

TEST(Entries, GrowthAndOwnedCopies) {
  // The image lies on the stack, so it ends with _veltodm_cfg_freeimage, which releases what it
  // holds, and not with _veltodm_cfg_done.
  config_image image{};
  char name[] = "s";
  ASSERT_EQ(_veltodm_cfg_storeentry(&image, name, nullptr, nullptr, nullptr, 1), 0);
  EXPECT_EQ(image.entry_capacity, 103u);
  EXPECT_NE(image.entries[0].section, name);
  EXPECT_EQ(image.entries[0].owned, OWNS_SECTION);
  // A last argument of 0 stores the pointers as they are, so name must outlive the image and is
  // not freed with it. These 102 calls fill the first block of 103 entries; the one after them
  // makes it grow to 155.
  for (int i = 1; i < 103; ++i) ASSERT_EQ(_veltodm_cfg_storeentry(&image, nullptr, name, name, nullptr, 0), 0);
  EXPECT_EQ(image.entry_capacity, 103u);
  ASSERT_EQ(_veltodm_cfg_storeentry(&image, nullptr, name, name, nullptr, 0), 0);
  EXPECT_EQ(image.entry_capacity, 155u);
  EXPECT_EQ(image.entry_count, 104u);
  EXPECT_EQ(image.entries[103].key, name);
  _veltodm_cfg_freeimage(&image);
  EXPECT_EQ(image.entries, nullptr);
}

TEST(NotParsed, OperationsFail) {
  config_image image{};
  // Holds text beforehand, so that the list call can be seen to empty it.
  char buf[4] = "xyz";
  EXPECT_FALSE(_veltodm_cfg_valid(&image));
  EXPECT_FALSE(_veltodm_cfg_valid(nullptr));
  EXPECT_EQ(_veltodm_cfg_rewind(&image), -1);
  EXPECT_EQ(_veltodm_cfg_nextentry(&image), -1);
  EXPECT_EQ(_veltodm_cfg_find(&image, "a", nullptr), -1);
  EXPECT_EQ(_veltodm_list_sections(&image, buf, 4), 0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(_veltodm_cfg_write(&image, "a", "k", "v"), -1);
  EXPECT_EQ(_veltodm_cfg_commit(&image), -1);
  EXPECT_EQ(_veltodm_cfg_refresh(&image), -1);  // no file behind it
}

}  // namespace
