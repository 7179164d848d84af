// The installer's whole sequence against a fresh simulated server: every
// action's document, call log and driver files compared whole with the
// files under data/ (the installation root there reads "@ROOT@", a stored
// password "@PW:<plain>@", one under the installation's keys
// "@KEYED:<plain>@"). ZT_GOLDEN_WRITE=1 rewrites those files.
#include <cstdlib>
#include <fstream>

#include "dbadm_informix/inf_fixture.h"

namespace {

const char* const kPasswords[] = {"adminpw", "grppw", "userpw"};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string neutral(const it::Site& site, std::string text) {
    text = replaced(text, site.inst.root(), "@ROOT@");
    for (const char* pw : kPasswords) {
        const std::string mark = std::string("@PW:") + pw + "@";
        const std::string escaped = it::escaped(it::stored(pw));
        text = replaced(text, replaced(escaped, "'", "&apos;"), mark);
        text = replaced(text, escaped, mark);
        text = replaced(text, it::stored(pw), mark);
        text = replaced(text, zt::Installation::encipher(pw), std::string("@KEYED:") + pw + "@");
    }
    return text;
}

void expect_golden(const it::Site& site, const std::string& name, const std::string& actual) {
    const std::string path = std::string(ZELK_TEST_DATA) + "/" + name;
    const std::string text = neutral(site, actual);
    if (getenv("ZT_GOLDEN_WRITE")) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    EXPECT_EQ(text, site.inst.read(path)) << name;
}

// Runs action on doc, which must succeed; compares the document and the
// call log with <stem>.xml and <stem>.calls.
std::string step(const it::Site& site, const std::string& doc, const std::string& action, const std::string& stem) {
    int status = -1;
    std::string out = site.run(it::Site::with_action(doc, action), &status);
    EXPECT_EQ(status, 0) << stem << "\n" << site.last_out;
    expect_golden(site, stem + ".xml", out);
    expect_golden(site, stem + ".calls", site.calls());
    return out;
}

// The discovered document as an installer fills it in: option set 10
// active, the server's names and the stored passwords.
std::string filled(const it::Site& site, std::string doc, const it::Params& p = {}) {
    doc = replaced(doc, "QHV=\"\"", "QHV=\"" + site.inst.root() + "\"");
    it::set_attribute(&doc, "ttqiv.dba.local", "CURRENT", "TRUE");
    const struct {
        const char *name, *attr;
        std::string value;
    } values[] = {
        {"ttqiv.inf.port", "VALUE", p.port},
        {"ttqiv.inf.sysadm", "PASSWORD", it::escaped(it::stored(p.admin_pw.c_str()))},
        {"ttqiv.inf.cur_user", "VALUE", p.user},
        {"ttqiv.inf.cur_user", "PASSWORD", it::escaped(it::stored(p.user_pw.c_str()))},
        {"ttqiv.inf.dbgrp", "PASSWORD", it::escaped(it::stored(p.group_pw.c_str()))},
        {"ttqiv.inf.host", "VALUE", p.host},
        {"ttqiv.inf.infdir", "VALUE", p.infdir},
        {"ttqiv.inf.infsvr", "VALUE", p.server},
    };
    for (const auto& v : values) it::set_attribute(&doc, v.name, v.attr, v.value);
    return doc;
}

TEST(InfSequence, EveryActionWritesExactlyItsDocumentFilesAndCalls) {
    it::Site site;
    const std::string discovered = site.discover();
    expect_golden(site, "discovered.xml", discovered);
    std::string doc = step(site, filled(site, discovered), "DBADM_DATABASE_CHECK", "checked");
    expect_golden(site, "db_resource.jzdb", site.inst.read(site.inst.root() + "/lib/defaults/db_resource.jzdb"));
    step(site, doc, "DBADM_DATABASE_CHECK", "checked");  // a second check changes nothing
    doc = step(site, site.with_storage(doc), "DBADM_DATABASE_VALIDATE", "validated");
    for (const char* file : {"inf_storage_param", "inf_driver_param", "inf_groups", "inf_users"})
        expect_golden(site, file, site.inst.read(site.driver_file(file)));

    doc = step(site, doc, "DBADM_DATABASE_ADD", "added");
    expect_golden(site, "db_resource", site.inst.read(site.inst.root() + "/lib/defaults/db_resource"));
    expect_golden(site, "added.state", site.show());

    doc = step(site, doc, "DBADM_DATABASE_LOAD_START", "load_started");
    doc = step(site, doc, "DBADM_DATABASE_COMPLETE", "completed");
    step(site, doc, "DBADM_DATABASE_UNINSTALL", "removed");
    expect_golden(site, "removed.state", site.show());
}

}  // namespace
