/* Numbers the driver manager handles beyond the ODBC standard, its version
 * text and its exported start-up and shut-down hooks. */
#ifndef VELTO_VELTO_H
#define VELTO_VELTO_H

#include "sqlext.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Environment attribute, read only: the size in bytes of SQLWCHAR. */
#define VELTO_ATTR_WCHAR_SIZE 1056

/* Connection option naming the application to the driver. Like every option
 * numbered from SQL_CONNECT_OPT_DRVR_START up, it is kept when set before
 * connect and handed to the driver once it is loaded. */
#define VELTO_ATTR_APPLICATION_NAME 1051

/* Driver-specific connection options whose values the manager treats as text,
 * converting them between 8-bit and wide characters for the driver. */
#define VELTO_ATTR_DRIVER_TEXT_1212 1212
#define VELTO_ATTR_DRIVER_TEXT_1214 1214
#define VELTO_ATTR_DRIVER_TEXT_1254 1254

/* The driver manager's version, "%02d.%02d.%04d.%04d" as SQL_DM_VER answers
 * it, for libraries loaded at run time. */
extern const char* velto_version;

/* Start-up hook called by every environment allocation before it locks;
 * it only takes and releases the manager's global lock. */
void Init_Velto(void);
/* Shut-down hook; it does nothing. */
void Done_Velto(void);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* VELTO_VELTO_H */
