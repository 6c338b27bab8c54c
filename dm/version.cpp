/*
 * Exports the compile-time version text as a plain C pointer.
 */
#include "version.h"

const char* velto_version = velto::dm_version_text.data();
