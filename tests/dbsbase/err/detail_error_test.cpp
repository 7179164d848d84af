// Error texts of the driver's codes, short error names, the detail record's
// appending, overflow and write-out, and internal errors.
#include <gtest/gtest.h>

#include <string>

#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "platform/msg/error_text.h"
#include "support/child.h"
#include "support/fakedriver/dbs_test_support.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

// Most rows pair a code with a fixed text; the last two are derived. 524 has no text of its own,
// so the number itself is printed, and 1005 is expected to print as 5, the code less 1000.
TEST(DbsErrorText, CodesRangeMarkersAndDatabaseErrors) {
    struct Case {
        int32_t code;
        const char* text;
    } cases[] = {
        {0, ""},
        {215, "Illegal state"},
        {513, "Data dictionary not found"},
        {600, "E_ZDB_REFERENCE_START"},
        {649, "E_ZDB_REFERENCE_END"},
        {850, "E_ZDB_FATAL_START"},
        {899, "E_ZDB_FATAL_END"},
        {524, "zdb_errno 524"},   // an unknown code prints that code
        {1005, "database error 5"},
    };
    // Both sides must be compared as strings: two plain char pointers would be compared by
    // address. The code is streamed so that a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(std::string(zdb_error_text(c.code)), c.text) << c.code;
}

// A short name is the number, a blank and the name. For 515, which has no name, the number and the
// blank remain, so a caller gets text and not a null pointer.
TEST(DbsErrorText, ShortNames) {
    EXPECT_STREQ(dbs_errno_names(507), "507 TABLE_EXIST");
    EXPECT_STREQ(dbs_errno_names(100), "100 DUPL");
    EXPECT_STREQ(dbs_errno_names(510), "510 DB_NOT_ON");
    EXPECT_STREQ(dbs_errno_names(515), "515 ");
}

TEST(DetailError, AppendsAtTheWritePosition) {
    zt::DbsClean clean;
    detail_error_set("Ctx", 12, "here.cpp");
    // The result counts what this one call appended, not the length of the whole record: 4 for
    // "abc7", then 2 for "-x".
    EXPECT_EQ(dbs_mesg_printf("abc%d", 7), 4);
    EXPECT_EQ(dbs_mesg_printf("-%s", "x"), 2);
    EXPECT_STREQ(detail_error.buffer, "abc7-x");
    // The room left includes the byte of the closing NUL: six characters are stored, so an empty
    // record has DETAIL_ERROR_SIZE left and a full one has 1.
    EXPECT_EQ(detail_error.left, DETAIL_ERROR_SIZE - 6);
    EXPECT_STREQ(detail_error.context, "Ctx");
    EXPECT_EQ(detail_error.line, 12);
}

// In a child: names it for file logging; the log path.
std::string file_logging(const zt::TempDir& dir) {
    zt::log_to_file(dir.path(), "dbstest");
    return dir.file("dbstest.log");
}

TEST(DetailError, OverlongTextWritesOutWhatWasGatheredAndLeavesTheRecordFull) {
    zt::TempDir dir;
    zt::ChildResult r = zt::run_in_child([&] {
        std::string log = file_logging(dir);
        detail_error_set("Overflow", 1, "t.cpp");
        dbs_mesg_printf("first part");
        std::string big(30000, 'y');
        // The text does not fit behind "first part", so the gathered text goes to the log as a
        // block and the new text starts an empty record, cut to its size. The result is the length
        // kept, not 30000.
        int n = dbs_mesg_printf("%s", big.c_str());
        std::vector<std::string> blocks = zt::block_texts(log);
        // The child reports through its output, so all conditions are gathered in one flag. A run
        // of 16 y in the first block would mean that the cut text was written out too early.
        bool ok = n == DETAIL_ERROR_SIZE - 1 && strlen(detail_error.buffer) == DETAIL_ERROR_SIZE - 1 &&
                  detail_error.left == 1 && blocks.size() == 1 &&
                  blocks[0].find("first part") != std::string::npos &&
                  blocks[0].find(std::string(16, 'y')) == std::string::npos;
        // Full: the next text writes the cut one out and starts over.
        dbs_mesg_printf("next");
        // The log is read again from its start, so the count covers both blocks: the one with
        // "first part" and the one with the cut text.
        blocks = zt::block_texts(log);
        ok = ok && blocks.size() == 2 && std::string(detail_error.buffer) == "next";
        printf("%s", ok ? "OK" : "BAD");
    });
    EXPECT_EQ(r.out, "OK") << r.err;
}

TEST(DetailError, FlushWritesOneBlock) {
    zt::TempDir dir;
    zt::ChildResult r = zt::run_in_child([&] {
        std::string log = file_logging(dir);
        dbs_errno = 513;
        detail_error_set("Lookup", 7, "dd.cpp");
        // The code changes between set and flush to tell the two numbers of the heading apart:
        // "dbs_errno = 513" is the value at detail_error_set, "Error 512" the later one.
        dbs_errno = 512;
        dbs_mesg_printf("Missing table %s", "artikel");
        int result = detail_error_flush("caller.cpp", 99);
        detail_error_set("Second", 8, "dd.cpp");
        // The first text has no line end in front and gets one in the block; this text brings its
        // own and must not get a second.
        dbs_mesg_printf("\nstarts with a line end");
        detail_error_flush("caller.cpp", 100);
        std::vector<std::string> b = zt::block_texts(log);
        for (const std::string& t : b) printf("[%s]", t.c_str());
        printf("%d", result);
    });
    EXPECT_EQ(r.out,
              "[\ndbs_errno = 513, Error 512 occurred: \nMissing table artikel\nFlushed at caller.cpp : #99.]"
              "[\ndbs_errno = 512, Error 512 occurred: \nstarts with a line end\nFlushed at caller.cpp : #100.]-1")
        << r.err;
}

TEST(DetailError, InternalErrorWrittenAtOnce) {
    zt::TempDir dir;
    zt::ChildResult r = zt::run_in_child([&] {
        std::string log = file_logging(dir);
        // DBS_FLUSH_NOW writes the block within the call, with no detail_error_flush by the
        // caller. The context is still readable in the record afterwards.
        int result = dbs_internal_error("res.cpp", 42, DBS_UNEXPECTED | DBS_FLUSH_NOW, 1, DBS_ARG_TEXT, "tt_sql_trace");
        std::vector<std::string> b = zt::block_texts(log);
        printf("%d %d %zu [%s] [%s]", result, dbs_errno, b.size(), b.empty() ? "" : b[0].c_str(), detail_error.context);
    });
    EXPECT_EQ(r.out,
              "-1 215 1 [\ndbs_errno = 215, Error 215 occurred: \nInternal exception error :\nUnexpected condition, "
              "args [1] : [tt_sql_trace] \nFlushed at res.cpp : #42.] [Unexpected condition]")
        << r.err;
}

TEST(DetailError, InternalErrorArgumentKinds) {
    zt::DbsClean clean;
    int v = 0;
    // The count gives the number of kind and value pairs that follow. The arguments are variadic,
    // so each value must have the C type its kind reads: a double for DBS_ARG_DOUBLE, a void
    // pointer for DBS_ARG_PTR.
    EXPECT_EQ(dbs_internal_error("f.cpp", 1, DBS_NOT_IMPLEMENTED, 6, DBS_ARG_OCT, 8, DBS_ARG_INT, -3, DBS_ARG_HEX, 255,
                                 DBS_ARG_DOUBLE, 1.5, DBS_ARG_CHAR, 'q', DBS_ARG_PTR, static_cast<void*>(&v)),
              -1);
    EXPECT_EQ(dbs_errno, 215);
    char ptr[32];
    // The form of %p depends on the platform, so the expected text is built with the same
    // conversion.
    snprintf(ptr, sizeof ptr, "[%p] ", static_cast<void*>(&v));
    EXPECT_EQ(std::string(detail_error.buffer),
              "\nInternal exception error :\nNot implemented, args [6] : [010] [-3] [0xff] [1.500000] [q] " +
                  std::string(ptr));
    // A kind above 6 ends the record there.
    EXPECT_EQ(dbs_internal_error("f.cpp", 2, DBS_ILLEGAL, 2, DBS_ARG_INT, 1, 7, 2), -1);
    // The text of the call before is gone, so an internal error starts the record over. The count
    // still reads 2, although just one argument was printed before the unknown kind.
    EXPECT_EQ(std::string(detail_error.buffer), "\nInternal exception error :\nIllegal condition, args [2] : [1] ");
    EXPECT_EQ(dbs_condition_name(3), nullptr);
}

}  // namespace
