// Parsing connection strings into an image and writing a section back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "dm/connstr.h"
#include "image_pairs.h"

namespace {

using velto_test::pairs;
using velto_test::pairs_of;
using velto_test::parse;

TEST(ConnectionStringParse, Segments) {
  struct Row {
    const char* str;
    pairs want;
  };
  const Row rows[] = {
      {"DSN=sales;UID=ann;DATABASE=db", {{"DSN", "sales"}, {"UID", "ann"}, {"DATABASE", "db"}}},
      {"sales", {{"DSN", "sales"}}},
      {"sales;UID=ann;junk;DATABASE=db", {{"DSN", "sales"}, {"UID", "ann"}, {"DATABASE", "db"}}},
      {"UID=ann;sales", {{"UID", "ann"}}},
      {";UID=ann", {{"DSN", ""}, {"UID", "ann"}}},
      {"DRIVER={My Driver;beta};DB=x", {{"DRIVER", "{My Driver;beta}"}, {"DB", "x"}}},
      {"DRIVER={x=y};a=b", {{"DRIVER", "{x=y}"}, {"a", "b"}}},
      {"DRIVER={abc", {{"DRIVER", "{abc"}}},
      {"DRIVER={abc;DB=x", {{"DRIVER", "{abc;DB=x"}}},
      {"x{;}y=1;z=2", {{"x{;}y", "1"}, {"z", "2"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {" DSN = x", {{" DSN ", " x"}}},
      {"UID=;a=b;;c=d;", {{"UID", ""}, {"a", "b"}, {"c", "d"}}},
      {"k=1;K=2;k=3", {{"k", "1"}, {"K", "2"}, {"k", "3"}}},
      {"", {}},
  };
  for (const Row& row : rows) {
    auto image = parse(row.str);
    ASSERT_TRUE(image) << row.str;
    EXPECT_EQ(pairs_of(image.get()), row.want) << row.str;
    ASSERT_GE(image->entry_count, 1u);
    EXPECT_STREQ(image->entries[0].section, "ODBC");
    EXPECT_EQ(image->entry_count, 1 + row.want.size()) << row.str;
    EXPECT_TRUE(_veltodm_cfg_valid(image.get()));
    EXPECT_EQ(image->dirty, 1);
    EXPECT_EQ(image->path, nullptr);
  }
}

TEST(ConnectionStringParse, NullStringIsAParsedEmptyImage) {
  auto image = parse(nullptr);
  ASSERT_TRUE(image);
  EXPECT_TRUE(_veltodm_cfg_valid(image.get()));
  EXPECT_EQ(image->entry_count, 1u);
}

TEST(ConnectionStringParse, LengthBoundsTheString) {
  EXPECT_EQ(pairs_of(parse("DSN=abc;UID=x", 7).get()), (pairs{{"DSN", "abc"}}));
}

TEST(ConnectionStringParse, WideStringBecomesUtf8) {
  const SQLWCHAR wide[] = L"DSN=caf\u00e9;UID=x";
  config_image* image = nullptr;
  ASSERT_EQ(_veltodm_cfg_init_str(&image, wide, 8, 1), 0);
  velto_test::image_ptr owner(image, &_veltodm_cfg_done);
  EXPECT_EQ(pairs_of(image), (pairs{{"DSN", "caf\xc3\xa9"}}));
}

TEST(ConnectionStringParse, SearchIgnoresCaseAndQuotes) {
  auto image = parse("\"Driver\"=x;uid=ann");
  ASSERT_EQ(_veltodm_cfg_find(image.get(), "odbc", "driver"), 0);
  EXPECT_STREQ(image->cur_value, "x");
  ASSERT_EQ(_veltodm_cfg_find(image.get(), "ODBC", "UID"), 0);
  EXPECT_STREQ(image->cur_value, "ann");
}

TEST(ConnectionStringParse, ReparseDropsThePreviousString) {
  auto image = parse("DSN=a;UID=b");
  ASSERT_EQ(_veltodm_cfg_parse_str(image.get(), "DB=c", SQL_NTS, 0), 0);
  EXPECT_EQ(pairs_of(image.get()), (pairs{{"DB", "c"}}));
}

struct WriteRow {
  const char* str;
  const char* section;
  size_t size;
  int rc;
  const char* want;
};

TEST(ConnectionStringWrite, Sections) {
  const WriteRow rows[] = {
      {"sales;UID=ann", "odbc", 256, 0, "DSN=sales;UID=ann"},
      {"sales;UID=ann", "ODBC", 10, -1, "DSN=sales"},
      {"sales;UID=ann", "ODBC", 18, 0, "DSN=sales;UID=ann"},
      {"sales;UID=ann", "ODBC", 17, -1, "DSN=sales;UID=an"},
      {"DRIVER={My Driver;beta};DB=x", "ODBC", 256, 0, "DRIVER={My Driver;beta};DB=x"},
      {"UID=;a=b;a=c", "ODBC", 256, 0, "UID=;a=b;a=c"},
      {"DRIVER={abc", "ODBC", 256, 0, "DRIVER={abc"},
      {"DSN={", "ODBC", 256, 0, "DSN={"},
      {"x{y=1;z=2", "ODBC", 256, 0, "x{y=1;z=2"},
      {"sales", "other", 256, 0, ""},
  };
  for (const WriteRow& row : rows) {
    auto image = parse(row.str);
    char buffer[256];
    EXPECT_EQ(_veltodm_cfg_to_string(image.get(), row.section, buffer, row.size), row.rc) << row.str;
    EXPECT_STREQ(buffer, row.want) << row.str << " into " << row.size;
  }
}

// Values set from a file may hold what a connection string cannot carry bare.
// Braces go around a value only where they are the one way to keep it whole;
// around a value that holds a brace they would change it.
TEST(ConnectionStringWrite, ValuesThatWouldSplitAreBraced) {
  struct Row {
    const char* value;
    int rc;
    const char* want;
  };
  const Row rows[] = {
      {"a;b", 0, "UID=u;DB={a;b}"},
      {"x{y", 0, "UID=u;DB=x{y"},
      {"{a;b}", 0, "UID=u;DB={a;b}"},
      {"a}b", 0, "UID=u;DB=a}b"},
      {"a}b;c", -1, "UID=u"},
      {"a;b{c", -1, "UID=u"},
  };
  for (const Row& row : rows) {
    auto image = parse("UID=u");
    ASSERT_EQ(_veltodm_cfg_write(image.get(), "ODBC", "DB", row.value), 0);
    char buffer[256];
    EXPECT_EQ(_veltodm_cfg_to_string(image.get(), "ODBC", buffer, sizeof buffer), row.rc) << row.value;
    EXPECT_STREQ(buffer, row.want) << row.value;
    if (row.rc == 0) {
      EXPECT_EQ(pairs_of(parse(buffer).get()).size(), 2u) << "reads back as two pairs: " << buffer;
    }
  }
}

// A "{" left open runs to the end of the string, so such a pair can only come
// last: nothing is written after it.
TEST(ConnectionStringWrite, NothingFollowsAnOpenBrace) {
  auto image = parse("DSN={x");
  ASSERT_EQ(_veltodm_cfg_write(image.get(), "ODBC", "UID", "u"), 0);
  char buffer[256];
  EXPECT_EQ(_veltodm_cfg_to_string(image.get(), "ODBC", buffer, sizeof buffer), -1);
  EXPECT_STREQ(buffer, "DSN={x");
}

// Strings over the characters the syntax turns on, and names and values made
// of them as a file could hold them (no line breaks, keys without "=").
std::string random_text(std::mt19937& rng, size_t max_length, bool with_equals) {
  static const char alphabet[] = "ab={;} ";
  std::uniform_int_distribution<size_t> length(0, max_length);
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
  std::string text(length(rng), ' ');
  for (char& c : text) c = alphabet[pick(rng)];
  if (!with_equals) std::erase(text, '=');
  return text;
}

TEST(ConnectionStringWrite, WhatWasParsedIsWrittenBackAsTheSamePairs) {
  std::mt19937 rng(20240611);
  for (int i = 0; i < 20000; ++i) {
    std::string str = random_text(rng, 16, true);
    auto image = parse(str.c_str());
    char buffer[128];
    ASSERT_EQ(_veltodm_cfg_to_string(image.get(), "ODBC", buffer, sizeof buffer), 0) << str;
    EXPECT_EQ(pairs_of(parse(buffer).get()), pairs_of(image.get())) << str << " written back as " << buffer;
  }
}

// With pairs set as a file gives them: what is written reads back as the same
// keys with the same values, where a value is in braces only when it needs
// them; or nothing is claimed to be written.
TEST(ConnectionStringWrite, SetPairsReadBackOrAreRefused) {
  std::mt19937 rng(7);
  int written = 0;
  for (int i = 0; i < 20000; ++i) {
    auto image = parse(random_text(rng, 8, true).c_str());
    for (int n = 0; n < 3; ++n) {
      std::string key = "k" + random_text(rng, 4, false), value = random_text(rng, 6, false);
      ASSERT_EQ(_veltodm_cfg_write(image.get(), "ODBC", key.c_str(), value.c_str()), 0);
    }
    char buffer[128];
    if (_veltodm_cfg_to_string(image.get(), "ODBC", buffer, sizeof buffer) != 0) continue;
    ++written;
    pairs want = pairs_of(image.get()), got = pairs_of(parse(buffer).get());
    ASSERT_EQ(got.size(), want.size()) << buffer;
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(got[k].first, want[k].first) << buffer;
      if (got[k].second != want[k].second) {
        EXPECT_EQ(got[k].second, "{" + want[k].second + "}") << buffer;
        EXPECT_EQ(want[k].second.find_first_of("{}"), std::string::npos) << buffer;
        EXPECT_NE(want[k].second.find(';'), std::string::npos) << buffer;
      }
    }
  }
  EXPECT_GT(written, 1000) << "many strings have a written form";
}

TEST(ConnectionStringWrite, UnparsedImageFails) {
  config_image empty{};
  char buffer[16] = "x";
  EXPECT_EQ(_veltodm_cfg_to_string(&empty, "ODBC", buffer, sizeof buffer), -1);
  EXPECT_EQ(_veltodm_cfg_to_string(nullptr, "ODBC", buffer, sizeof buffer), -1);
}

}  // namespace
