// The database logon of the product user: the users file names the logon,
// its enciphered password and the group; the groups file the group's
// password. Passwords are deciphered through the platform's hook into the
// descriptor's records; the cached texts are dropped after each lookup.
#include <cstring>
#include <string>

#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "platform/cipher/cipher.h"
#include "platform/mem/mem.h"
#include "platform/user/user.h"
#include "qp/info/qdb_info.h"
#include "qp/info/qdb_info_int.h"

namespace {

// PW_FIXED is the length of the password prefix in which a colon is plain data; PW_SIZE is the
// output size handed to the decipher hook.
enum { PW_FIXED = 32, PW_SIZE = 257, LOG_LOGON = 0x80 };

// The text behind "key:" of the first line that begins so; false when none.
bool keyed_line(const char* text, const char* key, std::string* rest) {
    size_t n = strlen(key);
    qdb_line_walk walk{text};
    std::string line;
    while (walk.next(&line)) {
        // The size test must come first, since it makes line[n] a valid index. The colon test
        // keeps the key "bob" from matching a line that begins "bobby:".
        if (line.size() > n && line.compare(0, n, key) == 0 && line[n] == ':') {
            *rest = line.substr(n + 1);
            // The line carries an enciphered password, so it is wiped on a match as well as on
            // each miss.
            qdb_wipe(&line);
            return true;
        }
        qdb_wipe(&line);
    }
    return false;
}

// The stored password at the front of text: its first 32 characters
// whatever they are, then up to the next ':'. False when the text ends
// within the 32. *after is what follows its ':' (empty at the line end).
bool stored_password(const std::string& text, std::string* stored, std::string* after) {
    if (text.size() < PW_FIXED) return false;
    // The search starts at index 32, so a colon at index 10 belongs to the password, while one at
    // index 32 ends it and leaves a password of exactly 32 characters.
    size_t end = text.find(':', PW_FIXED);
    *stored = text.substr(0, end);
    *after = end == std::string::npos ? std::string() : text.substr(end + 1);
    return true;
}

bool decipher(const std::string& stored, char* out) {
    // Without an installed hook nothing can be deciphered, which counts as a failure just like a
    // negative result from the hook.
    return pw_decrypt_hook && pw_decrypt_hook(stored.c_str(), out, PW_SIZE, 0) >= 0;
}

bool copy_name(const std::string& from, char* to, size_t size) {
    // A name of exactly size characters is refused, because the copy below also needs room for the
    // closing NUL. An empty name is a failure too.
    if (from.empty() || from.size() >= size) return false;
    memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

int format_problem(const char* which, const char* path) {
    dbs_errno = QDB_E_SECURITY;
    return qdb_info_fail(strcmp(which, "users") == 0 ? "Format User" : "Format Group", __LINE__,
                         "Format problem in %s file '%s'.", which, path);
}

int not_listed(const char* what, const char* name, const char* path) {
    dbs_errno = QDB_E_SECURITY;
    return qdb_info_fail("Security", __LINE__, "%s '%s' not specified in file '%s'.", what, name, path);
}

template <typename T>
T* record(T** slot) {
    // A record already in the slot is reused with its old contents; only a new one starts zeroed.
    // The result is null when the allocation fails.
    if (!*slot) *slot = static_cast<T*>(mal_alloc(sizeof(T), MAL_DEFAULT | MAL_ZERO | MAL_TRACKED));
    return *slot;
}

template <typename T>
void wipe_record(T** slot) {
    if (!*slot) return;
    // Writing through a volatile pointer keeps the compiler from dropping the clearing as dead
    // stores before the free.
    volatile char* p = reinterpret_cast<volatile char*>(*slot);
    for (size_t i = 0; i < sizeof(T); ++i) p[i] = 0;
    mal_free(*slot);
    *slot = nullptr;
}

}  // namespace

// Splits a line of the form name:login:password:group. Returns 0 when all parts are found, 2 when
// no line has the name, and -1 when the line has no second colon or too short a password; login
// and group are set only on 0.
int qdb_users_line(const char* text, const char* name, std::string* login, std::string* stored, std::string* group) {
    std::string rest, after;
    if (!keyed_line(text, name, &rest)) return 2;
    size_t colon = rest.find(':');
    bool ok = colon != std::string::npos && stored_password(rest.substr(colon + 1), stored, &after);
    if (ok) {
        *login = rest.substr(0, colon);
        *group = after.substr(0, after.find(':'));
    }
    qdb_wipe(&rest);
    qdb_wipe(&after);
    return ok ? 0 : -1;
}

int qdb_users_lookup(const char* path, dbs_logon_user* user, dbs_logon_group* group, const char* name) {
    const char* text = nullptr;
    if (qdb_read_info_file(path, &text) != 0) return -1;
    std::string login, stored, group_name;
    int found = qdb_users_line(text, name, &login, &stored, &group_name);
    // No message is given here: qdb_user_security turns the 2 into its "not specified" message,
    // while a malformed line is reported in this function.
    if (found == 2) return 2;
    int result = 0;
    // The tests run left to right, so deciphering is tried only after both names fit. On any
    // failure the password field is cleared, in case the hook had already written part of it.
    if (found != 0 || !copy_name(login, user->name, sizeof user->name) ||
        !copy_name(group_name, group->name, sizeof group->name) || !decipher(stored, user->password)) {
        memset(user->password, 0, sizeof user->password);
        result = format_problem("users", path);
    }
    qdb_wipe(&stored);
    return result;
}

int qdb_groups_lookup(const char* path, const char* name, dbs_logon_group* group) {
    const char* text = nullptr;
    if (qdb_read_info_file(path, &text) != 0) return -1;
    std::string rest;
    if (!keyed_line(text, name, &rest)) return 2;
    int result = 0;
    // Unlike in the users file, the whole rest of the line is the password: no colon ends it.
    // Fewer than 32 characters is a format problem.
    if (rest.size() < PW_FIXED || !decipher(rest, group->password)) {
        memset(group->password, 0, sizeof group->password);
        result = format_problem("groups", path);
    }
    qdb_wipe(&rest);
    return result;
}

// Fills both logon records of the descriptor, allocating them on first use. Returns 0, or -1 with
// dbs_errno set.
int qdb_user_security(dbs_server_desc* desc) {
    dbs_capability_block& caps = desc->caps;
    dbs_logon_user* user = record(&caps.logon_user);
    dbs_logon_group* group = record(&caps.logon_group);
    if (!user || !group) return dbs_errno = DBS_E_MEMORY, -1;
    const char* name = product_user_name();
    int r = qdb_users_lookup(caps.users_file, user, group, name);
    if (r == 2) r = not_listed("User", name, caps.users_file ? caps.users_file : "");
    // The group's name comes from the user's line, so the groups file can be searched only after
    // the users lookup has succeeded.
    if (r == 0) {
        r = qdb_groups_lookup(caps.groups_file, group->name, group);
        if (r == 2) r = not_listed("Group", group->name, caps.groups_file ? caps.groups_file : "");
    }
    // This stands before the test of r so that the cached texts are dropped after a failed lookup
    // too.
    qdb_info_drop_logon_texts();
    if (r != 0) {
        // An error number that is already set is kept, since it may say more than the general
        // security error.
        if (dbs_errno == 0) dbs_errno = QDB_E_SECURITY;
        return -1;
    }
    if (dbs_log_on(LOG_LOGON))
        dbs_log_printf("\nUser '%s' logs on as '%s' and belongs to group %s.", name, user->name, group->name);
    return 0;
}

// Clears and frees both records and nulls their slots, so a second call does nothing and a later
// qdb_user_security allocates afresh.
void qdb_user_security_free(dbs_server_desc* desc) {
    wipe_record(&desc->caps.logon_user);
    wipe_record(&desc->caps.logon_group);
}

// Delivers one name per call: 1 with a name, 2 at the end, -1 when the file can't be read. The
// position lives in statics, so there is one walk at a time; another path or restart begins at the
// top.
int qdb_info_next_name(const char* path, char* name, int32_t size, int file, int restart) {
    static std::string walked;  // the file the walk is in
    static size_t offset = 0;
    const char* text = nullptr;
    if (qdb_read_info_file(path, &text) != 0) return -1;
    (void)file;  // both files begin their lines with the name
    if (restart || walked != path) walked = path, offset = 0;
    // The text is fetched anew on each call and may have become shorter than the remembered
    // offset; the walk then starts over rather than pointing past the end.
    if (offset > strlen(text)) offset = 0;
    qdb_line_walk walk{text + offset};
    std::string line;
    while (walk.next(&line)) {
        // The offset moves on before the line is judged, so skipped lines are not visited again
        // and the next call resumes behind the delivered one.
        offset = static_cast<size_t>(walk.at - text);
        if (line.empty() || line[0] == '#') continue;
        std::string first = line.substr(0, line.find(':'));
        qdb_wipe(&line);
        // A name that doesn't fit with its NUL is passed over without an error: a size of 8 takes
        // names of up to 7 characters.
        if (first.empty() || static_cast<int32_t>(first.size()) >= size) continue;
        memcpy(name, first.c_str(), first.size() + 1);
        return 1;
    }
    return 2;
}
