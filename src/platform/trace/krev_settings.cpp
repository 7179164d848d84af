// Trace settings: the level mask and threshold of each category, their
// resources, applying the configuration text (and writing back its normal
// form), and krev_open, which sets the trace up once per process.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "platform/env/env.h"
#include "platform/res/res.h"
#include "platform/text/snprintf.h"
#include "platform/trace/trace_internal.h"

// Holds the level and threshold of each category and keeps them in step with the text in
// krev_config. krev_open registers the resources, names the file and calls krev_apply_settings,
// which parses the text, switches on process records when a level is first set, reports changes
// and stores the normal form. The last_level and last_threshold fields remember what was reported
// before, and they start equal to the current values, so an unchanged setup records nothing.
krev_category krev_settings[KREV_CATEGORIES] = {
    {0, -1, 0, -1}, {0, -1, 0, -1}, {0, -1, 0, -1}, {0, -1, 0, -1}, {0, -1, 0, -1}};
char krev_config[KREV_TEXT_SIZE];
char krev_logfile[KREV_TEXT_SIZE];
int32_t krev_html;

const char* const krev_category_names[KREV_CATEGORIES] = {"proc", "sess", "retry", "trans", "sql"};
// Indexed by category like the names above; 011 is octal, so the mask is 9.
const int32_t krev_default_level[KREV_CATEGORIES] = {0, 1, 0, 0, 011};
const int32_t krev_default_threshold[KREV_CATEGORIES] = {-1, -1, -1, -1, 1000000};

resource_desc krev_resource_table[] = {
    {"krevlog", krev_logfile, RES_ARRAY | RES_RAW | RES_RUNTIME | RES_ENV, sizeof krev_logfile, "", nullptr,
     nullptr, krev_reset},
    {"krev", krev_config, RES_ARRAY | RES_RUNTIME | RES_ENV, sizeof krev_config, "", nullptr, nullptr,
     krev_apply_settings},
    {"krev_html", &krev_html, RES_INT | RES_ENV, 0, "1", nullptr, nullptr, nullptr},
    {"", nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr},
};

namespace {

bool valid(int category) { return category >= 0 && category < KREV_CATEGORIES; }

void exit_routine(void) { krev_exit(); }

// " %s %#o th " and the threshold in seconds without trailing zeros, or "off".
void normal_form(char* out, size_t size) {
    al_snprintf(out, size, "all 0");
    for (int c = 1; c < KREV_CATEGORIES; ++c) {
        const krev_category& k = krev_settings[c];
        if (k.level == 0) continue;
        char th[32];
        if (k.threshold < 0) {
            strcpy(th, "off");
        } else {
            al_snprintf(th, sizeof th, "%f", k.threshold / 1000000.0);
            // Zeros go first, then a bare point: 1500000 becomes "1.500000" and then "1.5", while
            // 0 becomes "0.000000", "0." and "0".
            char* end = th + strlen(th);
            while (end > th && end[-1] == '0') *--end = 0;
            if (end > th && end[-1] == '.') *--end = 0;
        }
        size_t n = strlen(out);
        al_snprintf(out + n, size - n, " %s %#o th %s", krev_category_names[c], (unsigned)k.level, th);
    }
}

}  // namespace

int32_t krev_set_level(int category, int32_t mask) {
    if (!valid(category)) return -1;
    int32_t old = krev_settings[category].level;
    // Takes effect at once, but last_level is left alone, so the next krev_apply_settings sees the
    // change and records it.
    krev_settings[category].level = mask;
    return old;
}

int32_t krev_get_level(int category) { return valid(category) ? krev_settings[category].level : 0; }

int32_t krev_set_threshold(int32_t microseconds, int category) {
    if (!valid(category)) return -1;
    int32_t old = krev_settings[category].threshold;
    krev_settings[category].threshold = microseconds < 0 ? -1 : microseconds;
    return old;
}

int32_t krev_get_threshold(int category) { return valid(category) ? krev_settings[category].threshold : -1; }

const char* krev_config_text(void) { return krev_config; }

int krev_apply_settings(void) {
    char given[KREV_TEXT_SIZE];
    // The copy keeps the text as it was given for the settings record, since krev_config is
    // overwritten at the end.
    strcpy(given, krev_config);
    if (*given) krev_parse_config(given);

    char normal[KREV_TEXT_SIZE];
    normal_form(normal, sizeof normal);

    bool any = false;
    for (int c = 0; c < KREV_CATEGORIES; ++c) any = any || krev_settings[c].level != 0;
    // Happens once per process: a process level cleared later is not forced back to 1.
    if (any && !krev_log.any_level_seen) {
        krev_log.any_level_seen = true;
        krev_settings[KREV_PROC].level = 1;
        if (!krev_log.exit_registered) {
            krev_log.exit_registered = true;
            atexit(exit_routine);
        }
    }

    bool changed = false;
    for (krev_category& k : krev_settings) {
        if (k.level != k.last_level || k.threshold != k.last_threshold) changed = true;
        k.last_level = k.level;
        k.last_threshold = k.threshold;
    }
    if (changed) {
        // Comes after the last values are updated, so a nested krev_apply_settings would not
        // report the same change again.
        krev_settings_record(given);
        if (krev_log.settings_hook) krev_log.settings_hook();
    }
    strcpy(krev_config, normal);
    return 0;
}

void krev_open(int flag) {
    if (krev_log.open_count++ > 0) return;
    register_resource_table(krev_resource_table);
    if (!*krev_logfile) {
        const char* tmp = get_qhv_tmp(0);
        // Used only when no name is set after registration. Without a temporary directory the name
        // stays empty, and writing then goes to standard output.
        if (tmp) al_snprintf(krev_logfile, sizeof krev_logfile, "%s/krev.%d", tmp, (int)getpid());
    }
    // The start record is made before the settings are applied, so while the process level is
    // still 0 it waits in the queue.
    if (flag) change_resource("krev", nullptr, krev_resource_table);
    else krev_start_record();
    krev_apply_settings();
    // An already open log is reopened under the current name. krev_reset calls the open hook
    // itself, so the hook runs once on either branch.
    if (krev_log.state == KREV_WRITING || krev_log.state == KREV_READING) krev_reset();
    else if (krev_log.open_hook) krev_log.open_hook();
}

void krev_open_changeable(void) { krev_open(1); }

void krev_open_recorded(void) { krev_open(0); }
