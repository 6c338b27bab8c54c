// Connection strings in the trace: every password value masked, nothing else
// changed, and never a byte read past the caller's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "guard_page.h"
#include "tests/inst/locale_guard.h"
#include "trace/printers.h"
#include "trace_capture.h"

namespace {

// Checks that passwords are blanked out of traced connection strings. This helper runs the
// in-place masker on a copy, and a table compares the result with the expected text. The later
// tests call the narrow and wide printers through a TraceCapture and compare the whole trace
// output, first for input strings and then for output buffers placed by a GuardPage.
std::string masked(const std::string& text) {
  std::string copy = text;
  _trace_connstr_hidepwd(copy.data());
  return copy;
}

TEST(TraceConnstr, PasswordsAreMasked) {
  struct Row {
    const char* what;
    std::string in, out;
  };
  // Each masked byte becomes one asterisk, so the length never changes: {se;cret} is nine bytes
  // with its braces and gives nine asterisks. A key counts when it ends in PWD or PASSWORD and
  // only blanks stand before the '=', which is why OLDPWD matches and PWDX does not.
  const Row rows[] = {
      {"DSN, UID, PWD and DATABASE", "DSN=x;UID=u;PWD=secret;DATABASE=d", "DSN=x;UID=u;PWD=******;DATABASE=d"},
      {"lower case key", "dsn=x;pwd=secret", "dsn=x;pwd=******"},
      {"mixed case key", "DSN=x;PwD=secret;", "DSN=x;PwD=******;"},
      {"an apostrophe before the key", "DSN=it's;PWD=secret", "DSN=it's;PWD=******"},
      {"a double quote before the key", "UID=\"bob;PWD=secret", "UID=\"bob;PWD=******"},
      {"a braced value with ';' inside", "PWD={se;cret};UID=u", "PWD=*********;UID=u"},
      {"a braced DRIVER value holding PWD=", "DRIVER={my PWD=x driver};UID=u", "DRIVER={my PWD=x driver};UID=u"},
      {"a value at the end without ';'", "UID=u;PWD=secret", "UID=u;PWD=******"},
      {"an empty value", "PWD=;UID=u", "PWD=;UID=u"},
      {"two password keys", "PWD=a;UID=u;PWD=bb", "PWD=*;UID=u;PWD=**"},
      {"a key ending in PWD", "OLDPWD=abc;", "OLDPWD=***;"},
      {"the key inside another key's value", "DSN=aPWD=xy;U=1", "DSN=aPWD=**;U=1"},
      {"PASSWORD", "UID=u;PASSWORD=secret", "UID=u;PASSWORD=******"},
      {"Password in mixed case", "UID=u;Password=secret;", "UID=u;Password=******;"},
      {"blanks before '='", "UID=u;PWD =secret;PASSWORD\t =x", "UID=u;PWD =******;PASSWORD\t =*"},
      {"an unclosed '{' protects nothing", "DSN=x;UID={bob;PWD=secret", "DSN=x;UID={bob;PWD=******"},
      {"braces closed later protect what they enclose", "UID={bob;PWD=se}", "UID={bob;PWD=se}"},
      {"no password", "DSN=x;UID=u", "DSN=x;UID=u"},
      {"a key that only starts like one", "PW=x;PWDX=y;PASS=z", "PW=x;PWDX=y;PASS=z"},
  };
  for (const Row& row : rows) EXPECT_EQ(masked(row.in), row.out) << row.what;
}

// The expected line for a non-null pointer, whose address varies between runs and so is compared
// as <p>; a null one is expected as 0x0.
std::string address_line(const std::string& label) {
  return velto_test::line(label, " * <p>");
}
using velto_test::box;

TEST(TraceConnstr, PrintsAMaskedCopy) {
  velto_test::LocaleGuard utf8("C.UTF-8");
  velto_test::TraceCapture capture;
  SQLCHAR text[] = "DSN=x;PWD=secret";
  EXPECT_EQ(capture([&] { _trace_connstr(text, SQL_NTS, nullptr, 1); }),
            address_line("SQLCHAR") + box("DSN=x;PWD=******"));
  EXPECT_STREQ(reinterpret_cast<char*>(text), "DSN=x;PWD=secret") << "the application's string is unchanged";
  EXPECT_EQ(capture([&] { _trace_connstr(text, SQL_NTS, nullptr, 0); }), address_line("SQLCHAR"));
  // -1 is not SQL_NTS, which is -3, so it gives no usable length and the text is left out.
  EXPECT_EQ(capture([&] { _trace_connstr(text, -1, nullptr, 1); }), address_line("SQLCHAR"));
  EXPECT_EQ(capture([&] { _trace_connstr(nullptr, SQL_NTS, nullptr, 1); }), "\t\tSQLCHAR         * 0x0\n");

  // The password takes 2 + 1 + 2 = 5 bytes in UTF-8, hence five asterisks. The masked text is 16
  // columns wide, and 24 blanks fill the row to 40.
  SQLWCHAR wide[] = L"UID=z\u00e9;PWD=\u00e9t\u00e9";
  // A multibyte character of the password becomes as many asterisks as it has bytes.
  EXPECT_EQ(capture([&] { _trace_connstr_w(wide, SQL_NTS, nullptr, 1); }),
            address_line("SQLWCHAR") + "\t\t\t\t  | UID=z\xc3\xa9;PWD=*****" + std::string(24, ' ') + " |\n");
  EXPECT_EQ(std::wstring(wide), L"UID=z\u00e9;PWD=\u00e9t\u00e9");
}

TEST(TraceConnstr, OutputStringsStayInsideTheBuffer) {
  velto_test::GuardPage guard;
  velto_test::TraceCapture capture;
  char* out = guard.last(12);
  memcpy(out, "PWD=abcdefgh", 12);  // no terminator: the buffer is full
  // The driver reports more than the buffer holds. One place of the 12 is kept for a terminator,
  // so 11 characters are shown: PWD= and seven asterisks for eight letters.
  SQLSMALLINT returned = 300;
  EXPECT_EQ(capture([&] { _trace_connstr(reinterpret_cast<SQLCHAR*>(out), 12, &returned, 1); }),
            address_line("SQLCHAR") + box("PWD=*******"));
  // Asked only for the length: a buffer of 0 bytes is never read.
  char* none = guard.last(0);
  EXPECT_EQ(capture([&] { _trace_connstr(reinterpret_cast<SQLCHAR*>(none), 0, &returned, 1); }),
            address_line("SQLCHAR"));
  // The wide length counts characters, not bytes: 6 less the terminator's place leaves PWD=a,
  // hence one asterisk.
  SQLWCHAR* wide = guard.last<SQLWCHAR>(6, L'w');
  memcpy(wide, L"PWD=ab", 6 * sizeof(SQLWCHAR));
  EXPECT_EQ(capture([&] { _trace_connstr_w(wide, 6, &returned, 1); }), address_line("SQLWCHAR") + box("PWD=*"));
}

}  // namespace
