// Weak stand-ins for the lower-case table, the store mode and the
// remote-start test that the user environment uses.
#include "platform/user/user_deps.h"

#include <cstring>

#include "platform/env/env.h"
#include "platform/stream/stream.h"

__attribute__((weak)) char* VMCtolower_str(char* text) {
    for (char* p = text; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    return text;
}

__attribute__((weak)) int VMCread_mbstore(void) {
    static int mode = 0;
    if (mode) return mode;
    mode = 1;
    if (al_stream* s = open_qhv_file("lib/vmc_mbstore%s", al_version_text())) {
        char line[256];
        if (sgets(s, line, sizeof line, 1) && strncmp(line, "UTF-T", 5) == 0) mode = 2;
        sclose(s);
    }
    return mode;
}

__attribute__((weak)) int ipc_remote_args_set(void) { return 0; }
