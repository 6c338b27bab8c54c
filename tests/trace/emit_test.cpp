// The write operations and the record head: text boxes, dumps, the time line
// and the call lines.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "dm/functions.h"
#include "trace/emit.h"
#include "trace/printers.h"
#include "trace/record_head.h"
#include "trace_capture.h"

namespace {

using velto_test::box;

// Checks the exact text that the trace's write operations and record heads put out. Output is
// compared as fixed lines, or by regular expression where it holds a time or other changing
// digits. The trace flag, stream and application name are global, so a test that changes one for
// its own ends sets it again before the next step relies on it. The rollover test works on real
// files and reads the second one back after tracing has stopped. Expected text boxes are built
// from 40-column lines, which is where the row lengths below come from.
std::string repeated_box(const std::string& content, int lines) {
  std::string all;
  for (int i = 0; i < lines; ++i) all += box(content);
  return all;
}

// Hands out the string's own storage without a copy, so the string must outlive the call. NUL
// bytes inside the string stay in place.
const SQLCHAR* bytes(const std::string& s) { return reinterpret_cast<const SQLCHAR*>(s.data()); }

TEST(TraceEmit, TextBoxes) {
  // The two lengths sit on either side of the line width: 40 bytes fill one line and the 41st
  // starts another.
  const std::string forty(40, 'a'), fortyone = std::string(40, 'b') + "c";
  // One byte more than 1,000 lines of 40, the smallest text that brings out the truncation mark.
  const std::string long_text(40001, 'x');
  struct Row {
    const char* what;
    std::string text;
    // SQL_NTS is itself negative, and means that the text runs to its NUL. The row with -1 shows
    // that another negative length is not taken that way.
    SQLLEN length;
    int utf8;
    std::string lines;
  };
  // Rows with a NUL inside build their string with an explicit count, since a plain literal would
  // end at that NUL. In the UTF-8 rows padding goes by characters: café has 5 bytes but 4 columns,
  // which leaves 36 blanks.
  const Row rows[] = {
      {"the whole text with SQL_NTS", "hello", SQL_NTS, 0, box("hello")},
      {"exactly 40 bytes is one line", forty, SQL_NTS, 0, box(forty)},
      {"41 bytes go on to a second line", fortyone, SQL_NTS, 0, box(std::string(40, 'b')) + box("c")},
      {"an explicit length shorter than the text", "abcdef", 3, 0, box("abc")},
      {"a NUL inside the length ends the box", std::string("ab\0cd", 5), 5, 0, box("ab")},
      {"length 0 writes nothing", "abc", 0, 0, ""},
      {"a negative length writes nothing", "abc", -1, 0, ""},
      {"40,001 bytes: 1,000 lines and the mark", long_text, static_cast<SQLLEN>(long_text.size()), 0,
       repeated_box(std::string(40, 'x'), 1000) + box("(truncated)")},
      {"a two-byte character fills one column", "caf\xc3\xa9", SQL_NTS, 1,
       "\t\t\t\t  | caf\xc3\xa9" + std::string(36, ' ') + " |\n"},
      {"without the flag every byte is a column", "\xc3\xa9", SQL_NTS, 0,
       "\t\t\t\t  | \xc3\xa9" + std::string(38, ' ') + " |\n"},
      {"an invalid lead byte and its continuation bytes are one #", "a\xff\x80\x80z", SQL_NTS, 1, box("a#z")},
      {"a stray continuation byte is one #", "\x80x", SQL_NTS, 1, box("#x")},
      {"a character the length cuts short is one #", "ab\xe2\x82\xac", 4, 1, box("ab#")},
      {"a character a NUL cuts short is one #", std::string("a\xe2\x82\0z", 5), 5, 1, box("a#")},
  };
  velto_test::TraceCapture capture;
  for (const Row& row : rows) {
    std::string got = capture([&] { trace_emit_string(bytes(row.text), row.length, row.utf8); });
    EXPECT_EQ(got, row.lines) << row.what;
  }
  EXPECT_EQ(capture([] { trace_emit_string(nullptr, SQL_NTS, 0); }), "") << "a null text";
}

TEST(TraceEmit, HexadecimalDumps) {
  // 25 bytes give two full lines of 10 and a last one of 5. That last line pads its hexadecimal
  // part to 30 columns, so its characters still start in column 31.
  std::vector<unsigned char> data(25);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>('A' + i);
  // Bytes 00 and FF have no printable form and appear as dots in the character part.
  data[1] = 0x00;
  data[2] = 0xFF;
  velto_test::TraceCapture capture;
  std::string got = capture([&] { trace_emit_binary(data.data(), static_cast<SQLLEN>(data.size())); });
  EXPECT_EQ(got,
            box("41 00 FF 44 45 46 47 48 49 4A A..DEFGHIJ") + box("4B 4C 4D 4E 4F 50 51 52 53 54 KLMNOPQRST") +
                box("55 56 57 58 59                UVWXY"));

  // At 10 bytes a line, 10,001 bytes are one more than 1,000 lines hold.
  std::vector<unsigned char> big(10001, 0x20);
  got = capture([&] { trace_emit_binary(big.data(), static_cast<SQLLEN>(big.size())); });
  EXPECT_EQ(got, repeated_box("20 20 20 20 20 20 20 20 20 20           ", 1000) + box("(truncated)"));

  EXPECT_EQ(capture([&] { trace_emit_binary(data.data(), 0); }), "");
  EXPECT_EQ(capture([&] { trace_emit_binary(nullptr, 10); }), "");
}

TEST(TraceEmit, WritingWithoutStreamSwitchesTracingOff) {
  trace_stop();
  // The flag is raised by hand while no stream is open. Each write clears it, so it must be raised
  // again before the next one.
  ODBCSharedTraceFlag = 1;
  trace_emit("%s\n", "nowhere");
  EXPECT_EQ(ODBCSharedTraceFlag, 0);
  ODBCSharedTraceFlag = 1;
  trace_emitc('x');
  EXPECT_EQ(ODBCSharedTraceFlag, 0);
  ODBCSharedTraceFlag = 1;
  trace_emit_string(bytes("text"), SQL_NTS, 0);
  EXPECT_EQ(ODBCSharedTraceFlag, 0);
}

TEST(TraceHead, ElapsedTimeBorrowsASecond) {
  struct Row {
    timeval start, now;
    long seconds, microseconds;
  };
  // In the first row 100 - 900000 is negative, so one second is borrowed: 1000100 - 900000 =
  // 100100 microseconds, and 11 - 10 - 1 = 0 seconds.
  const Row rows[] = {
      {{10, 900000}, {11, 100}, 0, 100100},
      {{10, 100}, {12, 200}, 2, 100},
      {{5, 0}, {5, 0}, 0, 0},
  };
  for (const Row& row : rows) {
    velto::trace::elapsed_time e = velto::trace::elapsed_between(row.start, row.now);
    EXPECT_EQ(e.seconds, row.seconds);
    EXPECT_EQ(e.microseconds, row.microseconds);
  }
}

TEST(TraceHead, EntryAndExitLines) {
  velto_test::TraceCapture capture;
  std::string entry = capture([] { _trace_print_function(dmf_SQLConnect, 0, 0); });
  EXPECT_TRUE(std::regex_match(entry, std::regex("\n\\[\\d{6}\\.\\d{6}\\]\nApplication     [0-9A-F]{8} ENTER SQLConnect\n")))
      << entry;
  std::string exit = capture([] { _trace_print_function(dmf_SQLConnectW, 1, -1); });
  EXPECT_TRUE(std::regex_match(
      exit, std::regex("\n\\[\\d{6}\\.\\d{6}\\]\nApplication     [0-9A-F]{8} EXIT  SQLConnectW with return code -1 "
                       "\\(SQL_ERROR\\)\n")))
      << exit;

  // The first 15 characters end in a blank and a separating blank follows, hence the two blanks in
  // the pattern.
  trace_set_appname("an application with a long name");
  std::string named = capture([] { _trace_print_function(dmf_SQLConnect, 0, 0); });
  EXPECT_TRUE(std::regex_search(named, std::regex("\nan application  [0-9A-F]{8} ENTER"))) << "cut to 15 columns: " << named;
  // The rollover test below expects this name in its head line.
  trace_set_appname("Application");
}

// The size test runs before a head: past the limit the trace goes on in a new
// file, and the record that found the file full writes no head lines there.
TEST(TraceHead, RolloverAtTheHeadOfARecord) {
  velto_test::ConfigSandbox sandbox;
  std::string name_template = sandbox.path("r-$S.log");
  trace_set_filename(name_template.c_str());
  trace_start();
  ASSERT_EQ(ODBCSharedTraceFlag, 1);
  char* first = trace_get_filename();
  _trace_print_function(dmf_SQLConnect, 0, 0);
  // Moves only the file position beyond the limit, which spares writing that many bytes.
  fseek(trace_fp, trace_file_size_limit + 1, SEEK_SET);
  // This exit record finds the file full. The number after it must then follow the continuation
  // mark directly, which the pattern checks by leaving no room for an EXIT line.
  _trace_print_function(dmf_SQLConnect, 1, 0);
  _trace_smallint(7);
  char* second = trace_get_filename();
  _trace_print_function(dmf_SQLDisconnect, 0, 0);
  trace_stop();
  ASSERT_STRNE(first, second);
  std::ifstream in(second, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n\*\*\* TRACEFILE CONTINUED \*\*\*\n\n\t\tSQLSMALLINT       7\n)"
                                                 R"(\n\[\d{6}\.\d{6}\]\nApplication     [0-9A-F]{8} ENTER SQLDisconnect\n)")))
      << text;
  unlink(first);
  free(first);
  free(second);
}

TEST(TraceHead, ReturnCodeNames) {
  // The last row is a number without a name, to reach the fallback text.
  const std::pair<int, const char*> rows[] = {
      {-2, "SQL_INVALID_HANDLE"}, {-1, "SQL_ERROR"},        {0, "SQL_SUCCESS"},         {1, "SQL_SUCCESS_WITH_INFO"},
      {2, "SQL_STILL_EXECUTING"}, {99, "SQL_NEED_DATA"},    {100, "SQL_NO_DATA_FOUND"}, {7, "invalid retcode"},
  };
  velto_test::TraceCapture capture;
  for (auto [rc, name] : rows) {
    std::string exit = capture([rc] { _trace_print_function(dmf_SQLConnect, 1, rc); });
    std::string want = "with return code " + std::to_string(rc) + " (" + name + ")\n";
    EXPECT_NE(exit.find(want), std::string::npos) << exit;
  }
}

}  // namespace
