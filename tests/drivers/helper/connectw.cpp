// An SQLConnectW that belongs to no driver. A narrow test driver depends on
// this library, so looking SQLConnectW up through that driver's handle finds
// this one: the manager must judge a driver by the entries it defines itself.
#include "sql.h"
#include "sqlucode.h"

extern "C" SQLRETURN SQL_API SQLConnectW(SQLHDBC, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                         SQLSMALLINT) {
  return SQL_ERROR;
}
