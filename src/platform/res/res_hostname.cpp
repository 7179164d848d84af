// get_hostname: the host name that the installation goes by, worked out
// once and kept for the process.
#include <cerrno>

#include "platform/env/env.h"
#include "platform/host/last_error.h"
#include "platform/os/hal_hostname.h"
#include "platform/res/res.h"
#include "platform/text/snprintf.h"

namespace {
char host_name[256];
}  // namespace

const char* get_hostname(void) {
    if (host_name[0]) return host_name;
    const char* env = al_getenv("QHV_HOSTNAME", false);
    if (env && *env) {
        if (al_snprintf(host_name, sizeof host_name, "%s", env) < 0) {
            host_name[0] = 0;
            al_set_error(ENAMETOOLONG);
        }
        return host_name;
    }
    char text[256];
    text[0] = 0;
    if (resource_to_text(text, "hostname") == 1 && text[0] &&
        al_snprintf(host_name, sizeof host_name, "%s", text) >= 0)
        return host_name;
    if (ipc_hostname(host_name, sizeof host_name) != 0) host_name[0] = 0;
    return host_name;
}
