// Application objects found through logical file names, and the process
// getters of this module.
#include <cstring>

#include "platform/lock/lock.h"
#include "platform/path/path.h"
#include "platform/stream/sopen.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/snprintf.h"

// Finds the first candidate file of a logical name by trying to open each one for reading. The
// explode state starts zeroed and is carried from call to call, which moves the loop on to the
// next candidate. object_path puts the "F_OBJ:" prefix before an object name and searches for
// that, and object_exists keeps only the yes or no.
int _find_object(const char* logical_name, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    if (!logical_name) return 0;
    explode_state st = {};
    char candidate[EXPLODE_PATH_SIZE];
    while (_explode_fname(candidate, logical_name, &st, "_find_object", 0)) {
        al_stream* s = sopen_dflt(candidate, "r");
        if (!s) continue;
        sclose(s);
        _explode_fname(candidate, logical_name, &st, "_find_object", 1);
        al_snprintf(buffer, static_cast<size_t>(size), "%s", candidate);  // cut to size - 1
        return 1;
    }
    return 0;
}

int object_path(char* buffer, const char* object_name, int size) {
    char name[EXPLODE_PATH_SIZE];
    int n = al_snprintf(name, sizeof name, "F_OBJ:%s", object_name ? object_name : "");
    // A cut name could match a different object, so an overlong one fails here without a search.
    if (n < 0 || (size_t)n >= sizeof name) {
        if (buffer && size > 0) buffer[0] = 0;
        return 0;
    }
    return _find_object(name, buffer, size);
}

int object_exists(const char* object_name) {
    // A path over 511 characters is merely cut, which does not change the result.
    char scratch[512];
    return object_path(scratch, object_name, sizeof scratch);
}

int al_stat_entry(const char* path, struct stat* buffer) { return al_stat(path, buffer); }

