// The process-wide state of one run of the tool: the XML context that holds
// the request tree, the root and active option-set elements, the back end's
// contract bits and the last action code.
#include "dbadm/dbadm.h"

xmlContext* dbadmXmlContext = nullptr;
xmlNode* xmlIdRoot = nullptr;
xmlNode* xmlIdOsActive = nullptr;
int32_t dbadmCallFlags = 0;
int dbadmAction = DBADM_ACTION_NONE;
