// The write-back of the processing mode: the document is replaced whole by
// a temporary file beside it, or left untouched when that file cannot be
// made (exit 6) or written (exit 7).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dbadm/dbadm_xml_file.h"
#include "dbadm/entry/dbadm_program.h"

namespace {

// The names in the document folder.
std::vector<std::string> entries(const dt::Installation& inst) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(inst.doc("")))
        if (e.path().filename() != ".keep") names.push_back(e.path().filename());
    return names;
}

unsigned mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Runs dbadm -<mode> doc.xml as a user without special rights: as nobody
// when the tests run as root (for whom permission bits do not hold).
zt::ChildResult run_unprivileged(const dt::Installation& inst, const char* mode) {
    std::vector<std::string> argv;
    if (geteuid() == 0) {
        chmod(inst.root().c_str(), 0755);
        argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    argv.push_back(dt::Installation::program());
    argv.push_back(mode);
    argv.push_back("doc.xml");
    return inst.run_argv(argv);
}

const std::string kDocument = dt::request(" DBADM_DATABASE_LOAD_START=\"\"");

TEST(DbadmWriteBack, ReplacesTheDocumentKeepingItsMode) {
    dt::Installation inst;
    inst.write_doc("doc.xml", kDocument);
    chmod(inst.doc("doc.xml").c_str(), 0640);
    zt::ChildResult r = inst.run({"-C", "doc.xml"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(inst.read(inst.doc("doc.xml")).find("\t<ACTION/>\n"), std::string::npos);
    EXPECT_EQ(mode_of(inst.doc("doc.xml")), 0640u);
    EXPECT_EQ(entries(inst), std::vector<std::string>{"doc.xml"});
}

TEST(DbadmWriteBack, NoTemporaryFileLeavesTheDocumentUntouched) {
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv to drop root";
    struct Case {
        const char* mode;
        unsigned dir_mode;
        unsigned doc_mode;
        int exit_code;
        const char* line;  // the last line printed on failure
    } cases[] = {
        {"-C", 0777, 0666, 0, ""},  // both writable: replaced
        {"-C", 0555, 0666, 6, "Cannot re-open XML file: doc.xml\n"},  // no file can be made beside it
        {"-C", 0777, 0444, 6, "Cannot re-open XML file: doc.xml\n"},  // the document may not be written
        {"-x", 0555, 0666, 5, "Cannot open XML file: doc.xml\n"},
        {"-x", 0777, 0444, 5, "Cannot open XML file: doc.xml\n"},
    };
    for (const Case& c : cases) {
        dt::Installation inst;
        inst.write_doc("doc.xml", kDocument);
        chmod(inst.doc("doc.xml").c_str(), c.doc_mode);
        chmod(inst.doc("").c_str(), c.dir_mode);
        zt::ChildResult r = run_unprivileged(inst, c.mode);
        chmod(inst.doc("").c_str(), 0755);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.mode << " " << c.dir_mode << " " << c.doc_mode << "\n" << r.out;
        EXPECT_EQ(entries(inst), std::vector<std::string>{"doc.xml"});
        if (c.exit_code == 0) {
            EXPECT_NE(inst.read(inst.doc("doc.xml")), kDocument);
            continue;
        }
        EXPECT_EQ(inst.read(inst.doc("doc.xml")), kDocument);
        EXPECT_TRUE(r.out.ends_with(c.line)) << r.out;
    }
}

TEST(DbadmWriteBack, PendingTemporaryFileIsRemovedAtExit) {
    // An exit before the write ended (a broken back-end contract, a fatal
    // end of a parameter operation) leaves no temporary file behind.
    dt::Installation inst;
    inst.write_doc("doc.xml", kDocument);
    zt::ChildResult r = zt::run_in_child([&] {
        dbadmXmlFile file;
        if (!dbadmXmlFileOpen(&file, inst.doc("doc.xml").c_str())) _exit(2);
        if (entries(inst).size() != 2) _exit(3);
        exit(1);
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(entries(inst), std::vector<std::string>{"doc.xml"});
    EXPECT_EQ(inst.read(inst.doc("doc.xml")), kDocument);
}

TEST(DbadmWriteBack, FailedWriteLeavesTheDocumentUntouched) {
    // A file-size limit below the document's size makes the write fail
    // (the signal of the limit is ignored, so the write reports it).
    dt::Installation inst;
    std::string text = dt::request(" DBADM_DATABASE_LOAD_START=\"\"",
                                   "<PADDING TEXT=\"" + std::string(8000, 'p') + "\"/>\n");
    inst.write_doc("doc.xml", text);
    zt::ChildResult r = inst.run_argv(
        {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 4; exec \"$0\" -C doc.xml", dt::Installation::program()});
    EXPECT_EQ(r.exit_code, 7) << r.out << r.err;
    EXPECT_EQ(inst.read(inst.doc("doc.xml")), text);
    EXPECT_EQ(entries(inst), std::vector<std::string>{"doc.xml"});
    EXPECT_TRUE(r.out.ends_with("<<dbadm main\n")) << r.out;
    // Standard output has no message for it; the error stream names the document.
    EXPECT_NE(r.err.find("dbadm: cannot write the request document "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("doc.xml"), std::string::npos) << r.err;
}

}  // namespace
