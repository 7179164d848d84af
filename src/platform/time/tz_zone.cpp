// The process zone: its name, resolving it into the loaded local zone (zone
// file, POSIX rule, GMT), the POSIX variables, and testing zone names.
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/log/log.h"
#include "platform/os/fatal.h"
#include "platform/time/tz_deps.h"
#include "platform/time/tz_internal.h"

const char* tz_tzname[2] = {"WILDABBR", "WILDABBR"};
int32_t tz_timezone = 0;
int32_t tz_daylight = 0;

namespace {

enum { NEVER_LOADED = 0, LOADED_DEFAULT = -1, LOADED_NAMED = 1 };

char zone_name[TZ_NAME_MAX + 1];    // the process zone name
char loaded_name[TZ_NAME_MAX + 1];  // the name last loaded
int loaded_state = NEVER_LOADED;
bool name_set = false;              // tz_set_zone_name ran since the last comparison
char warned_name[TZ_NAME_MAX + 1];  // the last name whose fallback to GMT was logged
bool warned = false;

// Copies at most TZ_NAME_MAX characters, always terminated.
void copy_name(char* to, const char* from) {
    size_t n = from ? strnlen(from, TZ_NAME_MAX) : 0;
    memcpy(to, from ? from : "", n);
    to[n] = 0;
}

// Logs a fall-back to GMT, once for a name.
void warn_gmt(const char* name) {
    if (warned && strcmp(warned_name, name) == 0) return;
    warned = true;
    copy_name(warned_name, name);
    al_hook_log(__FILE__, __LINE__, "tz", LOG_WARNING, "Time zone '%s' cannot be loaded; using GMT", name);
}

// A name from outside may not reach outside the zone folder.
bool name_is_safe(const char* name) {
    const char* n = *name == ':' ? name + 1 : name;
    return *n != '/' && !strstr(n, "..");
}

}  // namespace

void tz_set_zone_name(const char* name) {
    copy_name(zone_name, name);
    name_set = true;
}

void tz_get_zone_name(char* buf) { memcpy(buf, zone_name, sizeof zone_name); }

int tz_load_named(tz_zone* sp, const char* name) {
    if (!name || !name_is_safe(name)) return 0;
    if (tz_load_zone(sp, name) == 0) return 1;
    return *name != ':' && tz_parse_rule(name, sp, 0) == 0;
}

int tz_check_zone_name(const char* name) {
    static tz_zone scratch;
    return tz_load_named(&scratch, name);
}

void tz_settz(void) {
    if (al_startup_mode_a()) {
        tz_rt_tzset();
        return;
    }
    if (!zone_name[0]) {
        const char* res = tz_resource_timezone();
        if (!res || !*res) {
            if (loaded_state == LOADED_DEFAULT) return;
            loaded_state = LOADED_DEFAULT;
            if (tz_load_zone(&tz_local_zone, nullptr) != 0) {
                warn_gmt("localtime");
                tz_load_gmt(&tz_local_zone);
            }
            tz_set_names();
            return;
        }
        tz_set_zone_name(res);
    }
    // The name changes only through tz_set_zone_name.
    bool same = loaded_state == LOADED_NAMED && (!name_set || strcmp(zone_name, loaded_name) == 0);
    name_set = false;
    if (same) return;
    loaded_state = LOADED_NAMED;
    memcpy(loaded_name, zone_name, sizeof zone_name);
    if (tz_load_zone(&tz_local_zone, zone_name) != 0 &&
        (zone_name[0] == ':' || tz_parse_rule(zone_name, &tz_local_zone, 0) != 0)) {
        warn_gmt(zone_name);
        tz_load_gmt(&tz_local_zone);
    }
    tz_set_names();
}

void tz_set_names(void) {
    const tz_zone* sp = &tz_local_zone;
    tz_tzname[0] = tz_tzname[1] = "WILDABBR";
    tz_daylight = 0;
    tz_timezone = 0;
    for (int32_t i = 0; i < sp->typecnt; ++i) {
        const tz_ttinfo* tt = &sp->ttis[i];
        tz_tzname[tt->isdst != 0] = &sp->chars[tt->abbrind];
        if (tt->isdst) tz_daylight = 1;
        if (i == 0 || !tt->isdst) tz_timezone = -tt->gmtoff;
    }
    // The abbreviations of the last transitions win.
    for (int32_t i = 0; i < sp->timecnt; ++i) {
        const tz_ttinfo* tt = &sp->ttis[sp->types[i]];
        tz_tzname[tt->isdst != 0] = &sp->chars[tt->abbrind];
    }
}
