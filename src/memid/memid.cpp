// Storage of the application memory id, in a library of its own so that the
// XML library links without the tool.
#include "memid/memid.h"

int32_t dbadmMemId = 0;
