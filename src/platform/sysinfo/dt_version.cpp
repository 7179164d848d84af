// The version of the development tools installed with the product: a tag
// taken from the directory of the object "ottqex1287", and three feature
// flags derived from it (7.1, 7.3 and 7.6 features).
#include <cstring>

#include "platform/log/log.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/user/user.h"

namespace {

// Works out three feature flags from a version tag and caches both. A getter calls
// determine_DT_version while determined is false; that takes "Install" from pacc_value or else the
// tag cut from the object's path, and hands it to DT_set_version_flags. Setting the flags directly
// beforehand therefore prevents the search.
char tag[DT_TAG_SIZE];  // cached once found
uint8_t has_7_1, has_7_3, has_7_6;
bool determined;

enum { TAIL = 16 };  // separator, four-letter directory, separator, "ottqex1287"

// Eight characters cover a seven-character reference and its NUL, so "tt7.3_b" passes "tt7.1_a"
// and "tt7.3_a" but not "tt7.6_a".
bool at_least(const char* tag_text, const char* reference) { return strncmp(tag_text, reference, 8) >= 0; }

}  // namespace

int DT_set_version_flags(const char* t) {
    if (!t) t = "";
    if (!*t || strncmp(t, "Install", 8) == 0) {
        has_7_1 = has_7_3 = has_7_6 = 1;
    } else if (strncmp(t, "ttQ50", 5) != 0) {
        has_7_1 = at_least(t, "tt7.1_a");
        has_7_3 = at_least(t, "tt7.3_a");
        has_7_6 = at_least(t, "tt7.6_a");
    }
    // Set for a "ttQ50" tag too, whose flags keep their earlier values, zero at start.
    determined = true;
    return 1;
}

int DT_set_version_flags_entry(const char* t) { return DT_set_version_flags(t); }

const char* DT_version_tag(void) {
    if (*tag) return tag;
    char path[1024];
    if (!object_path(path, "ottqex1287", sizeof path)) return tag;
    size_t n = strlen(path);
    if (n <= TAIL) return tag;
    // For "/dt/tt7.6_a/objs/ottqex1287" the cut falls after "/dt/tt7.6_a", and the last component
    // left is "tt7.6_a".
    size_t cut = n - TAIL;
    char separator = path[cut];
    path[cut] = 0;
    const char* last = strrchr(path, separator);
    const char* start = last ? last + 1 : path;
    if (strlen(start) < sizeof tag) strcpy(tag, start);
    return tag;
}

const char* DT_version_tag_entry(void) { return DT_version_tag(); }

int determine_DT_version(void) {
    const char* pacc = pacc_value();
    if (pacc && memcmp(pacc, "Install", 8) == 0) return DT_set_version_flags("Install");
    const char* t = DT_version_tag();
    if (!*t) {
        log_mesg(__FILE__, __LINE__, "determine_DT_version", 0,
                 "Failed to determine Development Tools version (could not explode 'F_OBJ:ottqex1287')");
        // determined stays false, so the next getter call searches and logs again.
        return 0;
    }
    return DT_set_version_flags(t);
}

int DT_has_7_1(void) {
    if (!determined) determine_DT_version();
    return has_7_1;
}

int DT_has_7_3(void) {
    if (!determined) determine_DT_version();
    return has_7_3;
}

int DT_has_7_6(void) {
    if (!determined) determine_DT_version();
    return has_7_6;
}
