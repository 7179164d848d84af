// The SQLite shell extension (zelk_sqlite.so beside the programs): loaded
// into the sqlite3 program (".load DIR/zelk_sqlite", or sqlite3 -cmd), it
// registers on the shell's connection what the driver registers on its own
// (sqlite_collate.cpp: the key collations zkey6_<width> and zkey9_<width>,
// zregexp, the exact like), so a driver's database can be counted,
// searched, ordered and checked outside the driver.
//
// The comparison follows the installation's store mode and locale as the
// driver server's does: the driver resources and the default resource
// files of the root, read under the server's program name, choose the
// locale (dbs_locale_name). The root is QHV, else the folder above the
// database's own ($root/db/<group>.sqlite). The conversion library is
// looked for beside the extension (and in its ../shlib), as a program
// looks beside itself.
//
// The driver's code calls the system's SQLite library (libsqlite3.so),
// so the extension serves a shell that runs on it, as Debian's sqlite3
// does; a shell with an SQLite of its own is refused at the load.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <sqlite3ext.h>

#include "dbsbase/res/dbs_resources.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "platform/os/init.h"
#include "platform/shlib/shlib.h"
#include "platform/user/user.h"
#include "platform/vmc/vmc_init.h"

SQLITE_EXTENSION_INIT1

// The system library's own entry, beside the loading shell's.
#undef sqlite3_create_collation

namespace {

// The installation of the database: QHV, else the root above <root>/db/.
std::string installation_root(sqlite3* db) {
    if (const char* qhv = getenv("QHV"); qhv && *qhv) return qhv;
    const char* name = sqlite3_db_filename(db, "main");
    std::string file = name ? name : "";
    size_t slash = file.rfind('/');
    if (slash == std::string::npos || slash < 3 || file.compare(slash - 3, 3, "/db") != 0) return "";
    return slash == 3 ? "/" : file.substr(0, slash - 3);
}

// The conversion layer's last complaint, for the load's error text.
std::string locale_complaint;

int keep_complaint(int, const char* text) {
    locale_complaint = text ? text : "";
    return 0;
}

// The platform's start-up names the process, so that the resource files
// can be read; it also sets signal dispositions of its own, which are the
// shell's here and are put back.
void start_platform(void) {
    static const int kept[] = {SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGINT, SIGTERM};
    struct sigaction saved[sizeof kept / sizeof kept[0]];
    for (size_t i = 0; i < sizeof kept / sizeof kept[0]; ++i) sigaction(kept[i], nullptr, &saved[i]);
    al_init("dbs_server");
    for (size_t i = 0; i < sizeof kept / sizeof kept[0]; ++i) sigaction(kept[i], &saved[i], nullptr);
}

// The extension's own folder and its ../shlib go on the library search; the
// conversion library must be found there (its loader would end the
// process otherwise): "" or what is missing.
std::string find_libraries(void) {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&keep_complaint), &self) || !self.dli_fname) return "";
    std::string dir = self.dli_fname;
    dir = dir.find('/') == std::string::npos ? "." : dir.substr(0, dir.rfind('/'));
    sli_add_path(dir.c_str());
    struct stat st;
    if (stat((dir + "/../shlib").c_str(), &st) == 0) sli_add_path((dir + "/../shlib").c_str());
    void* library = sli_load_quiet("VmcConvert", nullptr);
    if (!library) return "zelk_sqlite: no conversion library libVmcConvert.so beside " + dir + " or in its ../shlib";
    sli_unload(library);
    return "";
}

// Sets up the comparison once per process: "" or what went wrong.
std::string set_up(sqlite3* db) {
    static bool done = false;
    if (done) return "";
    const std::string root = installation_root(db);
    if (root.empty())
        return "zelk_sqlite: no installation root: set QHV, or open a database in <root>/db";
    // A root that mkroot laid out holds at least its lib folder.
    struct stat st;
    if (stat((root + "/lib").c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "zelk_sqlite: no installation root at " + root + "; lay one out with mkroot";
    setenv("QHV", root.c_str(), 0);
    start_platform();
    if (std::string missing = find_libraries(); !missing.empty()) return missing;
    load_default_resources();
    dbs_load_resources(nullptr);
    const char* locale = dbs_locale_name();
    if (VMCinitialize_locale(keep_complaint, locale) != 0)
        return "zelk_sqlite: locale '" + std::string(locale) + "' of " + root + " cannot be set up" +
               (locale_complaint.empty() ? "" : ": " + locale_complaint);
    done = true;
    return "";
}

}  // namespace

extern "C" int sqlite3_extension_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    std::string failure;
    if (api->create_collation != sqlite3_create_collation)
        failure = "zelk_sqlite: this shell carries an SQLite of its own; the extension serves one on the system's "
                  "libsqlite3";
    if (failure.empty()) failure = set_up(db);
    if (failure.empty() && sqlite_register_collations(db) != 0)
        failure = std::string("zelk_sqlite: cannot register the collations: ") + sqlite3_errmsg(db);
    if (failure.empty()) return SQLITE_OK;
    if (error) *error = sqlite3_mprintf("%s", failure.c_str());
    return SQLITE_ERROR;
}
