// Loading a compiled zone file: the version-1 data block of the TZif format
// (big-endian counts, transitions, local-time types, abbreviations, leap
// seconds and the standard/UT indicators) into a zone record.
#include <climits>
#include <cstring>

#include "platform/env/env.h"
#include "platform/stream/sopen.h"
#include "platform/stream/stream.h"
#include "platform/text/snprintf.h"
#include "platform/time/tz_internal.h"

namespace {

enum { HEADER = 44, PATH_MAX_TEXT = 1025, READ_PERMISSION = 4 };

int32_t be32(const unsigned char* p) {
    return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) |
                                uint32_t{p[3]});
}

// The path of a zone name; false when it cannot be formed or read. Paths
// are stream names: logical and remote names work as for any other file.
bool zone_path(const char* name, char* path) {
    if (name[0] == '/') {
        size_t n = strlen(name);
        if (n >= PATH_MAX_TEXT) return false;
        memcpy(path, name, n + 1);
        return stream_access(path, READ_PERMISSION) == 0;
    }
    const char* root = get_qhv_dir();
    if (!root || !*root) return false;
    if (strlen(root) + 14 + strlen(name) >= PATH_MAX_TEXT) return false;
    al_snprintf(path, PATH_MAX_TEXT, "%s/lib/zoneinfo/%s", root, name);
    return !strchr(name, '.') || stream_access(path, READ_PERMISSION) == 0;
}

// At most size bytes of the file opened "rb": the count read, or -1 when it
// cannot be opened or closed.
int32_t read_zone_file(const char* path, void* buffer, int32_t size) {
    al_stream* s = sopen_dflt(path, "rb");
    if (!s) return -1;
    int32_t got = sread(s, buffer, size);
    if (sclose(s) != 0) return -1;
    return got;
}

// Reads 0-or-1 indicators into the types; all 0 when count is 0.
bool read_indicators(const unsigned char*& p, int32_t count, tz_zone* sp, int32_t tz_ttinfo::*field) {
    for (int32_t i = 0; i < sp->typecnt; ++i) {
        int32_t v = 0;
        if (count != 0) {
            v = *p++;
            if (v != 0 && v != 1) return false;
        }
        sp->ttis[i].*field = v;
    }
    return true;
}

}  // namespace

void tz_mark_sorted(tz_zone* sp) {
    sp->last = 0;
    sp->sorted = 1;
    for (int32_t i = 1; i < sp->timecnt; ++i)
        if (sp->ats[i] <= sp->ats[i - 1]) {
            sp->sorted = 0;
            break;
        }
}

int tz_load_zone(tz_zone* sp, const char* name) {
    if (!name) name = "localtime";
    if (*name == ':') ++name;
    char path[PATH_MAX_TEXT];
    if (!zone_path(name, path)) return -1;

    unsigned char buf[TZ_FILE_READ];
    int32_t n = read_zone_file(path, buf, sizeof buf);
    if (n < HEADER) return -1;

    int32_t gmtcnt = be32(buf + 20);
    int32_t stdcnt = be32(buf + 24);
    sp->leapcnt = be32(buf + 28);
    sp->timecnt = be32(buf + 32);
    sp->typecnt = be32(buf + 36);
    sp->charcnt = be32(buf + 40);
    if (sp->leapcnt < 0 || sp->leapcnt > TZ_MAX_LEAPS || sp->timecnt < 0 || sp->timecnt > TZ_MAX_TIMES ||
        sp->typecnt <= 0 || sp->typecnt > TZ_MAX_TYPES || sp->charcnt < 0 || sp->charcnt >= TZ_MAX_CHARS ||
        (stdcnt != 0 && stdcnt != sp->typecnt) || (gmtcnt != 0 && gmtcnt != sp->typecnt))
        return -1;
    if (n - HEADER < sp->timecnt * 5 + sp->typecnt * 6 + sp->charcnt + sp->leapcnt * 8 + stdcnt + gmtcnt)
        return -1;

    const unsigned char* p = buf + HEADER;
    for (int32_t i = 0; i < sp->timecnt; ++i, p += 4) sp->ats[i] = be32(p);
    for (int32_t i = 0; i < sp->timecnt; ++i) {
        sp->types[i] = *p++;
        if (sp->types[i] >= sp->typecnt) return -1;
    }
    for (int32_t i = 0; i < sp->typecnt; ++i, p += 6) {
        tz_ttinfo* tt = &sp->ttis[i];
        tt->gmtoff = be32(p);
        tt->isdst = p[4];
        tt->abbrind = p[5];
        // The smallest 32-bit value is no offset: it has no negation (the
        // standard offset west of UTC), and the file format forbids it.
        if (tt->isdst > 1 || tt->abbrind > sp->charcnt || tt->gmtoff == INT32_MIN) return -1;
    }
    memcpy(sp->chars, p, static_cast<size_t>(sp->charcnt));
    sp->chars[sp->charcnt] = 0;
    p += sp->charcnt;
    for (int32_t i = 0; i < sp->leapcnt; ++i, p += 8) {
        sp->lsis[i].trans = be32(p);
        sp->lsis[i].corr = be32(p + 4);
    }
    if (!read_indicators(p, stdcnt, sp, &tz_ttinfo::ttisstd)) return -1;
    if (!read_indicators(p, gmtcnt, sp, &tz_ttinfo::ttisgmt)) return -1;
    tz_mark_sorted(sp);
    return 0;
}
