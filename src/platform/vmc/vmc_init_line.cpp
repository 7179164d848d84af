// Reading the lines of the locale file and the national tables: a line
// longer than its limit is reported to the caller with its start kept, and
// its rest is skipped rather than read as lines of their own.
#include <cassert>
#include <cstring>

#include "platform/stream/stream.h"
#include "platform/vmc/vmc_init_internal.h"

int vmc_get_line(al_stream* s, char* buffer, int max_chars) {
    assert(s && buffer && max_chars > 0);
    // One byte more than allowed shows an over-long line.
    if (!sgets(s, buffer, max_chars + 2, 1)) return 0;
    if (static_cast<int>(strlen(buffer)) <= max_chars) return 1;
    char rest[VMC_LOCALE_LINE_SIZE];
    while (sgets(s, rest, sizeof rest, 1) && strlen(rest) == sizeof rest - 1) {
    }
    buffer[max_chars] = 0;
    return -1;
}
