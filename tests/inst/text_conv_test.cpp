/*
 * Checks the conversions between wide and narrow text in two families: one fixed to UTF-8, the
 * other following the current locale, which the tests choose with a LocaleGuard. Allocating
 * functions hand back memory that the owned wrapper frees, while the copy-out functions fill a
 * caller's buffer, report the length and tell whether the text was cut. Throughout, bad input
 * shortens the result rather than failing the call, and the tables pin down exactly where the text
 * ends.
 */
#include <gtest/gtest.h>
#include <sql.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "inst/text_conv.h"
#include "locale_guard.h"

namespace {

using velto_test::LocaleGuard;

const SQLCHAR* u(const char* s) { return reinterpret_cast<const SQLCHAR*>(s); }

// The conversions return memory that must go back through free(); the default deleter of
// unique_ptr would use delete, which does not match.
template <typename T>
struct freer {
  void operator()(T* p) const { free(p); }
};
template <typename T>
using owned = std::unique_ptr<T, freer<T>>;

// Keeps NULs inside the text, where building a string from the pointer alone would stop at the
// first.
std::string bytes(const char* s, size_t n) { return std::string(s, n); }

// --- UTF-8 family ---

struct encoding_case {
  std::wstring wide;
  std::string utf8;
};

// Each row is one character, taken to UTF-8 and back. The euro sign U+20AC needs 16 bits and so
// three bytes, E2 82 AC. 0x1FFFFF is the largest value that the 21 payload bits of a four-byte
// sequence can hold, and it is encoded although it lies beyond Unicode's last code point.
TEST(Utf8, EncodesCodePointsAndRoundTrips) {
  const encoding_case cases[] = {
      {L"a", "a"},
      {L"\u00e9", "\xC3\xA9"},
      {L"\u20ac", "\xE2\x82\xAC"},
      {L"\U0001F600", "\xF0\x9F\x98\x80"},
      {L"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {std::wstring(1, wchar_t(0xD800)), "\xED\xA0\x80"},    // surrogates encode as they are
      {std::wstring(1, wchar_t(0x1FFFFF)), "\xF7\xBF\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    owned<char> out(dm_SQL_WtoU8(c.wide.c_str(), SQL_NTS));
    ASSERT_TRUE(out);
    EXPECT_EQ(std::string(out.get()), c.utf8);
    // The computed length leaves out the terminator: 3 for the euro sign, not 4.
    EXPECT_EQ(calc_len_for_utf8(c.wide.c_str(), SQL_NTS), c.utf8.size());
    owned<SQLWCHAR> back(dm_SQL_U8toW(c.utf8.c_str(), SQL_NTS));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::wstring(back.get()), c.wide);
  }
}

TEST(Utf8, OutOfRangeBecomesQuestionMark) {
  const SQLWCHAR big[] = {wchar_t(0x200000), wchar_t(-1), 0};
  owned<char> out(dm_SQL_WtoU8(big, SQL_NTS));
  EXPECT_STREQ(out.get(), "??");
}

TEST(Utf8, NulInsideLengthIsKept) {
  const SQLWCHAR text[] = {L'a', 0, L'b', 0};
  owned<char> out(dm_SQL_WtoU8(text, 3));
  // Three characters were asked for, the NUL among them; the fourth byte compared is the
  // terminator that the function adds.
  EXPECT_EQ(bytes(out.get(), 4), bytes("a\0b\0", 4));
}

struct decoding_case {
  std::string in;
  SQLSMALLINT len;
  std::wstring expected;
};

// Whatever the input, the function returns an allocated string holding the part before the fault.
// SQL_NTS is itself negative (-3), so it has to be told apart from other negative lengths such as
// -7, which count as 0. The literals before "b" are split because "b" would otherwise be read as
// another hex digit.
TEST(Utf8, DecodingStopsWhereTheTextCannotGoOn) {
  const decoding_case cases[] = {
      {"a\xC3", 2, L"a"},                  // second character cut by the length
      {"a\x80" "b", SQL_NTS, L"a"},        // 0x80 cannot start a character
      {"a\xE2\x82", SQL_NTS, L"a"},        // truncated three-byte sequence
      {"a\xF8" "b", SQL_NTS, L"a"},        // 0xF8 leads nothing
      {"a\xC3(", SQL_NTS, L"a"},           // missing continuation ends everything
      {std::string("\0ab", 3), 3, L""},    // first byte the terminator
      {"ab", 0, L""},
      {"ab", -7, L""},                     // negative lengths count as 0
      {"\xC0\x80x", SQL_NTS, L""},       // an overlong NUL decodes as NUL
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    owned<SQLWCHAR> out(dm_SQL_U8toW(c.in.c_str(), c.len));
    ASSERT_TRUE(out);
    EXPECT_EQ(std::wstring(out.get()), c.expected);
  }
}

TEST(Utf8, NtowcsDecodesZeroBytesAndReportsBytes) {
  SQLWCHAR out[8] = {};
  int32_t used = -1;
  // The 4 counts input bytes and the 8 output characters: "a", the NUL and the two bytes of "é"
  // make 3 characters, and the "z" is not reached.
  EXPECT_EQ(utf8ntowcs("a\0\xC3\xA9z", out, 4, 8, &used), 3u);
  EXPECT_EQ(used, 4);
  EXPECT_EQ(out[0], L'a');
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0xE9);
  SQLSMALLINT chars = -1;
  char buf[8];
  const SQLWCHAR wide[] = {L'a', 0x20AC, L'b', 0};
  // Three characters in, three bytes of room: "a" takes one, which leaves two for a character that
  // needs three. The return value counts bytes, chars the source characters used.
  EXPECT_EQ(wcsntoutf8(wide, buf, 3, 3, &chars), 1u);  // the euro sign does not fit in 2 bytes
  EXPECT_EQ(chars, 1);
}

// A stray continuation byte adds nothing but does not stop the count, so "a\x80b" gives 2, where
// utf8_decoded_len gives 1. With length 3 the second "é" is counted because its first byte is
// inside. A NUL inside an explicit length counts, yet a text that begins with one has length 0.
TEST(Utf8, LenCountsCharactersThatBeginWithinTheLength) {
  EXPECT_EQ(utf8_len("\xC3\xA9\xC3\xA9", SQL_NTS), 2u);
  EXPECT_EQ(utf8_len("a\x80" "b", SQL_NTS), 2u);
  EXPECT_EQ(utf8_len("\xC3\xA9\xC3\xA9", 3), 2u);
  EXPECT_EQ(utf8_len("a\0b", 3), 3u);
  EXPECT_EQ(utf8_len("", 5), 0u);
}

TEST(Utf8, ExplicitLengthsReadNothingBeyond) {
  // Exact-size heap buffers without a terminator: the sanitizer build catches any over-read.
  auto* narrow = static_cast<char*>(malloc(3));
  memcpy(narrow, "\xC3\xA9x", 3);
  owned<SQLWCHAR> w(dm_SQL_U8toW(narrow, 3));
  EXPECT_EQ(std::wstring(w.get()), L"\u00e9x");
  free(narrow);
  // Room for exactly two characters and no terminator, so reading a third would leave the block.
  auto* wide = static_cast<SQLWCHAR*>(malloc(2 * sizeof(SQLWCHAR)));
  wide[0] = 0xE9;
  wide[1] = L'x';
  owned<char> n(dm_SQL_WtoU8(wide, 2));
  EXPECT_STREQ(n.get(), "\xC3\xA9x");
  free(wide);
}

// --- copy-out functions: one table over the three of them ---

struct copy_case {
  // The capacity includes the terminator. A result of 0 means the whole text went out, -1 that it
  // did not; text is what the destination holds afterwards.
  int capacity;  // -100: NULL destination
  int result;
  std::string text;
};

// Needs a value of its own, since -1 is itself a capacity under test.
constexpr int kNullDestination = -100;

// "abc" needs 4 units. At 3 it is cut to "ab" and at 1 just the terminator is stored, while 0 and
// -1 must not touch the buffer at all. The reported length is 3 in every row, so a caller can size
// a second call from a first one. A null destination asks for the length alone and counts as
// success.
TEST(CopyOut, AbcTableHoldsForAllThree) {
  LocaleGuard c("C");
  const copy_case cases[] = {
      {4, 0, "abc"}, {3, -1, "ab"}, {1, -1, ""}, {0, -1, "untouched"}, {-1, -1, "untouched"},
      {kNullDestination, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    SQLWCHAR wide[16];
    SQLCHAR narrow[16];
    wcscpy(wide, L"untouched");
    strcpy(reinterpret_cast<char*>(narrow), "untouched");
    bool null_dst = c.capacity == kNullDestination;
    auto cap = static_cast<SQLSMALLINT>(null_dst ? 8 : c.capacity);
    SQLSMALLINT len = -1;
    EXPECT_EQ(dm_StrCopyOut2_A2W(u("abc"), null_dst ? nullptr : wide, cap, &len), c.result);
    EXPECT_EQ(len, 3);
    if (!null_dst) {
      // Brought back to narrow text so that one expected column serves both directions; the row
      // texts are ASCII, which the C locale converts.
      owned<SQLCHAR> got(dm_SQL_W2A(wide, SQL_NTS));
      EXPECT_EQ(std::string(reinterpret_cast<char*>(got.get())), c.text);
    }
    len = -1;
    EXPECT_EQ(dm_StrCopyOut2_W2A(L"abc", null_dst ? nullptr : narrow, cap, &len), c.result);
    EXPECT_EQ(len, 3);
    if (!null_dst) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(narrow)), c.text);
    }
    // Reset before each call, or the 3 left by the previous one would satisfy the check.
    len = -1;
    wcscpy(wide, L"untouched");
    uint64_t wide_cap = c.capacity < 0 ? 0 : uint64_t(c.capacity);
    if (c.capacity == -1) continue;  // unsigned capacity: no negative row
    EXPECT_EQ(dm_StrCopyOut2_U8toW("abc", null_dst ? nullptr : wide, null_dst ? 8 : wide_cap, &len), c.result);
    EXPECT_EQ(len, 3);
  }
}

// A null source returns -1 and leaves the length as the caller had it, so after such a call the
// length says nothing about any text.
TEST(CopyOut, NullSourceTouchesNothing) {
  SQLSMALLINT len = 77;
  SQLWCHAR wide[4];
  SQLCHAR narrow[4];
  EXPECT_EQ(dm_StrCopyOut2_A2W(nullptr, wide, 4, &len), -1);
  EXPECT_EQ(dm_StrCopyOut2_W2A(nullptr, narrow, 4, &len), -1);
  EXPECT_EQ(dm_StrCopyOut2_U8toW(nullptr, wide, 4, &len), -1);
  EXPECT_EQ(len, 77);
}

// 70000 does not fit a 16-bit length. Plain narrowing would leave 4464 (70000 - 65536), which
// looks like a real length; the functions report the largest value instead. No destination is
// given, so the length alone is at stake.
TEST(CopyOut, LengthsSaturateAt32767) {
  LocaleGuard c("C");
  std::string big(70000, 'x');
  SQLSMALLINT len = 0;
  dm_StrCopyOut2_A2W(u(big.c_str()), nullptr, 0, &len);
  EXPECT_EQ(len, 32767);
  std::wstring wbig(70000, L'x');
  dm_StrCopyOut2_W2A(wbig.c_str(), nullptr, 0, &len);
  EXPECT_EQ(len, 32767);
  dm_StrCopyOut2_U8toW(big.c_str(), nullptr, 0, &len);
  EXPECT_EQ(len, 32767);
}

TEST(CopyOut, U8toWCountsCharacters) {
  SQLWCHAR out[3];
  SQLSMALLINT len = 0;
  // Four bytes but two characters, so 3 units are enough with the terminator. Measuring the fit in
  // bytes would wrongly report a cut.
  EXPECT_EQ(dm_StrCopyOut2_U8toW("\xC3\xA9\xC3\xA9", out, 3, &len), 0);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(std::wstring(out), L"\u00e9\u00e9");
  EXPECT_EQ(dm_StrCopyOut2_U8toW("\xC3\xA9\xC3\xA9", out, 2, &len), -1);
  EXPECT_EQ(std::wstring(out), L"\u00e9");
}

// Decoding stops at the first byte that cannot continue the text: the length
// and the fit test count what is converted, not every lead byte after it.
TEST(CopyOut, U8toWCountsWhatDecodes) {
  SQLWCHAR out[8];
  SQLSMALLINT len = 0;
  // One character and its terminator fill the 2 units, and the call reports success although "bc"
  // was never decoded. The locale family differs: there, text that cannot be converted to its end
  // is reported as cut.
  EXPECT_EQ(dm_StrCopyOut2_U8toW("a\x80" "bc", out, 2, &len), 0);
  EXPECT_EQ(len, 1);
  EXPECT_EQ(std::wstring(out), L"a");
  EXPECT_EQ(dm_StrCopyOut2_U8toW("\xC3\xA9\xC3", out, 8, &len), 0);  // the last character is cut
  EXPECT_EQ(len, 1);
  EXPECT_EQ(std::wstring(out), L"\u00e9");
  // Two characters decode before the 0xFF, which needs 3 units. The -1 therefore comes from the
  // buffer, not from the invalid byte.
  EXPECT_EQ(dm_StrCopyOut2_U8toW("\xC3\xA9\xC3\xA9\xFF" "xyz", out, 2, &len), -1);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(std::wstring(out), L"\u00e9");
}

TEST(Utf8, DecodedLengthStopsAtTheFirstInvalidByte) {
  EXPECT_EQ(utf8_decoded_len("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 3u);
  EXPECT_EQ(utf8_decoded_len("a\x80" "b"), 1u);
  EXPECT_EQ(utf8_decoded_len("ab\xE2\x82"), 2u);
  EXPECT_EQ(utf8_decoded_len(""), 0u);
  EXPECT_EQ(utf8_decoded_len(nullptr), 0u);
}

// --- locale family under C.UTF-8 and C ---

TEST(LocaleUtf8, WholeTextConvertsBothWays) {
  LocaleGuard g("C.UTF-8");
  ASSERT_TRUE(g.ok());
  const std::wstring wide = L"Jos\u00e9 \u20ac \U0001F600";
  const std::string narrow = "Jos\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
  owned<SQLCHAR> n(dm_SQL_W2A(wide.c_str(), SQL_NTS));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(n.get())), narrow);
  // "José" is 4 characters and 5 bytes; a length taken as bytes would lose the "é".
  owned<SQLCHAR> n2(dm_SQL_W2A(wide.c_str(), 4));  // a length in characters, not bytes
  EXPECT_EQ(std::string(reinterpret_cast<char*>(n2.get())), "Jos\xC3\xA9");
  owned<SQLWCHAR> w(dm_SQL_A2W(u(narrow.c_str()), SQL_NTS));
  EXPECT_EQ(std::wstring(w.get()), wide);
  // The strcpy forms take no capacity, so the caller must provide the room: here 8 characters, or
  // 14 bytes as UTF-8, plus the terminator.
  SQLWCHAR buf[32];
  EXPECT_EQ(dm_strcpy_A2W(buf, u(narrow.c_str())), buf);
  EXPECT_EQ(std::wstring(buf), wide);
  SQLCHAR nbuf[64];
  dm_strcpy_W2A(nbuf, wide.c_str());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(nbuf)), narrow);
}

TEST(LocaleUtf8, A2WReadsOnlyTheGivenBytes) {
  LocaleGuard g("C.UTF-8");
  // Exactly the three bytes of "aé", with no terminator for the conversion to run on to.
  auto* text = static_cast<SQLCHAR*>(malloc(3));
  memcpy(text, "a\xC3\xA9", 3);
  owned<SQLWCHAR> w(dm_SQL_A2W(text, 3));
  EXPECT_EQ(std::wstring(w.get()), L"a\u00e9");
  owned<SQLWCHAR> cut(dm_SQL_A2W(text, 2));  // the length cuts the second character
  EXPECT_EQ(std::wstring(cut.get()), L"a");
  free(text);
}

struct w2a_fit {
  // In bytes, terminator included.
  SQLSMALLINT capacity;
  int result;
  std::string text;
};

// With capacity 5 there are 4 bytes for text: "é" takes 2 and the euro sign needs 3, so it is left
// out and 2 bytes stay unused. With capacity 2 the single free byte cannot hold "é", and the
// result is empty.
TEST(LocaleUtf8, W2ACopyOutFitsBytesAndNeverSplitsACharacter) {
  LocaleGuard g("C.UTF-8");
  // L"é€" takes 5 bytes: exact fit is 6.
  const w2a_fit cases[] = {
      {6, 0, "\xC3\xA9\xE2\x82\xAC"},
      {5, -1, "\xC3\xA9"},  // one short: the euro sign goes whole or not at all
      {3, -1, "\xC3\xA9"},
      {2, -1, ""},
      {1, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    SQLCHAR out[8];
    SQLSMALLINT len = 0;
    EXPECT_EQ(dm_StrCopyOut2_W2A(L"\u00e9\u20ac", out, c.capacity, &len), c.result);
    EXPECT_EQ(len, 2);  // characters of the wide source
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), c.text);
  }
}

TEST(LocaleUtf8, A2WCopyOutCountsWideCharacters) {
  LocaleGuard g("C.UTF-8");
  SQLWCHAR out[3];
  SQLSMALLINT len = 0;
  EXPECT_EQ(dm_StrCopyOut2_A2W(u("\xC3\xA9\xE2\x82\xAC"), out, 3, &len), 0);  // exact fit
  EXPECT_EQ(len, 2);
  EXPECT_EQ(std::wstring(out), L"\u00e9\u20ac");
  EXPECT_EQ(dm_StrCopyOut2_A2W(u("\xC3\xA9\xE2\x82\xAC"), out, 2, &len), -1);  // one short
  EXPECT_EQ(std::wstring(out), L"\u00e9");
}

// In the C locale neither the byte 0xE9 nor the character U+00E9 has a counterpart, so conversion
// ends after "a" in both directions. The "b" behind it is dropped too rather than joined to the
// "a".
TEST(LocaleC, UnrepresentableCharacterEndsTheText) {
  LocaleGuard g("C");
  owned<SQLWCHAR> w(dm_SQL_A2W(u("a\xE9" "b"), SQL_NTS));
  EXPECT_EQ(std::wstring(w.get()), L"a");
  owned<SQLCHAR> n(dm_SQL_W2A(L"a\u00e9b", SQL_NTS));
  EXPECT_STREQ(reinterpret_cast<char*>(n.get()), "a");
  // The copy-outs report the text as cut: the caller learns it did not get all of it.
  SQLWCHAR wout[8];
  SQLSMALLINT len = 0;
  EXPECT_EQ(dm_StrCopyOut2_A2W(u("a\xE9" "b"), wout, 8, &len), -1);
  EXPECT_EQ(std::wstring(wout), L"a");
  // The length covers what was converted, so it gives no hint of the rest; here the -1 alone does,
  // since 8 units were plenty.
  EXPECT_EQ(len, 1);
  SQLCHAR nout[8];
  EXPECT_EQ(dm_StrCopyOut2_W2A(L"a\u00e9b", nout, 8, &len), -1);
  EXPECT_STREQ(reinterpret_cast<char*>(nout), "a");
  SQLWCHAR wbuf[8];
  dm_strcpy_A2W(wbuf, u("xy\xFFz"));
  EXPECT_EQ(std::wstring(wbuf), L"xy");
}

// A null source gives null, but a negative length other than SQL_NTS gives an allocated empty
// string, which the caller still has to free.
TEST(Allocating, NullSourceAndNegativeLengths) {
  EXPECT_EQ(dm_SQL_A2W(nullptr, SQL_NTS), nullptr);
  EXPECT_EQ(dm_SQL_W2A(nullptr, SQL_NTS), nullptr);
  EXPECT_EQ(dm_SQL_WtoU8(nullptr, SQL_NTS), nullptr);
  EXPECT_EQ(dm_SQL_U8toW(nullptr, SQL_NTS), nullptr);
  owned<SQLWCHAR> w(dm_SQL_A2W(u("abc"), -1));
  EXPECT_EQ(std::wstring(w.get()), L"");
  owned<SQLCHAR> n(dm_SQL_W2A(L"abc", -2));
  EXPECT_STREQ(reinterpret_cast<char*>(n.get()), "");
  owned<char> e(dm_SQL_WtoU8(L"abc", -5));
  EXPECT_STREQ(e.get(), "");
  EXPECT_EQ(dm_strcpy_A2W(nullptr, u("x")), nullptr);
}

}  // namespace
