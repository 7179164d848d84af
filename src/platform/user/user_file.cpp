// The resource files of a user: the default files lib/defaults/all and
// lib/defaults/<program>, and the product user's file lib/user/u/u<user>
// with its checks (terminal, working time, package combination, company).
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/env/env.h"
#include "platform/hook/hook.h"
#include "platform/log/log.h"
#include "platform/os/fatal.h"
#include "platform/os/hal_clock.h"
#include "platform/res/res_deps.h"
#include "platform/res/res_main.h"
#include "platform/stream/stream.h"
#include "platform/text/numtext_env.h"
#include "platform/text/snprintf.h"
#include "platform/time/tz.h"
#include "platform/user/user_deps.h"
#include "platform/user/user_internal.h"

namespace {

// The program name, or null (logged) when there is none.
const char* progname_or_log(void) {
    const char* prog = res_progname();
    if (prog && *prog) return prog;
    al_hook_log(__FILE__, __LINE__, "user", 0, "Program error: progname unknown");
    return nullptr;
}

// The user file's name relative to the installation root, or "" when no
// candidate opens; *last gets the path tried last.
std::string find_user_file(const char* user, std::string* last) {
    // The subdirectory form is tried first and wins when both files exist.
    for (const char* format : {"lib/user/u/u%s", "lib/user/u%s"}) {
        char rel[512];
        al_snprintf(rel, sizeof rel, format, user);
        *last = std::string(get_qhv_dir()) + "/" + rel;
        // The file is opened only to test that it can be read and is closed at once;
        // read_user_file loads it later by the returned name.
        if (al_stream* s = open_qhv_file("%s", rel)) {
            sclose(s);
            return rel;
        }
    }
    return "";
}

// The time of day as hhmm.
int time_of_day(void) {
    char now[32];
    format_now(now, sizeof now);
    char hhmm[5];
    // format_now writes month, day and year as six digits, so hours and minutes start at offset 6.
    // At 09:30 the four digits "0930" become 930, since atoi reads decimal despite the leading
    // zero.
    memcpy(hhmm, now + 6, 4);
    hhmm[4] = 0;
    return atoi(hhmm);
}

bool in_working_time(int now, int start, int end) {
    // Both ends belong to the window. Equal start and end fall through to the second test, which
    // then holds for every time. With 2200 to 600, 2330 and 530 pass and 1200 does not.
    if (start < end) return now >= start && now <= end;
    return now >= start || now <= end;  // a window across midnight
}

// QHV_COMPNR into the resource compnr: false (logged) for a value that is
// not a company number.
bool take_compnr(void) {
    const char* text = user_env.compnr;
    char* end;
    // strtol sets errno only on failure, so an old ERANGE would otherwise look like an overflow.
    errno = 0;
    long v = strtol(text, &end, 10);
    // Refuses a text without digits, one with trailing characters such as "12a", and one too large
    // for long.
    if (end == text || *end || errno == ERANGE) {
        al_hook_log(__FILE__, __LINE__, "user", 0, "Invalid QHV_COMPNR = %s", text);
        return false;
    }
    if (v < 0 || v > COMPANY_MAX) {
        // The value is clamped for %d, so with a 64-bit long 5000000000 is logged as 2147483647.
        al_hook_log(__FILE__, __LINE__, "user", 0, "Invalid QHV_COMPNR = %d",
                    static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v));
        return false;
    }
    main_res.compnr = static_cast<short>(v);
    return true;
}

}  // namespace

void format_now(char* out, size_t size) {
    int32_t now = al_time();
    const tz_tm* t = tz_localtime(&now);
    // Twelve digits in the order month, day, year, hour, minute, second: 5 March 2024 at 14:05:09
    // gives "030524140509". The buffer needs 13 bytes, and time_of_day relies on these positions.
    al_snprintf(out, size, "%02d%02d%02d%02d%02d%02d", t->tm_mon + 1, t->tm_mday, t->tm_year % 100, t->tm_hour,
                t->tm_min, t->tm_sec);
}

void load_default_resources(void) {
    static bool done = false;
    if (done) return;
    const char* prog = progname_or_log();
    if (!prog) return;
    // Set only once the program name is known, so a call made too early can be repeated.
    done = true;
    // The table must be registered before the files are loaded, so that their resources are known.
    register_resource_table(main_resource_table);
    std::string root = get_qhv_dir();
    if (!root.empty()) {  // never the system's own /lib
        load_resource_file_all(("@" + root + "/lib/defaults/all").c_str());
        // Loaded second, so the program's value replaces the general one where the last value
        // counts; n_vrc_path keeps its first nonzero value instead.
        load_resource_file_all(("@" + root + "/lib/defaults/" + prog).c_str());
    }
    if (main_res.enable_all_logs > 0) user_log_suppress_state(LOG_SUPPRESS_DISABLED);
}

int read_user_file(void) {
    user_log_user_field(product_user_name());
    // In these modes no user file is read and no check is made.
    if (al_startup_mode_a() || al_startup_mode_b()) return USER_OK;
    if (!progname_or_log()) return USER_ERROR;
    const char* user = user_env.zelk_user;
    // The name becomes part of a path, so it is checked before find_user_file builds one.
    if (!user_name_file_safe(user)) {
        log_unsafe_user_name("user", user);
        return USER_INVALID;
    }
    std::string last;
    std::string rel = find_user_file(user, &last);
    // A file that opens but fails to load is reported in the same way as a missing one.
    if (rel.empty() || load_resource_file_all(rel.c_str()) < 0) {
        al_hook_log(__FILE__, __LINE__, "user", 0,
                    "User file for user '%s' does not exist. Last searched location '%s'",
                    user, last.c_str());
        return USER_INVALID;
    }
    make_date_formats();
    // The zone must be set before time_of_day is called below, because the working time is
    // compared in local time.
    tz_set_zone_name(main_res.timezone);
    user_log_terminal_field(user_env.terminal);
    // A zero character means not given and leaves the current separator unchanged.
    if (main_res.radixchar) user_decimal_sep = main_res.radixchar;
    if (main_res.thousep) user_thousands_sep = main_res.thousep;
    // A super user is exempt from both checks; for others the terminal is checked before the time.
    if (main_res.usertype != 'S') {
        if (main_res.termauth == 0) return USER_BAD_TERMINAL;
        if (!in_working_time(time_of_day(), main_res.starttime, main_res.endtime)) return USER_BAD_TIME;
    }
    if (user_env.package_comb_given) {
        size_t n = strlen(user_env.package_comb);
        // A combination that is too long costs only a warning: pacc keeps its value and the user
        // may go on.
        if (n <= PACC_MAX)
            memcpy(main_res.pacc, user_env.package_comb, n + 1);
        else
            al_hook_log(__FILE__, __LINE__, "user", LOG_WARNING,
                        "PACKAGE_COMB '%s' is longer than %d characters; pacc not changed", user_env.package_comb,
                        PACC_MAX);
    }
    if (user_env.compnr_given && !take_compnr()) return USER_ERROR;
    return USER_OK;
}

void make_date_formats(void) {
    const char* f = main_res.dateformat;
    // The loop below reads exactly six letters, so another length is replaced by a usable default.
    if (strlen(f) != 6) {
        al_hook_log(__FILE__, __LINE__, "user", 0, "Invalid dateformat '%s' (three pairs of letters expected)", f);
        f = "YYMMDD";
    }
    char sep = main_res.datesep;
    std::string shrt, lng, lng_sep;
    for (int i = 0; i < 3; ++i) {
        char c = f[2 * i];
        // Only a "YY" pair is widened. With "DDMMYY" and '/' the three results are "DD/MM/YY",
        // "DDMMYYYY" and "DD/MM/YYYY".
        std::string pair = c == 'Y' && f[2 * i + 1] == 'Y' ? "YYYY" : std::string(f + 2 * i, 2);
        if (i > 0) {
            shrt += sep;
            lng_sep += sep;
        }
        // The short form doubles the first letter of the pair, while the long forms keep both
        // letters as given.
        shrt += std::string(2, c);
        lng += pair;
        lng_sep += pair;
    }
    user_date_formats& d = user_env.dates;
    al_snprintf(d.short_form, sizeof d.short_form, "%s", shrt.c_str());
    al_snprintf(d.long_form, sizeof d.long_form, "%s", lng.c_str());
    // The longest possible text, three year pairs with two separators, has 14 characters and fits
    // the 16 bytes.
    al_snprintf(d.long_sep_form, sizeof d.long_sep_form, "%s", lng_sep.c_str());
}

// Points at shared storage that holds empty texts until make_date_formats first runs and is
// rewritten by each later run.
const user_date_formats* date_formats(void) { return &user_env.dates; }

void print_user_resources(void) { print_resources(); }
