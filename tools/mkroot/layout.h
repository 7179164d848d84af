// The installation root that mkroot lays out: the folders, the locale file,
// the national case table, the default resource files and the driver
// information files with enciphered passwords.
#pragma once

#include <string>
#include <vector>

namespace mkroot {

// A product user of the driver information files (lib/informix/inf_users).
struct root_user {
    std::string name;   // the product user (QHV_USER of the programs)
    std::string login;  // the database logon name
};

struct root_layout {
    std::string root;                // the installation root, absolute
    std::vector<root_user> users;    // empty with no_users
    std::string group;               // the database group (names db/<group>.sqlite)
    std::string user_password;       // plain text, enciphered when written
    std::string group_password;
    bool no_locales = false;         // leave the locale file out
    bool no_users = false;           // leave inf_users and inf_groups out
    // The zones copied into lib/zoneinfo from the system's zone files: the
    // default zone when the system has it, then the ones asked for (which
    // must be there).
    std::vector<std::string> zones;
};

// The default zone of the resource timezone.
extern const char* const kDefaultZone;
// The folder of the system's zone files.
extern const char* const kSystemZones;
// A zone name that names a file below the zone folder (Europe/Amsterdam):
// parts of letters, digits, '_', '-' and '+' between single slashes.
bool zone_name(const std::string& name);
// The system's zone file of a zone: true, or false with the reason.
bool read_zone(const std::string& zone, std::string* bytes, std::string* error);

// The folders of an installation root, relative to it.
const std::vector<std::string>& root_folders();
// The locale sets of the locale file.
extern const char* const kLocales;
// The national case table (lib/nlsinf/shift.tab): the pairs of the ASCII
// letters.
std::string case_table();

// Lays the root out; files of the layout that exist are replaced, each
// atomically, anything else is kept. True, or false with the reason in
// *error.
bool lay_out(const root_layout& layout, std::string* error);

}  // namespace mkroot
