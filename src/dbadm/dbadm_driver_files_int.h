// Pieces shared by the writers of the driver configuration files and the
// driver resource files: the installation root from the request document,
// the paths below it, the lines and their field checks, and the whole-file
// replacement.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

enum {
    DBADM_PATH_SIZE = 1280,     // a root of 1024 characters and a path below its lib
    DBADM_PASSWORD_FIELD = 32,  // the reader takes a password's first 32 characters whatever they are
};

// Flags of dbadmDriverFileStore.
enum {
    DBADM_FILE_PRIVATE = 0x1,  // created 0600: the file holds stored passwords
    DBADM_FILE_APPEND = 0x2,   // the file's present content comes first
};

// How dbadmDriverLineAdd checks the fields of a line.
struct dbadmLineRule {
    int password_index;  // this field may hold ':' in its first 32 characters; -1: none
    bool rest_last;      // the last field is the rest of the line and may hold ':'
};
inline constexpr dbadmLineRule DBADM_PLAIN_FIELDS = {-1, false};
inline constexpr dbadmLineRule DBADM_REST_LAST = {-1, true};

// The installation root: the root's QHV attribute, which must be an
// absolute plain local path (no remote "host!" part, no "$" expansion);
// root holds DBADM_VALUE_SIZE bytes. 0, or -1 (traced).
int dbadmDriverRoot(char* root);
// root + "/lib/" + sub + "/" + file into path (DBADM_PATH_SIZE bytes),
// once root/lib and root/lib/sub exist (made when missing). 0 or -1 (traced).
int dbadmDriverFilePath(const char* sub, const char* file, char* path);
// Appends the fields joined by ':' and a line end to text. 0, or -1 when a
// field is missing, holds a line break, or holds a ':' that the rule does
// not allow (traced without the field's text; text is then unchanged).
int dbadmDriverLineAdd(std::string* text, std::initializer_list<const char*> fields, dbadmLineRule rule);
// "mode" of the writers: "w..." replaces (0), "a..." appends
// (DBADM_FILE_APPEND); -1 for another.
int dbadmDriverModeFlags(const char* mode);
// Makes path hold text, or its present content followed by text
// (DBADM_FILE_APPEND): the whole is written to a temporary file beside path
// that is then renamed over it, so path is never half-written. 0; -1 when
// the temporary file cannot be made or the present content not read; -2
// when writing or renaming failed (path is left as it was). Traced.
int dbadmDriverFileStore(const char* path, const std::string& text, int flags);
