// File data sources at connect: the keys of a FILEDSN file merged into a parsed
// connection string, and the keys of a completed connection string saved into a
// SAVEFILE file. Files are found and rewritten by SQLReadFileDSN and
// SQLWriteFileDSN, so a name without "/" lies in the file data source directory.
#pragma once

#include <cstddef>

#include "inst/config.h"

extern "C" {

// Merges the file's section "ODBC" into the image and writes the result,
// "DRIVER=<driver>;" and the remaining pairs, into output (wide text of at most
// size / sizeof(SQLWCHAR) characters when wide is set). When the string and the
// file name the same driver (or the file names none) the file only fills in
// missing keys; otherwise its keys win. DSN and FILEDSN never reach the output
// unless the file itself carries DSN. 0, or -1 when the file or a value cannot
// be read, memory runs out, the result does not fit or a pair cannot be written
// so that it reads back (see _veltodm_cfg_to_string); the caller then discards
// the image.
int _veltodm_cfg_merge_filedsn(config_image* image, const char* file, void* output, size_t size, int wide);

// Writes the keys of the terminated connection string (wide text when wide is
// set) into the file's section "ODBC", without the password (any key that
// velto::is_password_key names) and without any DSN, FILEDSN or SAVEFILE, and
// removes DSN from the file. Nothing is written when any key or value could
// add lines or sections to the file. 0 when the file could be written and every
// key was, else -1.
int _veltodm_cfg_savefile(const char* file, const void* connection_string, int wide);

}  // extern "C"
