// The logon of the SQLite driver: the product user's line of the users
// file names the database logon and the group, the group's line its
// password (files of the installation under lib/informix). Both passwords
// must decipher; their plain text is wiped at once, SQLite needs none.
#include <cstdio>
#include <cstring>
#include <string>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_server_desc.h"
#include "dbs/err/dbs_errno.h"
#include "dbs/log/dbs_log.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "platform/cipher/cipher.h"
#include "platform/env/env.h"
#include "platform/mem/mem.h"
#include "platform/user/user.h"

namespace {

enum { PW_MIN = 32, USER_SECURITY = 514 };

}  // namespace

bool sq_read_info_file(const char* relative, std::string* text) {
    std::string path = std::string(get_qhv_dir()) + "/" + relative;
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return false;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
    fclose(f);
    return true;
}

namespace {

// Deciphers a stored password into out (257 bytes); false when it cannot.
bool decipher(const std::string& stored, char* out) {
    if (stored.size() < PW_MIN) return false;
    return pw_decrypt_hook(stored.c_str(), out, 257, 0) >= 0;  // a tag decides; untagged: the scramble
}

// The line of text that begins with key and ':', without the key; false when none.
bool find_line(const std::string& text, const std::string& key, std::string* rest) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() && line[key.size()] == ':') {
            *rest = line.substr(key.size() + 1);
            return true;
        }
        pos = end + 1;
    }
    return false;
}

void wipe(std::string* s) {
    volatile char* p = s->data();
    for (size_t i = 0; i < s->size(); ++i) p[i] = 0;
    s->clear();
}

int refuse(const char* text, const char* a, const char* b) {
    dbs_log_printf(text, a, b);
    dbs_errno = USER_SECURITY;
    return -1;
}

}  // namespace

int sq_logon(dbs_server_desc* desc) {
    dbs_capability_block& caps = desc->caps;
    if (!caps.logon_user) caps.logon_user = static_cast<dbs_logon_user*>(mal_alloc(sizeof(dbs_logon_user), MAL_DEFAULT | MAL_ZERO));
    if (!caps.logon_group)
        caps.logon_group = static_cast<dbs_logon_group*>(mal_alloc(sizeof(dbs_logon_group), MAL_DEFAULT | MAL_ZERO));
    if (!caps.logon_user || !caps.logon_group) return dbs_errno = DBS_E_MEMORY, -1;
    std::string users, groups, rest;
    const char* user = product_user_name();
    if (!sq_read_info_file(caps.users_file, &users) || !find_line(users, user, &rest))
        return refuse("\nUser '%s' not specified in file '%s'.", user, caps.users_file);
    wipe(&users);
    // logon ':' password (32 characters at least, then up to ':') ':' group
    size_t colon = rest.find(':');
    int result = 0;
    if (colon == std::string::npos || rest.size() < colon + 1 + PW_MIN) {
        result = refuse("\nFormat problem in users file '%s'.%s", caps.users_file, "");
    } else {
        std::string logon = rest.substr(0, colon);
        size_t end = rest.find(':', colon + 1 + PW_MIN);
        std::string stored = rest.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
        std::string group = end == std::string::npos ? std::string() : rest.substr(end + 1);
        if (logon.size() > 256 || group.empty() || group.size() > 256 || !decipher(stored, caps.logon_user->password))
            result = refuse("\nFormat problem in users file '%s'.%s", caps.users_file, "");
        else if (!dbs_sql_name_ok(group.c_str(), 64))
            result = refuse("\nGroup name '%s' of file '%s' cannot name a database file.", group.c_str(),
                            caps.users_file);
        else {
            snprintf(caps.logon_user->name, sizeof caps.logon_user->name, "%s", logon.c_str());
            snprintf(caps.logon_group->name, sizeof caps.logon_group->name, "%s", group.c_str());
        }
        wipe(&stored);
    }
    memset(caps.logon_user->password, 0, sizeof caps.logon_user->password);
    wipe(&rest);
    if (result < 0) return result;
    if (!sq_read_info_file(caps.groups_file, &groups) || !find_line(groups, caps.logon_group->name, &rest))
        return refuse("\nGroup '%s' not specified in file '%s'.", caps.logon_group->name, caps.groups_file);
    wipe(&groups);
    bool ok = decipher(rest, caps.logon_group->password);
    memset(caps.logon_group->password, 0, sizeof caps.logon_group->password);
    wipe(&rest);
    if (!ok) return refuse("\nFormat problem in groups file '%s'.%s", caps.groups_file, "");
    if (dbs_log_on(0x80))
        dbs_log_printf("\nUser '%s' logs on as '%s' and belongs to group %s.", user, caps.logon_user->name,
                       caps.logon_group->name);
    return 0;
}
