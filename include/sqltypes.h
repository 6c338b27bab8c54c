/* Basic ODBC data types for an LP64 Unix target. */
#ifndef VELTO_SQLTYPES_H
#define VELTO_SQLTYPES_H

#ifndef ODBCVER
/* An application may define ODBCVER before including this header; this default stands for ODBC
   3.50. */
#define ODBCVER 0x0350
#endif

#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SQL_API

/* Unsigned, so bytes above 127 stay positive; plain char pointers need a cast. */
typedef unsigned char SQLCHAR;
typedef signed char SQLSCHAR;
typedef unsigned char SQLDATE;
typedef unsigned char SQLDECIMAL;
typedef double SQLDOUBLE;
typedef double SQLFLOAT;
typedef int SQLINTEGER;
typedef unsigned int SQLUINTEGER;
typedef unsigned char SQLNUMERIC;
typedef void* SQLPOINTER;
typedef float SQLREAL;
typedef short SQLSMALLINT;
typedef unsigned short SQLUSMALLINT;
typedef unsigned char SQLTIME;
typedef unsigned char SQLTIMESTAMP;
typedef unsigned char SQLVARCHAR;

/* Lengths and row counts are pointer-sized on a 64-bit target. */
typedef long SQLLEN;
typedef unsigned long SQLULEN;
typedef SQLULEN SQLSETPOSIROW;
typedef SQLULEN SQLROWCOUNT;
typedef SQLULEN SQLROWSETSIZE;
typedef SQLULEN SQLTRANSID;
typedef SQLLEN SQLROWOFFSET;

/* Signed, because SQL_ERROR and SQL_INVALID_HANDLE are negative. */
typedef SQLSMALLINT SQLRETURN;

/* Every handle type is the same void*, so the compiler does not notice a statement passed where a
   connection is expected. */
typedef void* SQLHANDLE;
typedef SQLHANDLE SQLHENV;
typedef SQLHANDLE SQLHDBC;
typedef SQLHANDLE SQLHSTMT;
typedef SQLHANDLE SQLHDESC;
typedef void* SQLHWND;

/* Wide text is the platform's wchar_t: four bytes, UCS-4. */
typedef wchar_t SQLWCHAR;
#ifdef UNICODE
/* Follows UNICODE in each translation unit, so units that exchange SQLTCHAR text must agree on
   that setting. */
typedef SQLWCHAR SQLTCHAR;
#else
typedef SQLCHAR SQLTCHAR;
#endif

typedef long long SQLBIGINT;
typedef unsigned long long SQLUBIGINT;
typedef SQLBIGINT ODBCINT64;
typedef SQLUBIGINT UODBCINT64;

/* Older names still used by ODBC 2 applications, at the widths their names
 * promise (SDWORD and UDWORD stay 32 bits on this 64-bit target). */
typedef void* HENV;
typedef void* HDBC;
typedef void* HSTMT;
typedef signed short RETCODE;
typedef unsigned char UCHAR;
typedef signed char SCHAR;
typedef int SDWORD;
typedef short int SWORD;
typedef unsigned int UDWORD;
typedef unsigned short int UWORD;
/* SLONG and ULONG are int, not long, which would be 64 bits on LP64. */
typedef int SLONG;
typedef signed short SSHORT;
typedef unsigned int ULONG;
typedef unsigned short USHORT;
typedef double SDOUBLE;
/* Plain double despite the name; long double would change the size of bound buffers. */
typedef double LDOUBLE;
typedef float SFLOAT;
typedef void* PTR;

/* Windows-style names the installer interface is written in. */
typedef int BOOL;
typedef unsigned short WORD;
typedef unsigned int DWORD;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef wchar_t* LPWSTR;
typedef const wchar_t* LPCWSTR;
typedef void* HWND;
typedef unsigned char BYTE;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef struct tagDATE_STRUCT {
  SQLSMALLINT year;
  SQLUSMALLINT month;
  SQLUSMALLINT day;
} DATE_STRUCT;
typedef DATE_STRUCT SQL_DATE_STRUCT;

typedef struct tagTIME_STRUCT {
  SQLUSMALLINT hour;
  SQLUSMALLINT minute;
  SQLUSMALLINT second;
} TIME_STRUCT;
typedef TIME_STRUCT SQL_TIME_STRUCT;

/* Applications bind this layout directly: six 16-bit fields fill 12 bytes, so fraction sits at
   offset 12 without padding and the whole takes 16. */
typedef struct tagTIMESTAMP_STRUCT {
  SQLSMALLINT year;
  SQLUSMALLINT month;
  SQLUSMALLINT day;
  SQLUSMALLINT hour;
  SQLUSMALLINT minute;
  SQLUSMALLINT second;
  /* Billionths of a second: half a second is 500000000. */
  SQLUINTEGER fraction;
} TIMESTAMP_STRUCT;
typedef TIMESTAMP_STRUCT SQL_TIMESTAMP_STRUCT;

typedef enum {
  SQL_IS_YEAR = 1,
  SQL_IS_MONTH = 2,
  SQL_IS_DAY = 3,
  SQL_IS_HOUR = 4,
  SQL_IS_MINUTE = 5,
  SQL_IS_SECOND = 6,
  SQL_IS_YEAR_TO_MONTH = 7,
  SQL_IS_DAY_TO_HOUR = 8,
  SQL_IS_DAY_TO_MINUTE = 9,
  SQL_IS_DAY_TO_SECOND = 10,
  SQL_IS_HOUR_TO_MINUTE = 11,
  SQL_IS_HOUR_TO_SECOND = 12,
  SQL_IS_MINUTE_TO_SECOND = 13
} SQLINTERVAL;

typedef struct tagSQL_YEAR_MONTH {
  SQLUINTEGER year;
  SQLUINTEGER month;
} SQL_YEAR_MONTH_STRUCT;

typedef struct tagSQL_DAY_SECOND {
  SQLUINTEGER day;
  SQLUINTEGER hour;
  SQLUINTEGER minute;
  SQLUINTEGER second;
  SQLUINTEGER fraction;
} SQL_DAY_SECOND_STRUCT;

typedef struct tagSQL_INTERVAL_STRUCT {
  /* Tells which union member is valid: year_month for SQL_IS_YEAR, SQL_IS_MONTH and
     SQL_IS_YEAR_TO_MONTH, day_second for the others. */
  SQLINTERVAL interval_type;
  /* The sign lives here because the interval's fields are unsigned. */
  SQLSMALLINT interval_sign;
  union {
    SQL_YEAR_MONTH_STRUCT year_month;
    SQL_DAY_SECOND_STRUCT day_second;
  } intval;
} SQL_INTERVAL_STRUCT;

#define SQL_MAX_NUMERIC_LEN 16
typedef struct tagSQL_NUMERIC_STRUCT {
  SQLCHAR precision;
  SQLSCHAR scale;
  SQLCHAR sign; /* 1 positive, 0 negative */
  /* The unscaled integer, lowest byte first. With scale 2, 12.34 is stored as 1234, hex 04D2:
     val[0] is D2, val[1] is 04 and the rest are zero. */
  SQLCHAR val[SQL_MAX_NUMERIC_LEN];
} SQL_NUMERIC_STRUCT;

typedef struct tagSQLGUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} SQLGUID;
typedef SQLGUID GUID;

typedef SQLULEN BOOKMARK;

#ifdef __cplusplus
}  /* extern "C" */
/* Stops the build where long is 32 bits, since lengths and row counts would then lose their upper
   half. */
static_assert(sizeof(SQLLEN) == 8 && sizeof(SQLULEN) == 8, "SQLLEN/SQLULEN must be 64-bit");
static_assert(sizeof(SQLINTEGER) == 4, "SQLINTEGER must be 32-bit");
#else
/* The same checks in the C11 spelling, so C callers are held to the same widths. */
_Static_assert(sizeof(SQLLEN) == 8 && sizeof(SQLULEN) == 8, "SQLLEN/SQLULEN must be 64-bit");
_Static_assert(sizeof(SQLINTEGER) == 4, "SQLINTEGER must be 32-bit");
#endif

#endif /* VELTO_SQLTYPES_H */
