// The driver configuration files below lib/informix: lines of ':'-separated
// fields, the driver parameters, the database group and the database users
// with their passwords in the enciphered form the installer stored.
#include <cstdio>
#include <cstring>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_driver_files_int.h"
#include "platform/stream/sopen.h"

namespace {

// Stores text into root/lib/sub/file with flags; 0 or -1.
int store(const char* sub, const char* file, const std::string& text, int flags) {
    // DBADM_PATH_SIZE is the size dbadmDriverFilePath formats against, so this buffer must not be
    // smaller. That call also makes the missing directories, which is why it comes before the
    // store.
    char path[DBADM_PATH_SIZE];
    if (dbadmDriverFilePath(sub, file, path) != 0) return -1;
    // The store's -1 and -2 both become -1 here, so callers cannot tell an unreadable old file
    // from a failed write.
    return dbadmDriverFileStore(path, text, flags) == 0 ? 0 : -1;
}

// One line into a file that holds stored passwords (created 0600).
int password_line(const char* operation, const char* sub, const char* file, const char* mode,
                  std::initializer_list<const char*> fields, int password_index) {
    printf(">>%s\n", operation);
    std::string line;
    int flags = dbadmDriverModeFlags(mode);
    int result = -1;
    // The mode is tested first because -1 has every bit set and would read as both flags once
    // combined below. The private flag goes with appends too, since an append also builds a new
    // file and renames it over the old one.
    if (flags >= 0 && sub && file && dbadmDriverLineAdd(&line, fields, {password_index, false}) == 0)
        result = store(sub, file, line, flags | DBADM_FILE_PRIVATE);
    printf("<<%s\n", operation);
    return result;
}

}  // namespace

// The parameters are not in line order: the line is first:second:rest. Only rest may hold ':', so
// it can carry several fields.
int dbadmDriverFileWrite(const char* second, const char* rest, const char* mode, const char* file,
                         const char* first) {
    printf(">>dbadmDriverFileWrite\n");
    std::string line;
    int flags = dbadmDriverModeFlags(mode);
    int result = -1;
    if (flags >= 0 && file && dbadmDriverLineAdd(&line, {first, second, rest}, DBADM_REST_LAST) == 0)
        result = store("informix", file, line, flags);
    printf("<<dbadmDriverFileWrite\n");
    return result;
}

int dbadmDriverParamFileWrite(void) {
    printf(">>dbadmDriverParamFileWrite\n");
    std::string text;
    // Gives the line "*:*:T:group:0200:05". The colons inside the last literal pass only because
    // of DBADM_REST_LAST.
    dbadmDriverLineAdd(&text, {"*", "*", "T:group:0200:05"}, DBADM_REST_LAST);
    dbadmDriverLineAdd(&text, {"*", "*", "I::0200:05"}, DBADM_REST_LAST);
    int result = store("informix", "inf_driver_param", text, 0);
    printf("<<dbadmDriverParamFileWrite\n");
    return result;
}

// Replaces the whole file, leaving this one group in it; further groups go through
// infGroupsFileAppend. The final 1 is the zero-based position of the password among the fields.
int infGroupsFileWrite(const char* group, const char* password) {
    return password_line("infGroupsFileWrite", "informix", "inf_groups", "wt+", {group, password}, 1);
}

int infUsersFileWrite(const char* user, const char* logon, const char* password, const char* group) {
    return password_line("infUsersFileWrite", "informix", "inf_users", "wt+", {user, logon, password, group}, 2);
}

int infGroupsFileAppend(const char* subdirectory, const char* file, const char* group, const char* password) {
    return password_line("infGroupsFileAppend", subdirectory, file, "at+", {group, password}, 1);
}

int infUsersFileAppend(const char* subdirectory, const char* file, const char* user, const char* logon,
                       const char* password, const char* group) {
    return password_line("infUsersFileAppend", subdirectory, file, "at+", {user, logon, password, group}, 2);
}

// Writes only a new file: nothing is stored when either file or other_file exists. The path is
// used as given, not placed below the installation root.
int dbadmParamFileWrite(const char* index_params, const char* other_file, const char* file,
                        const char* table_params) {
    printf(">>dbadmParamFileWrite\n");
    int result = -1;
    std::string text;
    if (!file || !*file) {
        printf("\tNo file name\n");
    } else if (stream_access(file, 0) == 0 || (other_file && stream_access(other_file, 0) == 0)) {
        printf("\tFile '%s' or '%s' already exists\n", file, other_file ? other_file : "");
    } else if (dbadmDriverLineAdd(&text, {"*", "*", "T", table_params}, DBADM_REST_LAST) == 0 &&
               dbadmDriverLineAdd(&text, {"*", "*", "I", index_params}, DBADM_REST_LAST) == 0) {
        // The directory is what precedes the last '/': "/a/b/p" gives "/a/b", while "p" and "/p"
        // give an empty string and skip the mkdir.
        std::string dir(file, strrchr(file, '/') ? static_cast<size_t>(strrchr(file, '/') - file) : 0);
        if (!dir.empty() && stream_mkdir(dir.c_str()) < 0)
            printf("\tCannot make directory '%s'\n", dir.c_str());
        else
            result = dbadmDriverFileStore(file, text, 0) == 0 ? 0 : -1;
    }
    printf("<<dbadmParamFileWrite\n");
    return result;
}
