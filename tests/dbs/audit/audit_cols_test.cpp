// Audit columns: lib/audit_cols parsing (keys and levels, refused lines
// with their warnings, no file), the lookups by level, and request 14 in and
// out. Each file case runs in a child: the installation root is read once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "dbs/audit/audit_cols.h"
#include "dbsbase/wire/dbs_wire.h"
#include "dbsclient/dbsclient.h"
#include "fakedriver/dbs_test_support.h"
#include "platform/stream/stream.h"
#include "support/child.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

// The bodies given to with_file run in a child process, where a failed gtest expectation would not
// reach the parent; the parent judges the child by its exit code.
#define REQUIRE DBS_REQUIRE

// The stream's buffer and length are final once it is closed, so fclose comes before the copy; the
// buffer belongs to the caller and is freed after it.
std::string dump() {
    char* text = nullptr;
    size_t n = 0;
    FILE* f = open_memstream(&text, &n);
    audit_cols_dump(f);
    fclose(f);
    std::string out(text, n);
    free(text);
    return out;
}

// Builds a whole dump line, newline included, with the key padded to 30 characters. Searching for
// it therefore checks the complete key: the line for tt:100 cannot match one for tt:1000.
std::string line(const char* key, const char* level) {
    char b[128];
    snprintf(b, sizeof b, "  Key: %-30s  %s\n", key, level);
    return b;
}

// Runs body in a child whose installation root holds lib/audit_cols with
// text (none when file is false).
void with_file(const std::string& text, const std::function<void()>& body, bool file = true) {
    // The directory has to outlive the child, which reads from it; run_in_child gives back the
    // exit code, so the child has ended before dir is removed.
    zt::TempDir dir;
    mkdir(dir.file("lib").c_str(), 0700);
    if (file) std::ofstream(dir.file("lib/audit_cols")) << text;
    zt::ChildResult r = zt::run_in_child(body, {"QHV=" + dir.path(), "QHV_LOG=" + dir.path()});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST(AuditColsFile, FullTableWithColumnsAndAPrefix) {
    // The comment and the empty line are skipped, the list 100,200 gives two keys, and the empty
    // level of ab:300 reads as "log when changed", the same as C.
    with_file("# comment\n\nttqdv111:*:A:col1,col2\ntt:100,200:C\nab:300:\n", [] {
        REQUIRE(audit_cols_read() == 0);
        REQUIRE(audit_cols_loaded() == 1);
        std::string d = dump();
        REQUIRE(d.rfind("Auditcols entries:\n", 0) == 0);
        REQUIRE(d.find(line("ttqdv111:*", "some column logged")) != std::string::npos);
        REQUIRE(d.find(line("ttqdv111:*:col1", "log always")) != std::string::npos);
        REQUIRE(d.find(line("ttqdv111:*:col2", "log always")) != std::string::npos);
        REQUIRE(d.find(line("tt:100", "log when changed")) != std::string::npos);
        REQUIRE(d.find(line("tt:200", "log when changed")) != std::string::npos);
        REQUIRE(d.find(line("ab:300", "log when changed")) != std::string::npos);
        // The levels are 2 for A, 1 for C and 0 for no match. With a column list the table's own
        // key just says that some column is logged, so col3, which is not listed, gets 0.
        REQUIRE(audit_cols_level("ttqdv111", 5, "col1") == 2);
        REQUIRE(audit_cols_level("ttqdv111", 5, "col3") == 0);
        REQUIRE(audit_cols_level("ttxxx999", 100, "any") == 1);  // the package key
        REQUIRE(audit_cols_level("ttxxx999", 101, "any") == 0);
        // The company * of the key covers company 5, while zzqdv111 matches neither the table key
        // nor a package key.
        REQUIRE(audit_cols_table_audited("ttqdv111", 5) == 1);
        REQUIRE(audit_cols_table_audited("zzqdv111", 5) == 0);
        REQUIRE(audit_cols_mtime() > 0);
    });
}

TEST(AuditColsFile, RefusedLinesFailTheRead) {
    struct Case {
        const char* text;
        const char* warning;
    } cases[] = {
        {"tt:100:C:col\n", "Warning no columns allowed with partial table specification"},
        {"ttqdv111:10:A\n", "Warning company number '10' invalid"},
        {"ttqdv1111:100:A\n", "Warning tablename 'ttqdv1111' invalid"},
        {"ttqdv111:100:A:col,longcolum\n", "Warning columnname 'longcolum' invalid"},
        {"ttqdv111:100:A:,c\n", "Warning columnname '' invalid"},
        {"ttqdv111:100:X\n", nullptr},
        {"ttqdv111::A\n", nullptr},
        {":100:A\n", nullptr},
        {"ttqdv111:100\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* warning = c.warning;
        std::string text = std::string("ok:100:A\n") + c.text;
        with_file(text, [warning, text] {
            zt::LogCapture log;
            REQUIRE(audit_cols_read() == -1);
            REQUIRE(audit_cols_loaded() == 0);
            // The rows without a warning text are checked for the general error message alone.
            if (warning) REQUIRE(log.has(warning));
            // Cuts the 9 characters of "ok:100:A\n" from the front and the final newline from the
            // end. For "ttqdv111:100\n" the text has 22 characters, and 12 are kept from position
            // 9.
            std::string bad = text.substr(9, text.size() - 10);
            REQUIRE(log.has("Error in processing $QHV/lib/audit_cols file at line #2 [" + bad + "]"));
            REQUIRE(audit_cols_level("ok", 100, "c") == 2);  // the table stays as far as it was filled
        });
    }
}

TEST(AuditColsFile, StarKeyAndNoFile) {
    with_file("*:*:A\nttqdv111:100:C:c1\n", [] {
        REQUIRE(audit_cols_read() == 0);
        // The star key gives 2 and the column's own key gives 1; a more specific key does not
        // lower the level.
        REQUIRE(audit_cols_level("ttqdv111", 100, "c1") == 2);  // highest over the levels
        REQUIRE(audit_cols_level("abcdefgh", 7, "x") == 2);
    });
    // A missing file is a successful read of an empty table: loaded is 1, yet nothing is audited.
    with_file("", [] {
        REQUIRE(audit_cols_read() == 0);
        REQUIRE(audit_cols_loaded() == 1);
        REQUIRE(audit_cols_level("ttqdv111", 100, "c1") == 0);
        REQUIRE(audit_cols_table_audited("ttqdv111", 100) == 0);
    }, false);
}

TEST(AuditColsRequest, ReceivedAndSentBack) {
    audit_cols_reset();
    // The first byte of the encoded request is cut off because audit_cols_recv starts reading
    // behind it. Levels differ from the sent numbers: c1 is sent as 3 and looked up as 2, and tt:*
    // is sent as 2 and looked up as 1.
    std::string req = zt::encode_auditcols(12345, {{"ttqdv111:100", 1}, {"ttqdv111:100:c1", 3}, {"tt:*", 2},
                                                    {"tt:*", 0}}).substr(1);
    al_stream* s = smemopen(req.data(), static_cast<int32_t>(req.size()), "r");
    dbs_wire_in in = {s, 0, 0, 0, 0};
    EXPECT_EQ(audit_cols_recv(&in), 0);
    sclose(s);
    EXPECT_EQ(audit_cols_loaded(), 1);
    EXPECT_EQ(audit_cols_mtime(), 12345);
    EXPECT_EQ(audit_cols_level("ttqdv111", 100, "c1"), 2);
    EXPECT_EQ(audit_cols_level("ttabc111", 4, "c1"), 1);  // duplicates kept: the higher counts
    EXPECT_EQ(audit_cols_level("ttqdv111", 1000, "c1"), 0);  // no key outside 0..999
    // Sent back: the time, the four entries, the end.
    al_stream* o = smemopen_grow(256, 256, "w");
    audit_cols_send(o);
    unsigned char* bytes = nullptr;
    int32_t n = 0;
    smem_get_buffer(o, &bytes, &n);
    std::string sent(reinterpret_cast<char*>(bytes), static_cast<size_t>(n));
    sclose(o);
    // The equal size shows that both entries for tt:* are sent back, not just the one that counts
    // in lookups.
    EXPECT_EQ(sent.size(), req.size());
    EXPECT_EQ(sent.substr(0, 4), req.substr(0, 4));
    // The length is given because the text holds zero bytes: 15 characters of key, its terminating
    // NUL, and the number 3 in four bytes with the highest first make 20.
    EXPECT_NE(sent.find(std::string("ttqdv111:100:c1\0\0\0\0\3", 20)), std::string::npos);
    // A truncated request fails.
    std::string cut = req.substr(0, 10);
    // Behind the four bytes of the time there are six left, too few for the first key of 12
    // characters.
    s = smemopen(cut.data(), static_cast<int32_t>(cut.size()), "r");
    in = {s, 0, 0, 0, 0};
    EXPECT_EQ(audit_cols_recv(&in), -1);
    sclose(s);
    // This test fills the table in the test process itself, so it empties it again for whatever
    // runs next.
    audit_cols_reset();
    EXPECT_EQ(audit_cols_loaded(), 0);
}

}  // namespace
