// An installation root with a simulated Informix server, and request
// documents for the back end's actions.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <cctype>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dbadm/entry/dbadm_program.h"
#include "platform/cipher/cipher.h"
#include "support/installation.h"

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

// Sets attribute attr of the element whose NAME is name, or of its first
// child with child set.
inline void set_attribute(std::string* doc, const std::string& name, const std::string& attr, const std::string& value,
                   const char* child = nullptr) {
    size_t at = doc->find("NAME=\"" + name + "\"");
    ASSERT_NE(at, std::string::npos) << name;
    size_t start = doc->rfind('<', at);
    if (child) start = doc->find(std::string("<") + child, at);
    size_t end = doc->find('>', start);
    size_t v = start;
    do v = doc->find(attr + "=\"", v + 1);
    while (v < end && !isspace(static_cast<unsigned char>((*doc)[v - 1])));
    ASSERT_LT(v, end) << name << " " << attr << ": " << doc->substr(start, end - start);
    v += attr.size() + 2;
    doc->replace(v, doc->find('"', v) - v, value);
}

// Removes the childless element whose NAME is name.
inline void remove_element(std::string* doc, const std::string& name) {
    size_t at = doc->find("NAME=\"" + name + "\"");
    ASSERT_NE(at, std::string::npos) << name;
    size_t start = doc->rfind('<', at), end = doc->find("/>", at);
    ASSERT_LT(end, doc->find('<', at)) << name << " has children";
    end += 2;
    if (end < doc->size() && (*doc)[end] == '\n') ++end;
    doc->erase(start, end - start);
}

class Site {
public:
    // dbadm enciphers the driver files' passwords under the process's key
    // file (ZELK_CIPHER_KEYS, inherited), so the tests can read them back.
    Site() {
        mkdir((inst.root() + "/tmp").c_str(), 0755);
        zt::Installation::cipher_keys();
    }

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
    // Runs -C on the document with extra environment; the call log starts
    // afresh. The document as written back.
    std::string run(const std::string& doc, int* status = nullptr, const std::vector<std::string>& extra = {}) const {
        unlink(call_log().c_str());
        inst.write_doc("doc.xml", doc);
        std::vector<std::string> env = {"DBADM_INF_SIM_LOG=" + call_log()};
        env.insert(env.end(), extra.begin(), extra.end());
        zt::ChildResult r = inst.run({"-C", "doc.xml"}, env);
        last_out = r.out;
        if (status) *status = r.exit_code;
        return inst.read(inst.doc("doc.xml"));
    }
    // Runs the document (with extra environment), which must fail with code
    // and message.
    void expect_failure(const std::string& doc, const std::string& code, const std::string& message,
                        const std::vector<std::string>& extra = {}) const {
        int status = -1;
        std::string out = run(doc, &status, extra);
        EXPECT_EQ(status, 1) << message;
        EXPECT_EQ(it::attribute(out, "ERROR_CODE"), code) << message;
        EXPECT_EQ(it::attribute(out, "ERROR_MESSAGE"), message) << last_out;
    }
    std::string calls() const { return inst.read(call_log()); }
    // The messages the last run posted, "code message" each, in order.
    std::vector<std::string> posted() const {
        std::vector<std::string> all;
        const std::string code = "\nError code: ", message = "\nError message: ";
        for (size_t at = last_out.find(code); at != std::string::npos; at = last_out.find(code, at + 1)) {
            size_t c = at + code.size(), m = last_out.find(message, c);
            if (m == std::string::npos) break;
            size_t end = last_out.find('\n', m + message.size());
            all.push_back(last_out.substr(c, m - c) + " " + last_out.substr(m + message.size(), end - m - message.size()));
        }
        return all;
    }
    std::string show() const {
        zt::ChildResult r = zt::run_program({ZELK_BIN_DIR "/infsim", "show"}, inst.env(), inst.root());
        return r.out;
    }
    // The document after discovery and a connection check, with storage
    // files and the action of with_action.
    std::string prepared(const std::string& exists, const std::string& action, const it::Params& p = {},
                         int data_mb = 900, int logic_mb = 300) const {
        discover();
        std::string out = run(doc(" DBADM_DATABASE_CHECK=\"\"", p));
        EXPECT_EQ(it::attribute(out, "ERROR_CODE"), "") << last_out;
        return with_action(with_storage(out, data_mb, logic_mb), action, exists);
    }
    // The checked document with a FILEINFO under <root>/chunks for every
    // storage parameter (sizes in MB).
    std::string with_storage(std::string doc, int data_mb = 900, int logic_mb = 300) const {
        const struct {
            const char* name;
            int size;
        } spaces[] = {{"ttqiv.dba.data", data_mb}, {"ttqiv.dba.index", 300}, {"ttqiv.dba.temporary", 5},
                      {"ttqiv.dba.log_logic", logic_mb}, {"ttqiv.dba.log_physi", 5}};
        for (const auto& s : spaces) {
            size_t at = doc.find(std::string("NAME=\"") + s.name + "\"");
            EXPECT_NE(at, std::string::npos) << s.name;
            size_t end = doc.find('>', at);
            std::string file = "<FILEINFO VALID=\"TRUE\" VALUE=\"" + inst.root() + "/chunks/" + s.name +
                               "\" SIZE=\"" + std::to_string(s.size) + "\" PROTECTED=\"FALSE\"/>\n";
            if (doc[end - 1] == '/')
                doc.replace(end - 1, 2, ">\n" + file + "</STORAGE_PARAMETER>");
            else
                doc.insert(end + 1, "\n" + file);
        }
        return doc;
    }
    // The document with action as its only action and DATABASE_EXISTS set
    // to exists (kept when "-", removed when empty).
    static std::string with_action(std::string doc, const std::string& action, const std::string& exists = "-") {
        size_t a = doc.find("<ACTION"), ae = doc.find('>', a);
        doc.replace(a, ae - a + 1, "<ACTION " + action + "=\"\"/>");
        if (exists == "-") return doc;
        size_t r = doc.find("<RDBMS_INSTALLATION");
        size_t re = doc.find('>', r);
        size_t ex = doc.find("DATABASE_EXISTS=\"", r);
        if (ex != std::string::npos && ex < re) doc.erase(ex - 1, doc.find('"', ex + 17) - ex + 2);
        if (!exists.empty()) doc.insert(doc.find('>', r), " DATABASE_EXISTS=\"" + exists + "\"");
        return doc;
    }
    // A first, successful database creation.
    void added() const {
        int status = -1;
        run(prepared("FALSE", "DBADM_DATABASE_ADD"), &status);
        ASSERT_EQ(status, 0) << last_out;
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
