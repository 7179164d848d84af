// Laying out an installation root: folders first, then each file written
// to a temporary file beside it and renamed into place, so a file of the
// layout is either the old one or the whole new one.
#include "layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/cipher/cipher.h"
#include "platform/env/env.h"
#include "platform/vmc/vmc_init.h"

namespace mkroot {

namespace {

// Folders and ordinary files are open to the owner and group; the files that hold enciphered
// passwords are for the owner alone.
enum : mode_t { FOLDER_MODE = 0770, FILE_MODE = 0660, SECRET_MODE = 0600 };

// Each line starts with '#', so the file as laid out sets nothing and just shows what can be set.
const char kAllResources[] =
    "# Resources of every program of this installation, read before the\n"
    "# program's own lib/defaults/<program> and the user's file. A line is a\n"
    "# name, a colon and a value; a name may be prefixed by a program's name\n"
    "# and a point (dbs_server.timezone: UTC). '#' and '!' start comments; an\n"
    "# environment variable of a resource overrides its line.\n"
    "#\n"
    "# timezone: Europe/Amsterdam     (ZELKTZ; its zone file is in lib/zoneinfo:\n"
    "#                                mkroot --zone NAME lays out more)\n"
    "# debug_level: 0                 (octal trace bits)\n";

const char kDriverResources[] =
    "# Resources of the driver server (dbs_server), read at its init; the file\n"
    "# named by USR_DBS_RES is read after this one. Lines as in\n"
    "# lib/defaults/all.\n"
    "#\n"
    "# dbslog_name: dbs.log           the driver log (\"$$\" becomes the process id)\n"
    "# dbslog: 01                     its categories (octal)\n"
    "# rds_full: 20                   rows of a result page of a query\n"
    "# locale: en_US                  the driver's locale set (lib/vmc_locale*)\n";

// Reads errno, so it must be called before another call can change it, or after errno has been put
// back as write_file does. Returning false lets callers fail in one statement.
bool fail(std::string* error, const std::string& what) {
    *error = what + ": " + strerror(errno);
    return false;
}

// Makes one level only, so the parent must exist. A folder that is already there is accepted and
// keeps its mode, which lets a root be laid out again; the mode of a new one is narrowed by the
// umask.
bool make_folder(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), FOLDER_MODE) == 0) return true;
    struct stat st;
    if (errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    // Something other than a folder has the name: "Not a directory" explains this better than
    // "File exists".
    if (errno == EEXIST) errno = ENOTDIR;
    return fail(error, "cannot make the folder " + path);
}

// Writes content as path with mode, through a temporary file renamed into
// place.
bool write_file(const std::string& path, const std::string& content, mode_t mode, std::string* error) {
    // The temporary file lies in the target's own folder, because rename replaces a file in one
    // step only within a file system. mkstemp fills in the X's, so two runs do not share a name.
    std::string tmp = path + ".mkroot.XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return fail(error, "cannot write " + path);
    // mkstemp creates the file with mode 0600. fchmod gives it the wanted mode regardless of the
    // umask, and does so before the file appears under its real name.
    int err = fchmod(fd, mode) == 0 ? 0 : errno;
    // write may take fewer bytes than asked, so the loop goes on from done. An interrupted call is
    // repeated, and a return of 0 counts as an I/O error so that the loop cannot spin forever.
    for (size_t done = 0; !err && done < content.size();) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) err = n < 0 ? errno : EIO;
        else done += static_cast<size_t>(n);
    }
    // The content has to reach the disk before the rename; otherwise a crash could leave the real
    // name on an empty or partial file.
    if (!err && fsync(fd) != 0) err = errno;
    // The descriptor is closed on failure too, but an error from close does not replace an earlier
    // one.
    if (close(fd) != 0 && !err) err = errno;
    if (!err && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (!err) return true;
    unlink(tmp.c_str());
    // unlink may have changed errno, so the first error is put back for fail to report.
    errno = err;
    return fail(error, "cannot write " + path);
}

// The plain text enciphered with the installation's keys (type 1).
bool encipher(const std::string& plain, std::string* out, std::string* error) {
    char text[600];
    // The result is the length of the enciphered text, with 0 or less meaning failure. The keys
    // are looked up under the root, so lay_out must have called set_qhv_dir first.
    int n = pw_encrypt(1, plain.c_str(), text, sizeof text, 0);
    if (n <= 0) {
        *error = "cannot encipher a password (see the cipher's key file, lib/cipher_keys or ZELK_CIPHER_KEYS)";
        return false;
    }
    out->assign(text, static_cast<size_t>(n));
    // Unlike a plain memset before a return, explicit_bzero is not optimized away.
    explicit_bzero(text, sizeof text);
    return true;
}

// The zone files of the layout: the default zone when the system has it,
// and every zone asked for.
bool write_zones(const root_layout& l, std::string* error) {
    std::vector<std::string> zones = l.zones;
    std::ifstream probe(std::string(kSystemZones) + "/" + kDefaultZone, std::ios::binary);
    // A system without the default zone is no error, whereas a missing zone that was asked for is.
    // If the default was also asked for, it is written twice with the same content.
    if (probe) zones.insert(zones.begin(), kDefaultZone);
    for (const std::string& zone : zones) {
        std::string bytes;
        // Read before the folders are made, so an unknown zone leaves no empty folders behind.
        if (!read_zone(zone, &bytes, error)) return false;
        std::string path = l.root + "/lib/zoneinfo";
        // Makes the folders of a nested name from the top down: America/Argentina/Salta has
        // slashes at 7 and 17, which gives America and then America/Argentina. A name without a
        // slash needs none.
        for (size_t at = 0, slash; (slash = zone.find('/', at)) != std::string::npos; at = slash + 1)
            if (!make_folder(path + "/" + zone.substr(0, slash), error)) return false;
        if (!write_file(path + "/" + zone, bytes, FILE_MODE, error)) return false;
    }
    return true;
}

bool write_driver_files(const root_layout& l, std::string* error) {
    std::string user_pw, group_pw;
    // Both passwords are enciphered before either file is touched, so a missing key leaves the
    // existing files as they were.
    if (!encipher(l.user_password, &user_pw, error) || !encipher(l.group_password, &group_pw, error)) return false;
    std::string users;
    // One line per user, as name:login:password:group. The users share one enciphered password and
    // one group, and the name is what a program later looks up as its product user.
    for (const root_user& u : l.users) users += u.name + ":" + u.login + ":" + user_pw + ":" + l.group + "\n";
    return write_file(l.root + "/lib/informix/inf_users", users, SECRET_MODE, error) &&
           write_file(l.root + "/lib/informix/inf_groups", l.group + ":" + group_pw + "\n", SECRET_MODE, error);
}

}  // namespace

const char* const kLocales = "de_DE: ISO88591, C\nen_US: ISO88591, C\n";
const char* const kDefaultZone = "Europe/Amsterdam";
const char* const kSystemZones = "/usr/share/zoneinfo";

bool read_zone(const std::string& zone, std::string* bytes, std::string* error) {
    std::ifstream in(std::string(kSystemZones) + "/" + zone, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    *bytes = text.str();
    // Compiled zone files begin with "TZif". The test also refuses a folder such as Europe, which
    // may open as a stream but yields no bytes.
    if (in && bytes->rfind("TZif", 0) == 0) return true;
    *error = "no zone file " + zone + " in " + kSystemZones;
    return false;
}

// Accepts relative names whose parts are not empty and consist of ASCII letters, digits, '_', '-'
// and '+', so that a name joined to a folder stays below it. Etc/GMT+5 passes; /Etc, Etc/ and a//b
// do not.
bool zone_name(const std::string& name) {
    if (name.empty() || name.size() > 200 || name.front() == '/' || name.back() == '/') return false;
    for (size_t at = 0; at <= name.size();) {
        size_t end = name.find('/', at);
        if (end == std::string::npos) end = name.size();
        if (end == at || name.compare(at, end - at, ".") == 0 || name.compare(at, end - at, "..") == 0) return false;
        for (size_t i = at; i < end; ++i) {
            // Plain ranges are used instead of isalnum so that the answer does not depend on the
            // locale.
            char c = name[i];
            if (!(c == '_' || c == '-' || c == '+' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                  (c >= 'A' && c <= 'Z')))
                return false;
        }
        // After the last part this is one past the size, which ends the loop.
        at = end + 1;
    }
    return true;
}

// Parents stand before their subfolders, an order that lay_out relies on because make_folder makes
// a single level.
const std::vector<std::string>& root_folders() {
    static const std::vector<std::string> folders = {
        "lib",         "lib/defaults", "lib/informix", "lib/nlsinf", "lib/textinf", "lib/user",
        "lib/user/c",  "lib/user/u",   "lib/user/r",   "lib/zoneinfo", "log",       "tmp",
    };
    return folders;
}

// Gives 26 lines from "a A" to "z Z"; the upper-case letter is found by its distance from 'a',
// which relies on the letters being contiguous, as in ASCII.
std::string case_table() {
    std::string text;
    for (char c = 'a'; c <= 'z'; ++c) text += std::string(1, c) + " " + std::string(1, char(c - 'a' + 'A')) + "\n";
    return text;
}

// Stops at the first failure and leaves what was already made. A later run can complete the root,
// since existing folders are accepted and files are replaced.
bool lay_out(const root_layout& l, std::string* error) {
    if (!make_folder(l.root, error)) return false;
    for (const std::string& f : root_folders())
        if (!make_folder(l.root + "/" + f, error)) return false;
    // The platform's files of this root: the locale file's name, the key file.
    set_qhv_dir(l.root.c_str());
    char locale_file[VMC_FILE_NAME_SIZE];
    // Must follow set_qhv_dir. The name that comes back is used relative to the root.
    VMClocale_file(locale_file);
    if (!l.no_locales && !write_file(l.root + "/" + locale_file, kLocales, FILE_MODE, error)) return false;
    // The && chain writes in this order and ends at the first failure, whose reason is then in
    // *error. With no_users set nothing is enciphered, so that layout needs no cipher keys.
    return write_file(l.root + "/lib/nlsinf/shift.tab", case_table(), FILE_MODE, error) &&
           write_file(l.root + "/lib/defaults/all", kAllResources, FILE_MODE, error) &&
           write_file(l.root + "/lib/defaults/db_resource", kDriverResources, FILE_MODE, error) &&
           write_zones(l, error) && (l.no_users || write_driver_files(l, error));
}

}  // namespace mkroot
