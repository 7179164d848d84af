// al_strpos.
#include "platform/os/hal_strpos.h"

#include <cstring>

// Adds one to the zero-based strstr offset: "lo" in "hello" gives 4.
int al_strpos(const char* text, const char* part) {
    if (!text || !part || !*text || !*part) return 0;
    const char* at = strstr(text, part);
    return at ? static_cast<int>(at - text) + 1 : 0;
}
