// A single value looked up without an image must be the value the full parse
// and _veltodm_cfg_find give, on every text: the golden inputs, texts made to
// trip the section search, and many generated ones.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "ini_support.h"
#include "inst/config.h"
#include "sandbox.h"

namespace {

using velto_test::ConfigSandbox;

// The value the image gives, or nothing when the key is not found.
std::optional<std::string> through_image(const std::string& path, const char* section, const char* key) {
  config_image* raw = nullptr;
  if (_veltodm_cfg_init(&raw, path.c_str(), 0) != 0) return std::nullopt;
  velto_test::image_ptr image(raw);
  if (_veltodm_cfg_find(raw, section, key) != 0) return std::nullopt;
  return std::string(raw->cur_value ? raw->cur_value : "");
}

std::optional<std::string> looked_up(const std::string& path, const char* section, const char* key) {
  char buffer[256] = "untouched";
  int rc = _veltodm_cfg_lookup(path.c_str(), section, key, buffer, sizeof buffer);
  EXPECT_GE(rc, 0);
  if (rc != 1) {
    EXPECT_STREQ(buffer, "untouched");
    return std::nullopt;
  }
  return std::string(buffer);
}

const char* const kSections[] = {"a", "A", "b", "ab", "a b", "a]", "x y", "\xC4"};
const char* const kKeys[] = {"k", "K", "kk", "j", "k k", "\"k\""};

void expect_same_everywhere(const ConfigSandbox& box, const std::string& text) {
  SCOPED_TRACE(velto_test::quoted(text.c_str()));
  std::string path = box.write("lookup.ini", text);
  for (const char* section : kSections) {
    for (const char* key : kKeys) {
      SCOPED_TRACE(std::string(section) + " / " + key);
      EXPECT_EQ(looked_up(path, section, key), through_image(path, section, key));
    }
  }
}

TEST(Lookup, GoldenInputs) {
  ConfigSandbox box;
  for (const char* name : {"sections", "comments", "continuation", "nosection", "quoted", "malformed"}) {
    std::string text = velto_test::read_golden(std::string(name) + ".ini");
    std::string path = box.write("golden.ini", text);
    // Every section and key the image holds, as stored and in other case.
    config_image* raw = nullptr;
    ASSERT_EQ(_veltodm_cfg_init(&raw, path.c_str(), 0), 0);
    velto_test::image_ptr image(raw);
    std::string section;
    for (uint32_t i = 0; i < raw->entry_count; ++i) {
      const config_entry& e = raw->entries[i];
      if (e.section) section = e.section;
      if (!e.key || section.empty()) continue;
      char* key = _veltodm_remove_quotes(e.key);
      if (!key) continue;
      for (std::string s : {section, std::string("x") + section}) {
        EXPECT_EQ(looked_up(path, s.c_str(), key), through_image(path, s.c_str(), key)) << name << " " << s;
      }
      free(key);
    }
    expect_same_everywhere(box, text);
  }
}

TEST(Lookup, TextsThatTripTheSectionSearch) {
  ConfigSandbox box;
  const std::string texts[] = {
      "[a]\nk=1\n",
      "  \t[a]\nk=1\n",                      // an indented header is still a header
      "x=[a]\n[a]\nk=2\n",                   // "[" inside a value
      "[b]\n k=[a]\nk=3\n[a]\nk=4\n",        // "[" in a continuation line
      "[a\nk=1\n[a]\nk=5\n",                 // a header without "]" is dropped
      "[ a ]\nk=6\n",                        // blanks around the name
      "[a]]\nk=7\n",                         // the name ends at the first "]"
      "[a b]\nk=8\n[a]\nk=9\n",              // a longer name beginning with the wanted one
      "[ab]\nk=1\n[a]\nk=2\n",
      "[a]\n[a]\nk=1\n",                     // only the first section of the name counts
      "[a]\nj=1\n[b]\nk=2\n[a]\nk=3\n",
      "[a]\r\nk = 1 ; c\r\n",
      "[a]\x1Ak=1\x1A",
      "[a]\rk=\"1 ; 2\" ; c\r",
      "[a]\n\"k\"=quoted\n",
      "[a]\n'K'  =  1  \n",
      "[]\nk=1\n[a]\nk=2\n",                  // an empty name is no header
      "[\t]\nk=1\n",
      "[a]\nk\n k=1\nk=2\n",
      std::string("[a]\nk=1\0[a]\nk=2\n", 17),  // a NUL ends the text
      std::string("[b]\nj=1\0\n[a]\nk=2\n", 18),
      "[a]",
      "[a]\nk=",
      "[a]\nk=1   ",
      "[a\v]\nk=1\n",                        // white space trimmed from the name's end
      "[\xC4]\nk=1\n",
      "",
      "[",
  };
  for (const std::string& text : texts) expect_same_everywhere(box, text);
}

TEST(Lookup, GeneratedTexts) {
  ConfigSandbox box;
  // Bytes that steer the parser, and a few letters to make names and keys of.
  const std::string fragments[] = {"[", "]", "=", ";", "#", "\"", "'", " ", "\t", "\f", "\n", "\r", "\x1A",
                                "\v", "a", "A", "b", "k", "K", "j", "1", "[a]", "[A ]", "\nk=", std::string(1, '\0')};
  std::mt19937 random(20260101);
  std::uniform_int_distribution<size_t> fragment(0, std::size(fragments) - 1), length(0, 40);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    for (size_t n = length(random); n > 0; --n) text += fragments[fragment(random)];
    expect_same_everywhere(box, text);
  }
}

TEST(Lookup, LongFileAcrossScanBlocks) {
  ConfigSandbox box;
  std::string text;
  for (int i = 0; i < 300; ++i) {
    text += "[s" + std::to_string(i) + "]\nk = " + std::string(static_cast<size_t>(i % 70), 'v') + "\n";
    if (i % 7 == 0) text += "  v = [s" + std::to_string(i + 1) + "]\n";
  }
  text += "[a]\nk = last\n";
  std::string path = box.write("long.ini", text);
  for (const char* section : {"s0", "s150", "S299", "s300", "a"}) {
    EXPECT_EQ(looked_up(path, section, "k"), through_image(path, section, "k")) << section;
  }
  EXPECT_EQ(looked_up(path, "a", "k"), std::optional<std::string>("last"));
}

TEST(Lookup, CutsAndRefuses) {
  ConfigSandbox box;
  std::string path = box.write("cut.ini", "[a]\nk=abcdef\n");
  char buffer[4];
  EXPECT_EQ(_veltodm_cfg_lookup(path.c_str(), "a", "k", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(_veltodm_cfg_lookup(box.path("absent.ini").c_str(), "a", "k", buffer, sizeof buffer), -1);
  EXPECT_EQ(_veltodm_cfg_lookup(nullptr, "a", "k", buffer, sizeof buffer), -1);
  EXPECT_EQ(_veltodm_cfg_lookup(path.c_str(), nullptr, "k", buffer, sizeof buffer), -1);
  EXPECT_EQ(_veltodm_cfg_lookup(path.c_str(), "a", nullptr, buffer, sizeof buffer), -1);
}

}  // namespace
