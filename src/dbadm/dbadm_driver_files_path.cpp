// The installation root named by the request document, the directories
// and paths of the driver files below it, and the lines of those files.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_driver_files_int.h"
#include "platform/stream/sopen.h"
#include "platform/text/snprintf.h"

int dbadmDriverRoot(char* root) {
    if (dbadmAttributeGet("QHV", root) != 0) {
        printf("\tNo QHV attribute on the root\n");
        return -1;
    }
    // The path goes to stream_mkdir and stream_access as it stands: refuse
    // what they would read as a remote name or expand.
    if (root[0] != '/' || strpbrk(root, "!$")) {
        printf("\tQHV attribute '%s' is not an absolute local path\n", root);
        return -1;
    }
    return 0;
}

namespace {

// Makes root/lib and root/lib/sub where missing; 0 or -1 (traced).
int ensure_dirs(const char* root, const char* sub) {
    // A '/' is refused because the loop below makes just one level under lib.
    if (!sub || !*sub || strchr(sub, '/')) {
        printf("\tBad sub-directory name\n");
        return -1;
    }
    // The root itself must exist already; only lib and its sub-directory are made here.
    if (stream_access(root, 0) != 0) {
        printf("\tInstallation directory '%s' does not exist\n", root);
        return -1;
    }
    char dir[DBADM_PATH_SIZE];
    // lib comes first, as the parent of the second directory. A path that does not fit the buffer
    // counts as a failed mkdir, so a cut-off name is never created.
    for (int level = 0; level < 2; ++level) {
        int n = level == 0 ? al_snprintf(dir, sizeof dir, "%s/lib", root)
                           : al_snprintf(dir, sizeof dir, "%s/lib/%s", root, sub);
        // stream_mkdir: 1 made, 0 there already, -1 failed.
        int made = n >= 0 && n < static_cast<int>(sizeof dir) ? stream_mkdir(dir) : -1;
        if (made < 0) {
            printf("\tCannot make directory '%s': %s\n", dir, strerror(errno));
            return -1;
        }
        if (made > 0) printf("\tMade directory '%s'\n", dir);
    }
    return 0;
}

}  // namespace

int dbadmDriverDirEnsure(const char* subdirectory) {
    printf(">>dbadmDriverDirEnsure\n");
    char root[DBADM_VALUE_SIZE];
    int result = dbadmDriverRoot(root) == 0 && ensure_dirs(root, subdirectory) == 0 ? 0 : -1;
    printf("<<dbadmDriverDirEnsure\n");
    return result;
}

// The directories are made before the file name is checked, so a refused name can still leave new
// directories behind.
int dbadmDriverFilePath(const char* sub, const char* file, char* path) {
    char root[DBADM_VALUE_SIZE];
    if (dbadmDriverRoot(root) != 0 || ensure_dirs(root, sub) != 0) return -1;
    int n = al_snprintf(path, DBADM_PATH_SIZE, "%s/lib/%s/%s", root, sub, file);
    // A result of DBADM_PATH_SIZE or more means the path was cut short. The name must be one
    // non-empty component, so the file lands directly in sub.
    if (n < 0 || n >= DBADM_PATH_SIZE || !*file || strchr(file, '/')) {
        printf("\tBad path for file '%s'\n", file);
        return -1;
    }
    return 0;
}

// Works in two passes, checking every field before appending the first, so that a refused line
// leaves no partial text.
int dbadmDriverLineAdd(std::string* text, std::initializer_list<const char*> fields, dbadmLineRule rule) {
    int index = 0;
    for (const char* field : fields) {
        bool last = index + 1 == static_cast<int>(fields.size());
        size_t skip = 0;
        // The colon search starts after the first 32 characters of the password, or at its end if
        // it is shorter. In a 40-character password a ':' at offset 10 passes and one at offset 35
        // is refused.
        if (index == rule.password_index && field) skip = strnlen(field, DBADM_PASSWORD_FIELD);
        bool ok = field && !strpbrk(field, "\r\n") && ((last && rule.rest_last) || !strchr(field + skip, ':'));
        if (!ok) {
            printf("\tField %d of a line is missing or holds ':' or a line break\n", index + 1);
            return -1;
        }
        ++index;
    }
    // The separator goes before each field but the first: "a", "b", "c" become "a:b:c".
    index = 0;
    for (const char* field : fields) {
        if (index++) *text += ':';
        *text += field;
    }
    *text += '\n';
    return 0;
}

// Only the first letter counts, so "wt+" gives 0 and "at+" gives DBADM_FILE_APPEND. Callers must
// test for -1 before adding flags.
int dbadmDriverModeFlags(const char* mode) {
    if (mode && mode[0] == 'w') return 0;
    if (mode && mode[0] == 'a') return DBADM_FILE_APPEND;
    printf("\tUnknown file mode '%s'\n", mode ? mode : "");
    return -1;
}
