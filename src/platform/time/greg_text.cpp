// Six-character date texts: day numbers to DDMMYY and texts read by a
// pattern of D, M and Y fields back to day numbers.
#include <cstring>

#include "platform/text/snprintf.h"
#include "platform/time/greg.h"
#include "platform/time/greg_internal.h"

namespace {

bool is_field(char c) { return c == 'D' || c == 'M' || c == 'Y'; }

const char* next_field(const char* p) {
    while (*p && !is_field(*p)) ++p;
    return p;
}

// Two characters as a number, without a digit check.
int32_t pair_value(const char* t) { return (t[0] - '0') * 10 + (t[1] - '0'); }

}  // namespace

int greg_day_to_text(int32_t day, char* buf) {
    memcpy(buf, "      ", 7);
    int32_t y, m, d;
    if (greg_day_to_date(day, &y, &m, &d) == 0) al_snprintf(buf, GREG_TEXT_SIZE, "%02d%02d%02d", d, m, y % 100);
    return 6;
}

int32_t greg_text_to_day(const char* pattern, const char* text) {
    if (!text || !*text || strcmp(text, "0") == 0) return 0;
    size_t len = strlen(text);
    const char* t = text;
    const char* end = text + len;
    int32_t day = 1, month = 1, year = 1900;
    int32_t today[3];  // year, month, day; read when a field is missing
    bool have_today = false;
    auto now = [&](int i) {
        if (!have_today) greg_now(false, &today[0], &today[1], &today[2]);
        have_today = true;
        return today[i];
    };
    for (const char* p = next_field(pattern ? pattern : ""); *p; p = next_field(p)) {
        bool missing = end - t < 2;
        int32_t num = missing ? 0 : pair_value(t);
        if (!missing) t += 2;
        switch (*p) {
        case 'D':
            day = missing ? now(2) : num;
            break;
        case 'M':
            month = missing ? now(1) : num;
            break;
        default:  // 'Y'; YYYY takes two more pattern characters
            if (strncmp(p, "YYYY", 4) == 0) p += 2;
            if (missing) {
                year = now(0);
            } else if (len == 6) {
                year = 1900 + num;
            } else {
                // The century and the next two characters make the year.
                if (end - t < 2) return -1;
                year = num * 100 + pair_value(t);
                t += 2;
            }
            break;
        }
        p += p[1] ? 2 : 1;
    }
    if (year < 1 || year > 9999) return -1;
    return greg_date_to_day(year, month, day);
}
