// The locale conversions against the character-by-character road (and the
// widening in place against the allocating conversion), over random text:
// mostly ASCII, with NUL bytes, valid and invalid multibyte sequences and
// sequences cut by the length, wide characters the locale cannot represent,
// every length and capacity, with and without a destination, in C.UTF-8 and C.
#include <gtest/gtest.h>
#include <sql.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "inst/text_conv.h"
#include "inst/text_conv_internal.h"
#include "locale_guard.h"

namespace {

using velto_test::LocaleGuard;
using velto_text::conversion;

// Pieces random text is made of; the multibyte ones are UTF-8, which the C
// locale rejects.
const std::vector<std::string> narrow_pieces = {
    "a", "Z", "7", " ", "~", "\x01", "\x7f", std::string(1, '\0'), "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
    "\xc3", "\xe2\x82", "\x80", "\xff", "\xed\xa0\x80", "\x1b", "\x0e", "abcdefgh", "0123456789abcdef",
};

std::string random_narrow(std::mt19937& rng) {
  std::string text;
  const int pieces = std::uniform_int_distribution<int>(0, 24)(rng);
  std::uniform_int_distribution<size_t> pick(0, narrow_pieces.size() - 1);
  std::uniform_int_distribution<int> ascii_run(0, 3);
  for (int i = 0; i < pieces; ++i) {
    // Runs of plain ASCII dominate, as in real values.
    if (ascii_run(rng) != 0) text += narrow_pieces[pick(rng) % 5];
    else text += narrow_pieces[pick(rng)];
  }
  return text;
}

std::vector<SQLWCHAR> random_wide(std::mt19937& rng) {
  const SQLWCHAR pieces[] = {L'a', L'Q', L'9', L' ', 0x01, 0x7f, 0, 0xe9, 0x20ac, 0x1f600, 0xd800, 0x110000,
                             static_cast<SQLWCHAR>(-1), 0x80, 0x1b};
  std::vector<SQLWCHAR> text;
  const int n = std::uniform_int_distribution<int>(0, 40)(rng);
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> ascii(0, 3);
  for (int i = 0; i < n; ++i) text.push_back(ascii(rng) != 0 ? pieces[pick(rng) % 4] : pieces[pick(rng)]);
  return text;
}

// Compares one conversion both ways: the units stored, whether it went whole,
// and every unit of the destination, so that a write past the end shows.
template <typename Out, typename Fast, typename Slow>
void expect_same(Fast fast, Slow slow, size_t capacity, bool with_destination, const std::string& what) {
  const size_t room = capacity < 64 ? capacity + 4 : 68;
  std::vector<Out> a(room, Out(0x5a)), b(room, Out(0x5a));
  const conversion x = fast(with_destination ? a.data() : nullptr);
  const conversion y = slow(with_destination ? b.data() : nullptr);
  ASSERT_EQ(x.written, y.written) << what;
  ASSERT_EQ(x.whole, y.whole) << what;
  ASSERT_EQ(a, b) << what;
}

void differential_round(const char* locale, unsigned seed) {
  LocaleGuard guard(locale);
  ASSERT_TRUE(guard.ok()) << locale;
  std::mt19937 rng(seed);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = random_narrow(rng);
    const size_t len = std::uniform_int_distribution<size_t>(0, text.size())(rng);
    const size_t capacity = std::uniform_int_distribution<size_t>(0, text.size() + 2)(rng);
    const bool with_destination = rng() % 4 != 0;
    expect_same<SQLWCHAR>(
        [&](SQLWCHAR* dst) { return velto_text::narrow_to_wide(text.data(), len, dst, capacity); },
        [&](SQLWCHAR* dst) { return velto_text::narrow_to_wide_by_character(text.data(), len, dst, capacity); },
        capacity, with_destination, "narrow " + std::to_string(round));

    // Widened in place: what the allocating conversion gives, cut to the room.
    {
      const size_t room = std::uniform_int_distribution<size_t>(0, len + 2)(rng);
      std::vector<SQLWCHAR> buffer(std::max(room, len / sizeof(SQLWCHAR) + 1), SQLWCHAR(0x5a));
      std::memcpy(buffer.data(), text.data(), len);
      const SQLLEN widened = dm_widen_in_place(buffer.data(), len, room);
      SQLWCHAR* whole = dm_SQL_A2W(reinterpret_cast<const SQLCHAR*>(text.data()), static_cast<SQLLEN>(len));
      ASSERT_NE(whole, nullptr);
      std::wstring expected(whole);
      free(whole);
      if (room == 0) {
        ASSERT_EQ(widened, 0);
      } else {
        expected = expected.substr(0, room - 1);
        ASSERT_EQ(widened, static_cast<SQLLEN>(expected.size())) << round;
        ASSERT_EQ(std::wstring(buffer.data()), expected) << round;
      }
    }

    const std::vector<SQLWCHAR> wide = random_wide(rng);
    const size_t chars = std::uniform_int_distribution<size_t>(0, wide.size())(rng);
    const size_t bytes = std::uniform_int_distribution<size_t>(0, wide.size() * 4 + 2)(rng);
    expect_same<char>(
        [&](char* dst) { return velto_text::wide_to_narrow(wide.data(), chars, dst, bytes); },
        [&](char* dst) { return velto_text::wide_to_narrow_by_character(wide.data(), chars, dst, bytes); }, bytes,
        with_destination, "wide " + std::to_string(round));
  }
}

TEST(TextConvDifferential, MatchesTheCharacterByCharacterRoadInCUtf8) { differential_round("C.UTF-8", 1); }
TEST(TextConvDifferential, MatchesTheCharacterByCharacterRoadInC) { differential_round("C", 2); }

// What the conversion learnt of one locale never answers for another: the
// same text converts by the locale of the moment.
TEST(TextConvDifferential, FollowsALocaleChange) {
  const SQLCHAR text[] = "ab\xc3\xa9";
  for (int turn = 0; turn < 2; ++turn) {
    {
      LocaleGuard guard("C.UTF-8");
      SQLWCHAR* wide = dm_SQL_A2W(text, SQL_NTS);
      EXPECT_EQ(std::wstring(wide), L"ab\u00e9");
      free(wide);
    }
    {
      LocaleGuard guard("C");
      SQLWCHAR* wide = dm_SQL_A2W(text, SQL_NTS);
      EXPECT_EQ(std::wstring(wide), L"ab") << "the C locale has no character for the byte 0xC3";
      free(wide);
    }
  }
}

}  // namespace
