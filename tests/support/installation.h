// A temporary installation root for the programs of the driver framework,
// laid out by the project's own tool (mkroot): the folders, the locale file
// that the text conversion set-up reads at init (lib/vmc_locale<version>),
// the national case table, the default resource files and, on request, the
// driver's user files; log/ takes the product log. On request also
// lib/shm_config with a shared segment (made with shmadm, its named objects
// removed at the end). The root is removed with everything in it at the
// end. Programs run in it with QHV and QHV_TMP set to the root and QHV_LOG
// to log/.
//
//   zt::Installation inst;
//   zt::DbsClient c = zt::DbsClient::socketpair(server, inst.env({"DBSLOG=01001"}));
#pragma once

#include <string>
#include <vector>

#include "support/tempdir.h"

namespace zt {

class Installation {
public:
    enum : unsigned {
        NO_LOCALES = 0x1,      // leave the locale file out
        SHARED_SEGMENT = 0x2,  // lib/shm_config and a segment of SEGMENT_SIZE bytes
        // lib/informix/inf_users and inf_groups: the users tester and zelk
        // (kUserPassword) of the group grp1 (kGroupPassword), enciphered
        // with the process's keys; programs log on as tester.
        USERS = 0x4,
    };
    static constexpr const char* kUserPassword = "secret-of-the-user";
    static constexpr const char* kGroupPassword = "secret-of-the-group";
    static constexpr int SEGMENT_SIZE = 1048576;

    explicit Installation(unsigned flags = 0);
    ~Installation();
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    const std::string& path() const { return dir_.path(); }
    std::string file(const std::string& rel) const { return dir_.file(rel); }
    void write(const std::string& rel, const std::string& content) const { dir_.write(rel, content); }
    static std::string read(const std::string& path) { return TempDir::read(path); }
    // The locale file relative to the root ("lib/vmc_locale6.2").
    static std::string locale_file();
    // The process's cipher key file (a temporary one, ZELK_CIPHER_KEYS set
    // to it on the first call; made by the first enciphering).
    static std::string cipher_keys();
    // plain enciphered with type 1 under those keys; empty when it failed.
    static std::string encipher(const std::string& plain);
    // The product log of a program run here (log/<program>.log).
    std::string log(const std::string& program) const { return read(file("log/" + program + ".log")); }

    // QHV, QHV_TMP, QHV_LOG and USE_LOGFILE=1 (with USERS also QHV_USER=tester
    // and ZELK_CIPHER_KEYS), then more (later entries win).
    std::vector<std::string> env(std::vector<std::string> more = {}) const;

private:
    TempDir dir_;
    bool segment_ = false;
    bool users_ = false;
};

}  // namespace zt
