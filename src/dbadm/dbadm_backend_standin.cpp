// Weak stand-ins for the database back end, in force until a back end is
// linked: the library initialisation does nothing, every step posts nothing
// and fails.
#include "dbadm/dbadm_backend.h"

__attribute__((weak)) int infLibraryInit(int) { return 0; }
__attribute__((weak)) int infDatabaseAdd(void) { return 1; }
__attribute__((weak)) int infDatabaseRemove(void) { return 1; }
