// An installation root with a simulated Informix server, and request
// documents for the back end's actions.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dbadm/entry/dbadm_program.h"
#include "platform/cipher/cipher.h"

namespace it {

// A legacy-scrambled password as the installer stores it. The scramble's
// seed varies, so each password is scrambled once per process and the
// documents and the expected driver files share that text.
inline std::string stored(const char* plain) {
    static std::map<std::string, std::string> scrambled;
    auto it = scrambled.find(plain);
    if (it != scrambled.end()) return it->second;
    char text[64];
    EXPECT_GT(pw_encrypt(0, plain, text, sizeof text, 0), 0);
    return scrambled[plain] = text;
}

struct Params {
    std::string server = "ol_zelk", host = "dbhost", port = "9088", infdir = "/opt/informix";
    std::string dbloc = "en_US.819", clloc = "en_US.819";
    std::string admin = "informix", admin_pw = "adminpw";
    std::string group = "zelkdb", group_pw = "grppw";
    std::string user = "zelk01", user_pw = "userpw";
};

inline std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

inline std::string connect(const std::string& name, const std::string& value) {
    return "<CONNECT_PARAMETER VALID=\"TRUE\" NAME=\"" + name + "\" VALUE=\"" + value + "\" FIXEDVALUE=\"FALSE\"/>\n";
}
inline std::string auth(const std::string& name, const char* type, const std::string& value,
                        const std::string& plain) {
    return "<AUTHENTICATION_PARAMETER VALID=\"TRUE\" NAME=\"" + name + "\" TYPE=\"" + type + "\" VALUE=\"" +
           value + "\" PASSWORD=\"" + escaped(stored(plain.c_str())) + "\"/>\n";
}

// The active option set 10 filled in from p, with the given actions.
inline std::string document(const std::string& root, const std::string& actions, const Params& p = {}) {
    std::string set = "<OPTION_SET NAME=\"ttqiv.dba.local\" ID=\"10\" CURRENT=\"TRUE\">\n" +
                      connect("ttqiv.inf.port", p.port) + connect("ttqiv.inf.dbloc", p.dbloc) +
                      connect("ttqiv.inf.clloc", p.clloc) + auth("ttqiv.inf.sysadm", "DBA", p.admin, p.admin_pw) +
                      auth("ttqiv.inf.cur_user", "CURRENT_USER", p.user, p.user_pw) +
                      auth("ttqiv.inf.dbgrp", "GROUP", p.group, p.group_pw) + connect("ttqiv.inf.host", p.host) +
                      connect("ttqiv.inf.infdir", p.infdir) + connect("ttqiv.inf.infsvr", p.server) +
                      "</OPTION_SET>\n";
    return "<?xml version=\"1.0\"?>\n<RDBMS_INSTALLATION QHV=\"" + root + "\" RDBMS=\"\">\n<ACTION" + actions +
           "/>\n<DB_ERROR ERROR_CODE=\"\" ERROR_MESSAGE=\"\"/>\n<PRIVATE_ATTRIBUTES/>\n" + set +
           "</RDBMS_INSTALLATION>\n";
}

// The value of the first attribute name="..." in text ("" when absent).
inline std::string attribute(const std::string& text, const std::string& name) {
    size_t at = text.find(name + "=\"");
    if (at == std::string::npos) return "";
    at += name.size() + 2;
    return text.substr(at, text.find('"', at) - at);
}

inline size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class Site {
public:
    Site() { mkdir((inst.root() + "/tmp").c_str(), 0755); }

    // infsim with the arguments; expects success.
    void sim(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {ZELK_BIN_DIR "/infsim"};
        argv.insert(argv.end(), args.begin(), args.end());
        zt::ChildResult r = zt::run_program(argv, inst.env(), inst.root());
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    }
    // Runs -x and returns the written document.
    std::string discover() const {
        zt::ChildResult r = inst.run({"-x", "new.xml"});
        EXPECT_EQ(r.exit_code, 0) << r.out;
        return inst.read(inst.doc("new.xml"));
    }
    // Runs -C on the document; the document as written back.
    std::string process(const std::string& doc, int* status = nullptr) const {
        inst.write_doc("doc.xml", doc);
        zt::ChildResult r = inst.run({"-C", "doc.xml"}, {"DBADM_INF_SIM_LOG=" + call_log()});
        last_out = r.out;
        if (status) *status = r.exit_code;
        return inst.read(inst.doc("doc.xml"));
    }
    std::string doc(const std::string& actions, const Params& p = {}) const {
        return document(inst.root(), actions, p);
    }
    std::string config_path() const { return inst.root() + "/tmp/inf_config.dat"; }
    std::string call_log() const { return inst.root() + "/tmp/calls.log"; }
    std::string driver_file(const std::string& name) const { return inst.root() + "/lib/informix/" + name; }

    dt::Installation inst;
    mutable std::string last_out;
};

}  // namespace it
