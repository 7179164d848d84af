// SQLite's interface for code that the driver and the shell extension
// share: built into the extension (ZELK_SQLITE_EXTENSION), its calls go
// through the routines that the loading program hands over, so the
// extension serves a shell whatever SQLite it carries.
#pragma once

#ifdef ZELK_SQLITE_EXTENSION
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3
#else
#include <sqlite3.h>
#endif
