// Trace time stamps as local text: a strftime format in which "%s" stands
// for the milliseconds and "%Ns" for the first N digits of the microseconds.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/text/snprintf.h"
#include "platform/time/tz.h"
#include "platform/trace/trace_internal.h"

const char* krev_format_time(const char* format, const krev_time* stamp) {
    static char out[32];
    if (!format) format = "%Y/%m/%d %T.%s";
    krev_time t = stamp ? *stamp : krev_now();
    char micro[8];
    al_snprintf(micro, sizeof micro, "%06d", (int)((t.nsec / 1000) % 1000000));

    // The fraction is put in first; the rest goes to strftime.
    char fmt[256];
    size_t o = 0;
    for (const char* p = format; *p && o + 8 < sizeof fmt; ++p) {
        if (*p == '%') {
            const char* q = p + 1;
            int digits = 0;
            while (*q >= '0' && *q <= '9') digits = digits * 10 + (*q++ - '0');
            if (*q == 's') {
                int n = q == p + 1 ? 3 : digits > 6 ? 6 : digits;
                memcpy(fmt + o, micro, (size_t)n);
                o += (size_t)n;
                p = q;
                continue;
            }
            if (p[1] == '%') {
                fmt[o++] = *p++;
            }
        }
        fmt[o++] = *p;
    }
    fmt[o] = 0;

    int32_t sec = t.sec;
    const tz_tm* lt = tz_localtime(&sec);
    struct tm tm = {};
    if (lt) tz_to_crt_tm(lt, &tm);
    if (strftime(out, sizeof out, fmt, &tm) == 0) out[0] = 0;
    return out;
}
