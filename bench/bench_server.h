// What the benchmarks of the driver server share: a fresh installation
// root under /tmp with the logon files of a user "bench" in group "grp",
// and the server started on it over a socketpair, its company numbers
// sent, initialised, with a role that may do everything and session 1 open.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dbsclient/dbsclient.h"
#include "platform/cipher/cipher.h"

namespace bench {

inline void write_file(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return;
    fputs(text.c_str(), f);
    fclose(f);
}

// A new directory /tmp/<prefix>.XXXXXX, removed with what it holds when
// the program ends.
inline std::string make_root(const char* prefix) {
    static std::string made;
    std::string t = std::string("/tmp/") + prefix + ".XXXXXX";
    if (!mkdtemp(t.data())) return "/tmp";
    made = t;
    std::atexit([] { std::filesystem::remove_all(made); });
    return t;
}

// The server on root (bin_dir holds dbs_server), ready in session 1; the
// database file is root/db/grp.sqlite.
inline zt::DbsClient* start_server(const std::string& root, const std::string& bin_dir) {
    for (const char* d : {"/log", "/lib", "/lib/informix"}) mkdir((root + d).c_str(), 0700);
    std::string keys = root + "/cipher_keys";
    setenv("ZELK_CIPHER_KEYS", keys.c_str(), 1);
    char pw[600];
    pw_encrypt(1, "bench-user", pw, sizeof pw, 0);
    write_file(root + "/lib/informix/inf_users", std::string("bench:dbbench:") + pw + ":grp\n");
    pw_encrypt(1, "bench-group", pw, sizeof pw, 0);
    write_file(root + "/lib/informix/inf_groups", std::string("grp:") + pw + "\n");
    auto* k = new zt::DbsClient(zt::DbsClient::socketpair(
        bin_dir + "/dbs_server", {"QHV=" + root, "QHV_TMP=" + root, "QHV_LOG=" + root + "/log", "QHV_USER=bench",
                                  "ZELK_CIPHER_KEYS=" + keys, "CHKPNT=0"}));
    k->errno_only(zt::encode_compnr("default", {{"tt", {{0, {0}}}}}));
    k->init(zt::InitArgs{});
    k->errno_only(zt::encode_roles({zt::Role{"all", {{{"*:*", 16, ""}}}}}));
    k->open_session("bench");
    return k;
}

}  // namespace bench
