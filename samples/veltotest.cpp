// An interactive SQL processor over the driver manager: it connects with a
// connection string, then runs each line typed at "SQL>" as SQL or as one of a
// few commands and prints result sets as text tables.
//
// Built twice: with UNICODE defined it makes the wide (W) calls, otherwise the
// 8-bit ones. UNICODE maps the plain names of the text functions to their W
// forms and makes SQLTCHAR a wide character.
#include <sqlext.h>
#include <velto.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <unistd.h>

#include "display_width.h"

#ifdef UNICODE
#define BANNER "Velto Unicode Demonstration program\n"
#define CONNECT_LABEL "SQLDriverConnectW"
#define TS "ls"
#define TXT(s) const_cast<SQLTCHAR*>(L##s)
#define OUT(s) (s)
#else
#define BANNER "Velto Demonstration program\n"
#define CONNECT_LABEL "SQLDriverConnect"
#define TS "s"
#define TXT(s) const_cast<SQLTCHAR*>(reinterpret_cast<const SQLTCHAR*>(s))
#define OUT(s) reinterpret_cast<const char*>(s)
#endif

namespace {

// Results of ODBC_Connect besides 0: the user left at the prompt, or the
// connection could not be made. main tells them apart for the exit status.
constexpr int connect_left = 1;
constexpr int connect_failed = -1;

constexpr int max_columns = 32;
constexpr int connect_line_size = 1024;
constexpr int sql_line_size = 4096;
constexpr SQLSMALLINT outdsn_size = 4096;

SQLHENV henv = SQL_NULL_HANDLE;
SQLHDBC hdbc = SQL_NULL_HANDLE;
SQLHSTMT hstmt = SQL_NULL_HANDLE;
int connected = 0;
SQLTCHAR outdsn[outdsn_size];

bool same(const SQLTCHAR* a, const SQLTCHAR* b) {
#ifdef UNICODE
  return wcscmp(a, b) == 0;
#else
  return strcmp(OUT(a), OUT(b)) == 0;
#endif
}

#ifdef UNICODE
// Text the locale cannot convert leaves the destination empty: a prefix of a
// line could be a different statement from the one typed.
SQLWCHAR* strcpy_A2W(SQLWCHAR* dst, const char* src) {
  if (dst == nullptr || src == nullptr) return dst;
  size_t n = mbstowcs(dst, src, strlen(src));
  dst[n == size_t(-1) ? 0 : n] = 0;
  return dst;
}
#endif

enum class line_read { text, skipped, end };

// Reads one line of at most size - 1 bytes without its line feed; a last line
// without one keeps all its text. A longer line is skipped whole, so that
// neither its head nor its tail runs as a statement of its own.
line_read read_line(char* buf, int size) {
  fflush(stdout);
  int c = getchar();
  if (c == EOF) return line_read::end;
  int len = 0;
  bool too_long = false;
  for (; c != '\n' && c != EOF; c = getchar()) {
    if (len < size - 1)
      buf[len++] = char(c);
    else
      too_long = true;
  }
  buf[len] = 0;
  if (!too_long) return line_read::text;
  fprintf(stderr, "NOTE: Line longer than %d bytes ignored.\n", size - 1);
  return line_read::skipped;
}

// Prints the diagnostics of the statement, the connection and the
// environment. A driver that could not be loaded ends the program at once.
int ODBC_Errors(const char* label) {
  struct {
    SQLSMALLINT type;
    SQLHANDLE handle;
  } const handles[] = {{SQL_HANDLE_STMT, hstmt}, {SQL_HANDLE_DBC, hdbc}, {SQL_HANDLE_ENV, henv}};
  bool not_loaded = false;
  for (const auto& h : handles) {
    if (h.handle == SQL_NULL_HANDLE) continue;
    for (SQLSMALLINT rec = 1; rec <= 5; ++rec) {
      SQLTCHAR state[6] = {};
      SQLTCHAR message[512] = {};
      // The manager does not write it for its own records.
      SQLINTEGER native = 0;
      SQLSMALLINT len = 0;
      SQLRETURN rc = SQLGetDiagRec(h.type, h.handle, rec, state, &native, message, 512, &len);
      if (!SQL_SUCCEEDED(rc)) break;
      fprintf(stderr, "%d: %s = %" TS " (%ld) SQLSTATE=%" TS "\n", int(rec), label, OUT(message), long(native),
              OUT(state));
      if (same(state, TXT("IM003"))) not_loaded = true;
    }
  }
  if (not_loaded) exit(-1);
  return -1;
}

void list_data_sources() {
  fprintf(stderr, "\n%-32s | %-40s\n", "DSN", "Driver");
  for (int i = 0; i < 78; ++i) fputc('-', stderr);
  fputc('\n', stderr);
  SQLTCHAR name[33];
  SQLTCHAR description[255];
  SQLSMALLINT name_len = 0;
  SQLSMALLINT description_len = 0;
  for (SQLUSMALLINT direction = SQL_FETCH_FIRST;
       SQLDataSources(henv, direction, name, 33, &name_len, description, 255, &description_len) == SQL_SUCCESS;
       direction = SQL_FETCH_NEXT)
    fprintf(stderr, "%-32" TS " | %-40" TS "\n", OUT(name), OUT(description));
}

int ODBC_Connect(const char* argument) {
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv))) return connect_failed;
  if (!SQL_SUCCEEDED(SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, SQLPOINTER(SQL_OV_ODBC3), 0))) return connect_failed;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, henv, &hdbc))) return connect_failed;

  SQLSetConnectOption(hdbc, VELTO_ATTR_APPLICATION_NAME, SQLULEN(TXT("sqlprobe")));

  SQLTCHAR dm_version[255];
  SQLSMALLINT info_len = 0;
  if (SQL_SUCCEEDED(SQLGetInfo(hdbc, SQL_DM_VER, dm_version, sizeof dm_version, &info_len)))
    printf("Driver Manager: %" TS "\n", OUT(dm_version));

  char line[connect_line_size] = {};
  if (argument != nullptr && *argument != 0) {
    snprintf(line, sizeof line, "%s", argument);
  } else {
    for (;;) {
      printf("\nEnter ODBC connect string (? shows list): ");
      line_read got = read_line(line, sizeof line);
      if (got == line_read::end) return connect_left;
      if (got == line_read::skipped) continue;
      if (strcmp(line, "quit") == 0 || strcmp(line, "exit") == 0) return connect_left;
      if (line[0] != 0 && line[0] != '?') break;
      list_data_sources();
    }
  }

#ifdef UNICODE
  SQLWCHAR connection_string[connect_line_size];
  strcpy_A2W(connection_string, line);
#else
  SQLCHAR* connection_string = reinterpret_cast<SQLCHAR*>(line);
#endif
  SQLSMALLINT out_len = 0;
  SQLRETURN rc =
      SQLDriverConnect(hdbc, nullptr, connection_string, SQL_NTS, outdsn, outdsn_size, &out_len, SQL_DRIVER_COMPLETE);
  if (rc != SQL_SUCCESS) ODBC_Errors(CONNECT_LABEL);
  if (!SQL_SUCCEEDED(rc)) return connect_failed;
  connected = 1;

  SQLTCHAR driver_info[255];
  if (SQL_SUCCEEDED(SQLGetInfo(hdbc, SQL_DRIVER_VER, driver_info, 255, &info_len))) {
    printf("Driver: %" TS, OUT(driver_info));
    if (SQL_SUCCEEDED(SQLGetInfo(hdbc, SQL_DRIVER_NAME, driver_info, 255, &info_len)))
      printf(" (%" TS ")", OUT(driver_info));
    printf("\n");
  }

  SQLUSMALLINT functions[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
  SQLGetFunctions(hdbc, SQL_API_ODBC3_ALL_FUNCTIONS, functions);

  return SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &hstmt)) ? 0 : connect_failed;
}

int ODBC_Reconnect() {
  SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
  hstmt = SQL_NULL_HANDLE;
  SQLDisconnect(hdbc);

  SQLTCHAR completed[outdsn_size];
  SQLSMALLINT completed_len = 0;
  SQLRETURN rc =
      SQLDriverConnect(hdbc, nullptr, outdsn, SQL_NTS, completed, outdsn_size, &completed_len, SQL_DRIVER_NOPROMPT);
  if (SQL_SUCCEEDED(rc)) rc = SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &hstmt);
  if (!SQL_SUCCEEDED(rc)) return ODBC_Errors("DriverConnect (reconnect)");
  return 0;
}

int ODBC_Disconnect() {
  if (hstmt != SQL_NULL_HANDLE) {
    SQLCloseCursor(hstmt);
    SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
  }
  if (connected) SQLDisconnect(hdbc);
  if (hdbc != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
  if (henv != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_ENV, henv);
  return 0;
}

void print_repeated(char c, int n) {
  for (int i = 0; i < n; ++i) putchar(c);
}

// Prints every result set of the executed statement, then closes its cursor.
void show_results() {
  for (unsigned long set = 1;; ++set) {
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(hstmt, &columns))) {
      ODBC_Errors("SQLNumResultCols");
      break;
    }
    if (columns == 0) {
      SQLLEN count = 0;
      if (!SQL_SUCCEEDED(SQLRowCount(hstmt, &count)) || count < 0) count = 0;
      printf("Statement executed. %ld rows affected.\n", long(count));
      break;
    }
    if (columns > max_columns) {
      fprintf(stderr, "NOTE: Resultset truncated to %d columns.\n", max_columns);
      columns = max_columns;
    }

    int width[max_columns];
    putchar('\n');
    for (SQLSMALLINT col = 0; col < columns; ++col) {
      SQLTCHAR name[50];
      SQLSMALLINT name_len = 0;
      SQLSMALLINT type = 0;
      SQLULEN size = 0;
      SQLSMALLINT digits = 0;
      SQLSMALLINT nullable = 0;
      if (!SQL_SUCCEEDED(
              SQLDescribeCol(hstmt, SQLUSMALLINT(col + 1), name, 50, &name_len, &type, &size, &digits, &nullable))) {
        ODBC_Errors("SQLDescribeCol");
        SQLCloseCursor(hstmt);
        return;
      }
#ifdef UNICODE
      size_t shown_len = wcslen(name);
#else
      size_t shown_len = strlen(OUT(name));
#endif
      width[col] = column_display_width(type, size, digits, shown_len);
      printf("%-*.*" TS, width[col], width[col], OUT(name));
      if (col + 1 < columns) putchar('|');
    }
    putchar('\n');
    for (SQLSMALLINT col = 0; col < columns; ++col) {
      if (col > 0) putchar('+');
      print_repeated('-', width[col]);
    }
    putchar('\n');

    unsigned long rows = 0;
    for (;;) {
      SQLRETURN rc = SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 1);
      if (rc == SQL_NO_DATA) break;
      if (rc != SQL_SUCCESS) {
        ODBC_Errors("Fetch");
        break;
      }
      for (SQLSMALLINT col = 0; col < columns; ++col) {
        SQLTCHAR value[1024];
        SQLLEN indicator = 0;
        rc = SQLGetData(hstmt, SQLUSMALLINT(col + 1), SQL_C_TCHAR, value, sizeof value, &indicator);
        if (!SQL_SUCCEEDED(rc)) {
          ODBC_Errors("SQLGetData");
          SQLCloseCursor(hstmt);
          return;
        }
        if (col > 0) putchar('|');
        if (indicator == SQL_NULL_DATA)
          print_repeated('*', width[col]);
        else
          printf("%-*.*" TS, width[col], width[col], OUT(value));
      }
      putchar('\n');
      ++rows;
    }

    printf("\n result set %lu returned %lu rows.\n\n", set, rows);
    SQLRETURN rc = SQLMoreResults(hstmt);
    if (rc == SQL_SUCCESS) continue;
    if (rc == SQL_ERROR) ODBC_Errors("SQLMoreResults");
    break;
  }
  SQLCloseCursor(hstmt);
}

// A catalog call that answers anything but SQL_SUCCESS shows no results.
bool opened(SQLRETURN rc, const char* label) {
  if (rc == SQL_SUCCESS) return true;
  ODBC_Errors(label);
  return false;
}

// Runs a line as SQL; true when there are results to show.
bool executed(SQLTCHAR* line) {
  if (SQLPrepare(hstmt, line, SQL_NTS) != SQL_SUCCESS) {
    ODBC_Errors("SQLPrepare");
    return false;
  }
  SQLRETURN rc = SQLExecute(hstmt);
  if (rc == SQL_SUCCESS) return true;
  if (rc == SQL_SUCCESS_WITH_INFO) {
    ODBC_Errors("SQLExec");
    return true;
  }
  if (rc == SQL_NO_DATA) {
    // An ODBC 3 driver's answer to a searched UPDATE or DELETE that found no row.
    printf("Statement executed. 0 rows affected.\n");
    SQLCloseCursor(hstmt);
    return false;
  }
  ODBC_Errors("SQLExec");
  return false;
}

int ODBC_Test() {
  for (;;) {
    printf("\nSQL>");
    char raw[sql_line_size];
    line_read got = read_line(raw, sizeof raw);
    if (got == line_read::end) return 0;
    if (got == line_read::skipped) continue;
#ifdef UNICODE
    SQLWCHAR line[sql_line_size];
    strcpy_A2W(line, raw);
#else
    SQLCHAR* line = reinterpret_cast<SQLCHAR*>(raw);
#endif
    if (line[0] == 0) {
      if (raw[0] != 0) fprintf(stderr, "NOTE: Line the locale cannot read ignored.\n");
      continue;
    }

    if (same(line, TXT("reconnect"))) {
      if (ODBC_Reconnect() != 0) return -1;
      continue;
    }
    if (same(line, TXT("environment"))) {
      for (int i = 0; environ[i] != nullptr; ++i) fprintf(stderr, "%03d: [%s]\n", i, environ[i]);
      continue;
    }
    if (same(line, TXT("quit")) || same(line, TXT("exit"))) return 0;

    bool has_results;
    if (same(line, TXT("tables")))
      has_results = opened(SQLTables(hstmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), "SQLTables(tables)");
    else if (same(line, TXT("qualifiers")))
      has_results =
          opened(SQLTables(hstmt, TXT("%"), SQL_NTS, TXT(""), 0, TXT(""), 0, TXT(""), 0), "SQLTables(qualifiers)");
    else if (same(line, TXT("owners")))
      has_results =
          opened(SQLTables(hstmt, TXT(""), 0, TXT("%"), SQL_NTS, TXT(""), 0, TXT(""), 0), "SQLTables(owners)");
    else if (same(line, TXT("types")))
      has_results = opened(SQLTables(hstmt, TXT(""), 0, TXT(""), 0, TXT(""), 0, TXT("%"), SQL_NTS), "SQLTables(types)");
    else if (same(line, TXT("datatypes")))
      has_results = opened(SQLGetTypeInfo(hstmt, SQL_ALL_TYPES), "SQLGetTypeInfo");
    else
      has_results = executed(line);
    if (has_results) show_results();
  }
}

}  // namespace

int main(int argc, char** argv) {
  setlocale(LC_ALL, "");
  printf(BANNER);
  printf("This program shows an interactive SQL processor\n");
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    fprintf(stderr, "\nUsage:\n  veltotest [\"DSN=xxxx;UID=xxxx;PWD=xxxx\"]\n");
    return 0;
  }

  // A failed connect or reconnect must show in the exit status, so that a
  // script can tell it from a session the user ended.
  int status = 0;
  int rc = ODBC_Connect(argc == 2 ? argv[1] : nullptr);
  if (rc != 0) {
    ODBC_Errors("ODBC_Connect");
    if (rc == connect_failed) status = 1;
  } else if (ODBC_Test() != 0) {
    ODBC_Errors("ODBC_Test");
    status = 1;
  }
  ODBC_Disconnect();
  printf("\nHave a nice day.");
  return status;
}
