/*
 * Checks the bounded copy and append and the search in a list of NUL-separated strings. The copies
 * run on an 8-byte buffer filled with '#', and all 8 bytes are compared, so a byte written past
 * the terminator shows up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "inst/config_location.h"
#include "inst/strlcpy.h"

namespace {

struct copy_case {
  // Used by the append table; the copy table leaves it empty.
  const char* dst;  // initial text, over 8 bytes of '#'

  const char* src;
  size_t size;
  size_t result;
  std::string after;  // the first 8 bytes afterwards
};

TEST(Strlcpy, Table) {
  const copy_case cases[] = {
      {"", "abcdef", 4, 6, std::string("abc\0####", 8)},
      {"", "abc", 4, 3, std::string("abc\0####", 8)},
      {"", "abc", 1, 3, std::string("\0#######", 8)},
      {"", "abc", 0, 3, std::string("########", 8)},
  };
  for (const auto& c : cases) {
    char buf[8];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(_veltodm_strlcpy(buf, c.src, c.size), c.result);
    EXPECT_EQ(std::string(buf, 8), c.after);
  }
}

// The result is the length before the append, counted up to size at most, plus the source's
// length. "ab" and "def" give 5 though 4 bytes hold just "abd"; with size 0 the "ab" counts as 0,
// giving 2.
TEST(Strlcat, Table) {
  const copy_case cases[] = {
      {"ab", "def", 4, 5, std::string("abd\0####", 8)},
      {"ab", "de", 8, 4, std::string("abde\0###", 8)},
      {"ab", "de", 3, 4, std::string("ab\0#####", 8)},
      {"abc", "de", 3, 5, std::string("abc\0####", 8)},  // no terminator within size: nothing written
      {"ab", "de", 0, 2, std::string("ab\0#####", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    char buf[8];
    memset(buf, '#', sizeof buf);
    memcpy(buf, c.dst, strlen(c.dst) + 1);
    EXPECT_EQ(_veltodm_strlcat(buf, c.src, c.size), c.result);
    EXPECT_EQ(std::string(buf, 8), c.after);
  }
}

// "beta" starts at 6, after "alpha" and its NUL. The last argument 1 accepts a part of an entry, 0
// the whole entry.
TEST(CheckForString, FindsEqualOrContaining) {
  const char list[] = "alpha\0beta\0\0";
  EXPECT_EQ(_veltodm_check_for_string(list, "beta", 0), list + 6);
  EXPECT_EQ(_veltodm_check_for_string(list, "et", 0), nullptr);
  EXPECT_EQ(_veltodm_check_for_string(list, "et", 1), list + 6);
  EXPECT_EQ(_veltodm_check_for_string(list, "gamma", 1), nullptr);
}

}  // namespace
