// Stand-in of the company-number module until it is built: no mapping set
// is known (none can be sent yet), so every init answers 519, as on a fresh
// installation before the first company-number request.
#include "dbs/handover/compnr_init.h"

int c_compnr_init(const char*) { return -1; }
