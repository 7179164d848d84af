// Posting a failure of the back end.
#include "dbadm_informix/inf.h"
#include "platform/text/snprintf.h"

int infMessagePut(const char* message, int code) {
    char text[16];
    al_snprintf(text, sizeof text, "%d", code);
    dbadmMessagePut(text, message);
    return 0;
}
