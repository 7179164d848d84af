// Stand-in of the roles module's permission check: every action is allowed.
#include "dbs/handover/dbs_perm.h"

int dbs_action_allowed(dbs_session*, dbs_dd*, int32_t, const char*) { return 1; }
