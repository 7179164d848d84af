// lib/shm_config: the configuration path, its checksum key, the settings it
// holds and the object names derived from the installation root.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env/env.h"
#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/host/shm_posix.h"
#include "platform/log/log.h"
#include "platform/shm/shm_internal.h"
#include "platform/text/snprintf.h"

namespace {

// Turns the installation root into a configuration path, a numeric key and an object name, and
// reads the settings. shm_read_settings begins with the defaults and passes each line through trim
// and apply, which overwrites a field only after its value passes a range check; a missing file or
// a bad line therefore keeps what was there. This flag picks the file name, so it changes the key
// as well as the settings read afterwards.
bool param_mode = false;

// Trims blanks at both ends in place.
char* trim(char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    char* end = s + strlen(s);
    while (end > s && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n')) --end;
    *end = 0;
    return s;
}

// Base 0 accepts decimal, hex and octal: "0x1000" gives 4096 and "010" gives 8. Empty text and
// trailing characters, as in "64M", are refused. The minus sign needs its own test because
// strtoull would wrap "-1" to a huge value without an error.
bool parse_number(const char* text, uint64_t* out) {
    errno = 0;
    char* end = nullptr;
    unsigned long long v = strtoull(text, &end, 0);
    if (errno || end == text || *end || *text == '-') return false;
    *out = v;
    return true;
}

void apply(shm_settings* s, const char* path, int line, const char* name, const char* value) {
    uint64_t v = 0;
    bool ok = parse_number(value, &v);
    if (!strcmp(name, "address")) {
        // The low 12 bits must be zero, so 0x200000000000 passes and 0x200000000800 does not.
        ok = ok && v != 0 && (v & 0xfff) == 0 && v < 0x7f0000000000ULL;
        if (ok) s->address = v;
    } else if (!strcmp(name, "size")) {
        ok = ok && v > 0 && v <= (1ULL << 40);
        if (ok) s->size = v;
    } else if (!strcmp(name, "segments")) {
        ok = ok && v >= 1 && v <= SHM_SEGMENT_ENTRIES;
        if (ok) s->segments = static_cast<int>(v);
    } else if (!strcmp(name, "lock_timeout")) {
        // The upper bound also ensures that the value fits the int it is cast to.
        ok = ok && v <= 3600000;
        if (ok) s->lock_timeout_ms = static_cast<int>(v);
    } else {
        al_hook_log(__FILE__, __LINE__, "shared memory", LOG_WARNING, "%s line %d: unknown setting '%s'", path, line,
                    name);
        return;
    }
    if (!ok)
        al_hook_log(__FILE__, __LINE__, "shared memory", LOG_WARNING, "%s line %d: invalid value '%s' for %s", path,
                    line, value, name);
}

}  // namespace

int shm_config_path(char* out, size_t size) {
    const char* root = get_qhv_dir();
    if (!*root) return -1;
    return al_snprintf(out, size, "%s/lib/%s", root, param_mode ? "shm_param" : "shm_config") < 0 ? -1 : 0;
}

// Returns whether the mode changed; settings that were read earlier are not reloaded.
bool shm_set_param_mode(bool on) {
    bool changed = param_mode != on;
    param_mode = on;
    return changed;
}

bool shm_param_mode(void) { return param_mode; }

// Two running sums over the lower-cased path, each below 255. For "ab" sum1 goes 97, 195 and sum2
// goes 97, 37, so the key is 37 * 256 + 195 = 9667. Paths that differ only in case share a key,
// and -1 can't be mistaken for one.
int32_t ShmGetKey(void) {
    char path[1024];
    if (shm_config_path(path, sizeof path) != 0) return -1;
    uint32_t sum1 = 0, sum2 = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) {
        sum1 = (sum1 + static_cast<uint32_t>(tolower(*p))) % 255;
        sum2 = (sum2 + sum1) % 255;
    }
    return static_cast<int32_t>(((sum2 << 8) | sum1) & 0x7fffffff);
}

void shm_read_settings(shm_settings* out) {
    *out = shm_settings{SHM_DEFAULT_ADDRESS, SHM_DEFAULT_SIZE, 1, SHM_DEFAULT_LOCK_TIMEOUT_MS};
    char path[1024];
    if (shm_config_path(path, sizeof path) != 0) return;
    FILE* f = fopen(path, "re");
    if (!f) return;
    char buf[512];
    for (int line = 1; fgets(buf, sizeof buf, f); ++line) {
        char* s = trim(buf);
        // Only a leading # starts a comment; after a number it becomes part of the value, which is
        // then refused.
        if (!*s || *s == '#') continue;
        char* eq = strchr(s, '=');
        if (!eq) {
            al_hook_log(__FILE__, __LINE__, "shared memory", LOG_WARNING, "%s line %d: not a setting: %s", path, line,
                        s);
            continue;
        }
        *eq = 0;
        apply(out, path, line, trim(s), trim(eq + 1));
    }
    fclose(f);
}

int shm_object_name(const char* suffix, char* out, size_t size) {
    const char* root = get_qhv_dir();
    if (host_shm_name(root, suffix, out, size) == 0) return 0;
    al_hook_log(__FILE__, __LINE__, "shm", LOG_ERRNO_TEXT, "No shared memory name for installation root '%s'", root);
    return -1;
}

int shm_open_object(const char* name, bool create, bool* created) {
    host_owner found{};
    int fd = host_shm_open(name, create, created, &found);
    if (fd < 0 && found.refused) {
        char owner[128];
        al_hook_log(__FILE__, __LINE__, "shared memory", 0,
                    "Shared memory object %s is not used: it belongs to %s and has mode %04o; only an object of "
                    "this user with mode 0660 or narrower is. Another user may have made it: remove it.",
                    name, host_owner_text(found.uid, owner, sizeof owner), static_cast<unsigned>(found.mode & 07777));
        // Set after logging, so that callers which test errno, such as shm_create and shm_attach,
        // find EPERM there.
        al_set_error(EPERM);
    }
    return fd;
}

// Adding 15 and clearing the low four bits rounds up: 100 becomes 112.
size_t shm_header_size(void) { return (sizeof(AlShmSegmentHeader) + 15) & ~static_cast<size_t>(15); }
