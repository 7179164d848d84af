// SQLTempFile: a file in the temporary directory read and written at 64-bit
// offsets, removed by Close; failures are SQLExFileIOError, close and
// remove failures only logged.
#include "sql/common/sqltempfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "sql/common/sqlexception.h"
#include "support/child.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

// Exercises SQLTempFile on real files, in children whose QHV_TMP names a fresh directory. Each
// child prints a bracketed mark when a step behaves as expected, and the parent compares the whole
// output, so a missing mark shows which step failed. Exists looks at the file system directly and
// takes any stat failure as absence.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(SQLTempFile, ReadWriteAt64BitOffsetsAndRemove) {
    zt::TempDir dir;
    zt::ChildResult r = zt::run_in_child([] {
        SQLTempFile f;
        f.Create();
        // Copied because Name() returns nullptr after Close, while the path is still needed to
        // check the removal.
        std::string name = f.Name();
        printf("%s\n", name.c_str());
        f.Write("row-one", 7);
        const int64_t far = 5000000000LL;  // past 4 GB: a sparse file
        f.Seek(far);
        f.WriteByte('Z');
        // One byte written at far moves the position to far + 1.
        if (f.Tell() == far + 1) printf("[tell]");
        f.Seek(0);
        char buf[8] = {0};
        f.Read(buf, 7);
        if (strcmp(buf, "row-one") == 0) printf("[read]");
        f.Seek(far);
        if (f.ReadByte() == 'Z') printf("[byte]");
        try {
            f.ReadByte();  // at the end
        } catch (const SQLExFileIOError& e) {
            printf("[%s %d]", e.sqlstate, e.GetNativeCode());
        }
        try {
            f.Seek(-1);
        } catch (const SQLExFileIOError&) {
            printf("[seek]");
        }
        f.Close();
        // Close has to do three things: remove the file, drop the name and leave the object
        // closed.
        if (!Exists(name) && f.Name() == nullptr && !f.IsOpen()) printf("[removed]");
        f.Close();  // a second close does nothing
    }, {"QHV_TMP=" + dir.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The 4 is the length of "/sql", the start of the file name within the directory.
    EXPECT_EQ(r.out.substr(0, dir.path().size() + 4), dir.path() + "/sql") << r.out;
    EXPECT_NE(r.out.find("\n[tell][read][byte][QP020 311][seek][removed]"), std::string::npos) << r.out;
}

TEST(SQLTempFile, DestructorRemovesTheFile) {
    zt::TempDir dir;
    zt::ChildResult r = zt::run_in_child([] {
        std::string name;
        {
            // The inner block ends f's life without a Close call, so the removal is left to the
            // destructor.
            SQLTempFile f;
            f.Create();
            name = f.Name();
        }
        printf("%s", Exists(name) ? "kept" : "removed");
    }, {"QHV_TMP=" + dir.path()});
    EXPECT_EQ(r.out, "removed") << r.err;
}

TEST(SQLTempFile, FailuresOfCreateAndRemove) {
    zt::TempDir dir;
    std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp);
    zt::ChildResult r = zt::run_in_child([tmp] {
        zt::LogCapture log;
        SQLTempFile f;
        f.Create();
        unlink(f.Name());  // gone before Close
        // The object is still open, so the name can be read although the file is gone. It must be
        // taken before Close to match the log message.
        std::string name = f.Name();
        // Failing to remove the file must not throw: outside a try block, an exception here would
        // end the child before its first mark.
        f.Close();
        if (log.count("Failed to remove temporary file '" + name + "'") == 1) printf("[logged]");
        std::filesystem::remove_all(tmp);  // the temporary directory is gone
        try {
            f.Create();
        } catch (const SQLExFileIOError&) {
            printf("[create]");
        }
        // A failed Create must leave the object closed, which the Write below relies on to fail as
        // well.
        if (!f.IsOpen()) printf("[closed]");
        try {
            f.Write("x", 1);  // nothing open
        } catch (const SQLExFileIOError&) {
            printf("[write]");
        }
    }, {"QHV_TMP=" + tmp});
    EXPECT_EQ(r.out, "[logged][create][closed][write]") << r.err;
}

}  // namespace
