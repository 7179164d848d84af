// mkroot: lays out a working installation root for the programs of this
// system (dbs_server, dbsclient, dbadm, shmadm). Exit codes: 0 done, 1
// failed, 2 usage.
#include <dirent.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "layout.h"
#include "platform/user/user.h"
#include "tool_help.h"

namespace {

// Turns the command line into one root_layout, checks it and hands it to mkroot::lay_out, which
// writes the root. main settles things in order: options first, then the users and passwords
// unless --no-users is given, then the zones, then the state of ROOT. Nothing is created on disk
// here until those checks have passed, so a bad option or an unreadable zone leaves no half-made
// root behind. The helpers above main each judge or fetch one thing and report failure through an
// empty string, a reason text or false; main alone prints and picks the exit code.
const char kUsage[] =
    "usage: mkroot [options] ROOT\n"
    "Lays out a working installation root ROOT: the folders (lib with defaults,\n"
    "informix, nlsinf, textinf, user and zoneinfo; log, tmp), the locale file, the\n"
    "national case table, the default resource files and the driver information\n"
    "files (lib/informix/inf_users and inf_groups) with enciphered passwords,\n"
    "and the zone file of the default zone Europe/Amsterdam (from\n"
    "/usr/share/zoneinfo, when the system has it).\n"
    "A ROOT that exists and is not empty is refused unless --force is given.\n"
    "\n"
    "  --force              lay out over an existing root: the files of the layout\n"
    "                       are replaced, everything else is kept\n"
    "  --user NAME[:LOGIN]  a product user of the driver files (NAME of at most 8\n"
    "                       characters), logging on to the database as LOGIN (at\n"
    "                       most 64; default NAME); repeatable. Default: $QHV_USER,\n"
    "                       else the login name of this process\n"
    "  --group NAME         the database group, which names db/NAME.sqlite\n"
    "                       (default zelkdb)\n"
    "  --passwords FILE     the users' password on the first line, the group's on\n"
    "                       the second and nothing after (\"-\": standard input;\n"
    "                       a line ends with LF or CR LF); default: fresh random\n"
    "                       passwords\n"
    "  --zone NAME          also lay out the zone file of NAME (Asia/Tokyo, UTC);\n"
    "                       repeatable\n"
    "  --no-locales         leave the locale file out\n"
    "  --no-users           leave the driver information files out\n"
    "  --help, -h           print this text\n"
    "\n"
    "Names are letters, digits, '_', '.' and '-' (a group: letters, digits, '_').\n"
    "An option's value follows it as the next word or after '=' (--user=NAME).\n"
    "The passwords are enciphered with the keys of $ZELK_CIPHER_KEYS, else of\n"
    "ROOT/lib/cipher_keys (made on first use).\n";

// Letters, digits, '_', '.' and '-' only.
bool plain_chars(const std::string& s) {
    // Explicit ranges keep the answer independent of the locale; bytes above 127 fail.
    for (char c : s)
        if (!(c == '_' || c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
              (c >= 'A' && c <= 'Z')))
            return false;
    // An empty string passes, so callers test for emptiness themselves.
    return true;
}

// A plain name: 1 to 64 plain characters.
bool plain_name(const std::string& s) { return !s.empty() && s.size() <= 64 && plain_chars(s); }

// Why a product user and its database login cannot be laid out ("" when
// they can): the programs take a product user of at most 8 characters
// (its name also names its files), a login is a plain name too.
std::string user_problem(const std::string& name, const std::string& login) {
    // Emptiness is tested here because plain_chars accepts an empty string.
    if (name.empty() || login.empty() || !plain_chars(name) || !plain_chars(login))
        return "a user and its login are plain names of letters, digits, '_', '.' and '-'";
    if (name.size() > USER_NAME_MAX)
        return "a product user takes at most " + std::to_string(USER_NAME_MAX) + " characters";
    if (login.size() > 64) return "a login takes at most 64 characters";
    // Only the product user is held to this, since its name goes into file names; a login such as
    // a..b passes.
    if (name.find("..") != std::string::npos) return "a product user holds no '..'";
    return "";
}

// An empty QHV_USER counts as unset. The name comes back unchecked, so main passes it through
// user_problem before using it.
std::string default_user() {
    const char* env = getenv("QHV_USER");
    if (env && *env) return env;
    const passwd* pw = getpwuid(geteuid());
    return pw && pw->pw_name ? pw->pw_name : "zelk";
}

// Draws 20 random bytes and maps each to one of 56 characters, giving a 20-character password. The
// alphabet leaves out l, o, I, O, 0 and 1, which are easily misread. An empty result means that no
// random bytes could be had, and main tests for that.
std::string random_password() {
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    unsigned char bytes[20];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // continues from the bytes already held.
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += static_cast<size_t>(n);
    }
    std::string pw;
    // sizeof counts the closing NUL, hence the minus 1: 57 - 1 = 56. A byte of 200 gives 200 % 56
    // = 32, the letter J.
    for (unsigned char b : bytes) pw += alphabet[b % (sizeof alphabet - 1)];
    // A plain memset on a buffer that is not read again could be optimised away; explicit_bzero is
    // not.
    explicit_bzero(bytes, sizeof bytes);
    return pw;
}

// Fills both passwords of the layout, or returns false with the reason in error. The order of the
// lines decides which password is which.
bool read_passwords(const std::string& file, mkroot::root_layout* l, std::string* error) {
    std::ifstream in;
    if (file != "-") {
        in.open(file);
        if (!in) {
            *error = "cannot read " + file;
            return false;
        }
    }
    std::istream& s = file == "-" ? std::cin : in;
    // A line ends with LF or CR LF; the carriage return is no part of it.
    auto line = [&s](std::string* into) {
        // getline fails only when nothing is left to read, so a last line without a line end is
        // still accepted.
        if (!std::getline(s, *into)) return false;
        if (!into->empty() && into->back() == '\r') into->pop_back();
        // An empty password is refused, also when the line held only a carriage return.
        return !into->empty();
    };
    if (!line(&l->user_password) || !line(&l->group_password)) {
        *error = "the password file needs two lines: the users' password, then the group's";
        return false;
    }
    // The second getline has already taken its line end, so "a\nb" and "a\nb\n" both pass, while
    // "a\nb\n\n" is refused for the extra empty line.
    if (s.peek() != std::char_traits<char>::eof()) {
        *error = "the password file holds more than two lines: the users' password, then the group's";
        return false;
    }
    return true;
}

// Whether path names something other than a folder.
bool not_folder(const std::string& path) {
    struct stat st;
    // A path that does not exist gives false, as it can still be made. stat follows links, so a
    // link to a folder counts as a folder.
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Whether path names a folder that is not empty.
bool occupied(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    DIR* d = opendir(path.c_str());
    // A folder that cannot be listed counts as occupied, so it takes --force to go on.
    if (!d) return true;
    bool empty = true;
    while (const dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) empty = false;
    closedir(d);
    return !empty;
}

}  // namespace

int main(int argc, char** argv) {
    if (tool_help(argc, argv, kUsage)) return 0;
    mkroot::root_layout layout;
    layout.group = "zelkdb";
    bool force = false;
    std::string passwords, root;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string v;
        // --NAME VALUE or --NAME=VALUE; a missing value is a usage error.
        int given = 0;
        auto option = [&](const char* name) {
            // Zero means that the argument is not this option, a negative value that its value is
            // missing. The index is passed by address so that a value given as the next word can
            // be skipped.
            given = tool_option_value(argc, argv, &i, name, &v);
            return given != 0;
        };
        if (tool_asks_help(a.c_str())) {
            fputs(kUsage, stdout);
            return 0;
        } else if (a == "--force") {
            force = true;
        } else if (a == "--no-locales") {
            layout.no_locales = true;
        } else if (a == "--no-users") {
            layout.no_users = true;
        } else if (option("--user") || option("--group") || option("--passwords") || option("--zone")) {
            // Cuts --user=ann to --user; without '=' find returns npos and the whole word stays.
            // The || chain stopped at the first match, so given and v belong to this option.
            const std::string name = a.substr(0, a.find('='));
            if (given < 0) return tool_usage_error(kUsage, "mkroot", name + " needs a value");
            if (name == "--user") {
                size_t colon = v.find(':');
                // "ann:db1" gives user ann with login db1, and "ann" gives ann for both. "ann:"
                // gives an empty login, which user_problem refuses.
                mkroot::root_user u{v.substr(0, colon), colon == std::string::npos ? v : v.substr(colon + 1)};
                if (std::string why = user_problem(u.name, u.login); !why.empty())
                    return tool_usage_error(kUsage, "mkroot", "--user '" + v + "': " + why);
                layout.users.push_back(u);
            } else if (name == "--group") {
                // plain_name allows '.' and '-', which a group may not hold, so they are excluded
                // separately.
                if (!plain_name(v) || v.find_first_of(".-") != std::string::npos)
                    return tool_usage_error(kUsage, "mkroot",
                                            "--group '" + v + "': a group is a plain name of at most 64 letters, digits "
                                                              "and '_'");
                layout.group = v;
            } else if (name == "--passwords") {
                passwords = v;
            } else {
                if (!mkroot::zone_name(v))
                    return tool_usage_error(kUsage, "mkroot", "--zone '" + v + "': a zone is a name such as Europe/Amsterdam");
                layout.zones.push_back(v);
            }
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is left to the next branch, which refuses it as a ROOT.
            return tool_usage_error(kUsage, "mkroot", "unknown option " + a);
        } else if (a.empty() || a == "-") {
            return tool_usage_error(kUsage, "mkroot", "'" + a + "' is no ROOT");
        } else if (!root.empty()) {
            return tool_usage_error(kUsage, "mkroot", "one ROOT only: " + root + " and " + a + " given");
        } else {
            root = a;
        }
    }
    if (root.empty()) return tool_usage_error(kUsage, "mkroot", "no ROOT given");
    std::string error;
    // With --no-users neither a default user is looked up nor a password read or drawn.
    if (!layout.no_users) {
        if (layout.users.empty()) {
            std::string name = default_user();
            if (std::string why = user_problem(name, name); !why.empty()) {
                fprintf(stderr, "mkroot: the product user '%s' (%s): %s; give --user NAME\n", name.c_str(),
                        getenv("QHV_USER") && *getenv("QHV_USER") ? "QHV_USER" : "the login name", why.c_str());
                // A bad default name counts as a usage error, as --user would cure it.
                return 2;
            }
            layout.users.push_back({name, name});
        }
        if (!passwords.empty()) {
            if (!read_passwords(passwords, &layout, &error)) {
                fprintf(stderr, "mkroot: %s\n", error.c_str());
                return 1;
            }
        } else {
            layout.user_password = random_password();
            layout.group_password = random_password();
            if (layout.user_password.empty() || layout.group_password.empty()) {
                fprintf(stderr, "mkroot: no random bytes for the passwords: %s\n", strerror(errno));
                return 1;
            }
        }
    }
    // A trial read whose bytes are dropped: a zone the system lacks ends the run before ROOT is
    // touched.
    for (const std::string& zone : layout.zones) {
        std::string bytes;
        if (!mkroot::read_zone(zone, &bytes, &error)) {
            fprintf(stderr, "mkroot: %s\n", error.c_str());
            return 1;
        }
    }
    // Comes before occupied, which would report a plain file as a folder that is not empty because
    // opendir fails on it. --force does not lift this check.
    if (not_folder(root)) {
        fprintf(stderr, "mkroot: %s is not a folder\n", root.c_str());
        return 1;
    }
    if (occupied(root) && !force) {
        fprintf(stderr, "mkroot: %s exists and is not empty; give --force to lay out over it\n", root.c_str());
        return 1;
    }
    // The root is made first, so that it can be named absolutely.
    if (mkdir(root.c_str(), 0770) != 0 && errno != EEXIST) {
        // mkdir makes only the last part of the path, so a missing parent ends here. A root that
        // already exists passes through EEXIST.
        fprintf(stderr, "mkroot: cannot make %s: %s\n", root.c_str(), strerror(errno));
        return 1;
    }
    char absolute[PATH_MAX];
    // realpath resolves only paths that exist, and root_layout wants an absolute root.
    if (!realpath(root.c_str(), absolute)) {
        fprintf(stderr, "mkroot: %s: %s\n", root.c_str(), strerror(errno));
        return 1;
    }
    layout.root = absolute;
    bool ok = mkroot::lay_out(layout, &error);
    // Wiped before ok is looked at, so that success and failure of lay_out both pass through here.
    explicit_bzero(layout.user_password.data(), layout.user_password.size());
    explicit_bzero(layout.group_password.data(), layout.group_password.size());
    if (!ok) {
        fprintf(stderr, "mkroot: %s\n", error.c_str());
        return 1;
    }
    printf("installation root %s\n", layout.root.c_str());
    // Output is buffered, so a failed write may show only at the flush; the exit code is then 1
    // although the root has been laid out.
    return fflush(stdout) == 0 ? 0 : 1;
}
