// The driver log: the mask and the file, its name, start lines, write units
// and their lock across processes, values and dumps.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/trace/dbs_log_trace.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbs/session/dbs_session.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

// Runs body with the driver log open on a fresh file under mask; the file's text.
std::string logged(int32_t mask, const std::function<void()>& body, zt::TempDir* keep = nullptr) {
    // A caller that must look at the log or its lock file while body runs, or afterwards, passes
    // its own directory in keep; otherwise the file lies in a directory local to this call.
    zt::TempDir dir;
    std::string path = (keep ? keep->path() : dir.path()) + "/drv.log";
    // The resource holds a plain char pointer into this string, so the string has to outlive the
    // logging and the pointer is reset before the return.
    std::string name = path;
    dbs_res.dbslog = mask;
    dbs_res.dbslog_name = name.data();
    EXPECT_EQ(dbs_log_start(), 0);
    body();
    // Closing comes before reading, so the returned text is that of a finished log.
    dbs_log_close();
    dbs_res.dbslog_name = nullptr;
    return zt::TempDir::read(path);
}

// What is written after the start lines.
std::string body_of(const std::string& text) {
    // Start lines end in a blank, four dashes and a line end, six characters in all, and the last
    // such place is the cut. The longer dash runs of the row trace and the dictionary heading do
    // not match, since more than four dashes follow their blank. Text without start lines is
    // returned whole.
    size_t at = text.rfind(" ----\n");
    return at == std::string::npos ? text : text.substr(at + 6);
}

// A mask of -1 has all bits set, yet it must count as off and not as all categories. Starting
// still succeeds, but no file is created.
TEST(DriverLog, OffWithoutAPositiveMask) {
    zt::TempDir dir;
    std::string name = dir.file("never.log");
    for (int32_t mask : {-1, 0}) {
        dbs_res.dbslog = mask;
        dbs_res.dbslog_name = name.data();
        EXPECT_EQ(dbs_log_start(), 0);
        EXPECT_EQ(dbs_log_mask(), 0);
        EXPECT_FALSE(dbs_log_on(0x3FFFF));
        EXPECT_EQ(dbs_log_is_open(), 0);
        EXPECT_EQ(access(name.c_str(), F_OK), -1);
    }
    dbs_res.dbslog_name = nullptr;
}

TEST(DriverLog, ProcessIdInTheName) {
    char path[256];
    std::string pid = std::to_string(getpid());
    std::string name = "dbs_$$.log";
    dbs_res.dbslog_name = name.data();
    dbs_log_path(path, sizeof path);
    EXPECT_EQ(std::string(path), "dbs_" + pid + ".log");
    // The assignment may move the string's storage, so the pointer is taken again below. Here the
    // marker is the whole name, and the path is the bare process id.
    name = "$$";
    dbs_res.dbslog_name = name.data();
    dbs_log_path(path, sizeof path);
    EXPECT_EQ(std::string(path), pid);
    dbs_res.dbslog_name = nullptr;
    dbs_log_path(path, sizeof path);
    EXPECT_STREQ(path, "dbs.log");
    // A name longer than the path buffer is refused, never cut.
    std::string longer(5000, 'a');
    // 5000 characters exceed the 256 of path. Starting the log under this name fails too, and
    // logging then stays off although the mask in the resources is 1.
    dbs_res.dbslog_name = longer.data();
    EXPECT_EQ(dbs_log_path(path, sizeof path), -1);
    dbs_res.dbslog = 1;
    zt::LogCapture capture;
    EXPECT_EQ(dbs_log_start(), -1);
    EXPECT_EQ(dbs_log_mask(), 0);
    EXPECT_FALSE(dbs_log_on(1));
    dbs_res.dbslog_name = nullptr;
}

// Each category of the mask gets a start line with its octal bit, and the mode is their union:
// 0000010, 0001000 and 0200000 give 0201010. The text for DBS_LOG_DICT, which is not in the mask,
// must be missing.
TEST(DriverLog, StartLinesAndCategories) {
    std::string text = logged(DBS_LOG_ROW | DBS_LOG_DEBUG | DBS_LOG_LOCKS, [] {
        EXPECT_TRUE(dbs_log_on(DBS_LOG_ROW));
        EXPECT_FALSE(dbs_log_on(DBS_LOG_DICT));
        dbs_log_category(DBS_LOG_DICT, "no");
        dbs_log_category(DBS_LOG_ROW, "yes");
        dbs_log_debug("|debug");
    });
    // The start lines open with a line end and the process id. What stands between this head and
    // the closing bracket is left unchecked.
    std::string head = "\n<" + std::to_string(getpid()) + "> ";
    ASSERT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_NE(text.find("]: Logging started mode 0201010\n"
                        "\t---- LOG ROW   INFO [0000010] ----\n"
                        "\t---- LOG DEBUG INFO [0001000] ----\n"
                        "\t---- LOG LOCKS INFO [0200000] ----\n"
                        "yes|debug"),
              std::string::npos)
        << text;
}

// Whether another open file description of path would be refused a write
// lock on the lock byte.
bool lock_held_elsewhere(const std::string& lock_path) {
    // The probe opens the file anew because locks of an open file description conflict between
    // descriptions even within one process. So the test can see a lock that its own process holds.
    // A lock file that does not exist counts as not held.
    int fd = open(lock_path.c_str(), O_RDWR);
    if (fd < 0) return false;
    // The zeroed structure matters: the F_OFD commands require l_pid to be 0 and fail otherwise.
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    // The call places no lock. It sets l_type to F_UNLCK if the lock could be had, and otherwise
    // overwrites the structure with the lock in the way.
    fcntl(fd, F_OFD_GETLK, &fl);
    close(fd);
    return fl.l_type != F_UNLCK;
}

TEST(DriverLog, NestedWritesAreOneUnit) {
    zt::TempDir dir;
    std::string lock = dir.file("drv.log.lock");
    // Each flag starts at the value that fails the test, so a body that did not run cannot pass.
    bool inside_before = false, inside_after = false, after = true;
    dbs_dd dd = {};
    memcpy(dd.tname, "artikel", 8);
    logged(DBS_LOG_DICT, [&] {
        // A call with 2 opens the unit and a call with 0 ends it. The dump in between opens and
        // ends its own; if its end dropped the file lock, another process could write into the
        // rest of the outer unit, which inside_after would show.
        dbs_log_lock(2);
        dbs_log_printf("outer");
        inside_before = lock_held_elsewhere(lock);
        dbs_log_dd(&dd, "nested");  // a unit of its own inside the outer one
        inside_after = lock_held_elsewhere(lock);
        dbs_log_lock(0);
        after = lock_held_elsewhere(lock);
    }, &dir);
    EXPECT_TRUE(inside_before);
    EXPECT_TRUE(inside_after);
    EXPECT_FALSE(after);
}

TEST(DriverLog, AWriterThatDiesReleasesTheLock) {
    zt::TempDir dir;
    std::string lock = dir.file("drv.log.lock");
    logged(DBS_LOG_DICT, [&] {
        dbs_log_printf("parent");  // the parent's lock file is open before the fork
        pid_t kid = fork();
        ASSERT_GE(kid, 0);
        if (kid == 0) {
            // The child opens a unit and does not end it. It checks that the lock is really held
            // before it dies, since the parent's later check would otherwise prove nothing; status
            // 3 reports that it was not.
            dbs_log_lock(2);
            dbs_log_printf("\nchild holds the log");
            _exit(lock_held_elsewhere(lock) ? 0 : 3);  // dies inside its unit
        }
        int status = 0;
        // Waiting first makes sure that the child is gone and its descriptors are closed when the
        // lock is probed.
        waitpid(kid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // A lock on a file description inherited over the fork would outlive the child, because
        // the parent still has that description open. So this also shows that the child did not
        // lock through the parent's description.
        EXPECT_FALSE(lock_held_elsewhere(lock));
        dbs_log_printf("\nparent again");
    }, &dir);
    // The three texts in this order show that parent and child append to one file and do not
    // overwrite each other's part.
    EXPECT_NE(zt::TempDir::read(dir.file("drv.log")).find("parent\nchild holds the log\nparent again"), std::string::npos);
}

// Two children write units of many small writes into one log at the same time; the parent then
// parses the file and checks that each unit stands in one piece.
TEST(DriverLog, TwoProcessesNeverInterleaveADump) {
    zt::TempDir dir;
    std::string path = dir.file("shared.log");
    enum { UNITS = 150, LINES = 20 };
    pid_t kids[2];
    for (pid_t& kid : kids) {
        kid = fork();
        ASSERT_GE(kid, 0);
        if (kid == 0) {
            dbs_res.dbslog = DBS_LOG_DICT;
            dbs_res.dbslog_name = path.data();
            // Each child starts the log itself after the fork, so the two share the path but no
            // open file. A failing start ends the child with status 2, which the parent's check of
            // the exit status reports.
            if (dbs_log_start() != 0) _exit(2);
            for (int u = 0; u < UNITS; ++u) {
                dbs_log_lock(2);
                dbs_log_printf("\nBEGIN %d", getpid());
                for (int l = 0; l < LINES; ++l) {
                    dbs_log_printf("\n%d line %d", getpid(), l);
                    if (l % 7 == 0) usleep(10);
                }
                dbs_log_printf("\nEND %d", getpid());
                dbs_log_lock(0);
            }
            _exit(0);
        }
    }
    for (pid_t kid : kids) {
        int status = 0;
        waitpid(kid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream in(zt::TempDir::read(path));
    std::string line, owner;
    std::map<std::string, int> units;
    int in_unit = 0;
    // An empty owner means that the parser is between units. Other lines found there, such as the
    // start lines of either process, are passed over; within a unit they would fail the check of
    // the line's head.
    while (std::getline(in, line)) {
        if (line.rfind("BEGIN ", 0) == 0) {
            ASSERT_TRUE(owner.empty()) << "a unit began inside another";
            owner = line.substr(6);
            in_unit = 0;
        } else if (line.rfind("END ", 0) == 0) {
            ASSERT_EQ(line.substr(4), owner);
            // A unit must be complete as well as unmixed: in_unit restarts at BEGIN and has to
            // reach 20 at END.
            ASSERT_EQ(in_unit, LINES);
            ++units[owner];
            owner.clear();
        } else if (!owner.empty()) {
            ASSERT_EQ(line.rfind(owner + " line ", 0), 0u) << line;
            ++in_unit;
        }
    }
    // Two different owners with 150 units each: nothing was lost and both processes wrote.
    ASSERT_EQ(units.size(), 2u);
    for (auto& [pid, n] : units) EXPECT_EQ(n, UNITS) << pid;
}

TEST(DriverLog, ValuesByStorageType) {
    struct Case {
        int type;
        // Bytes as they lie in a row. Whole numbers, dates and times have the high byte first: 00
        // 37 B9 DB is 3652059, the last valid date. The float and double rows are low byte first:
        // 00 00 C0 3F is 1.5. Values with a NUL inside are built with an explicit length, because
        // the literal would end there. A 0x9B opens a character of four bytes; one cut short is
        // printed as hex filled up with zeros.
        std::string bytes;
        const char* want;
    } cases[] = {
        {DBS_T_CHAR, "\xC8", "<200>"},
        {DBS_T_SHORT, std::string("\xFF\xFE", 2), "<-2>"},
        {DBS_T_LONG, std::string("\x00\x01\x00\x00", 4), "<65536>"},
        {DBS_T_FLOAT, std::string("\x00\x00\xC0\x3F", 4), "<1.5>"},
        {DBS_T_DOUBLE, std::string("\x00\x00\x00\x00\x00\x00\x04\x40", 8), "<2.5>"},
        {DBS_T_STRING, std::string("ab\0c ", 5), "'ab\\0c '"},
        {DBS_T_TSTRING, std::string("x\x9B\x41\x42\x43y", 6), "'x\x9B\x41\x42\x43y'"},
        {DBS_T_TSTRING, std::string("x\x9B\x41", 3), "'x[0x9b410000]'"},
        {DBS_T_DATE, std::string("\x00\x37\xB9\xDB", 4), "<3652059> : 31/12/9999"},
        {DBS_T_DATE, std::string("\x00\x00\x00\x00", 4), "<0> : < MIN_DATE (1)"},
        {DBS_T_DATE, std::string("\x00\x37\xB9\xDC", 4), "<3652060> : > MAX_DATE (3652059)"},
        {DBS_T_RAW, std::string("\x01\xAB", 2), "0x01AB"},
        {DBS_T_TIME, std::string("\x00\x00\x0E\x10", 4), "<3600> : [01:00:00 1/1/1970]"},
        {DBS_T_TIME, std::string("\xFF\xFF\xFF\xFF", 4), "<-1> : < MIN_TIME (0)"},
    };
    for (const Case& c : cases) {
        // Each value gets a log of its own, so the text after the start lines is exactly what this
        // one call printed.
        std::string text = logged(DBS_LOG_ROW, [&] {
            dbs_log_value(c.type, c.bytes.data(), static_cast<int>(c.bytes.size()));
        });
        EXPECT_EQ(body_of(text), c.want) << c.type;
    }
    // Text is cut after 1024 bytes, and the mark behind the closing quote tells that there was
    // more.
    std::string longer(1030, 'z');
    std::string text = logged(DBS_LOG_ROW, [&] { dbs_log_value(DBS_T_STRING, longer.data(), 1030); });
    EXPECT_EQ(body_of(text), "'" + std::string(1024, 'z') + "' > 1024");
    // With this setting the raw value is already hex text and is printed as it stands; by the rule
    // of the DBS_T_RAW row above, the same four bytes would give 0x34313432. The descriptor is
    // process-wide, so the setting is taken back before the check.
    dbs_desc.caps.raw_hex = 2;
    text = logged(DBS_LOG_ROW, [&] { dbs_log_value(DBS_T_RAW, "4142", 4); });
    dbs_desc.caps.raw_hex = 0;
    EXPECT_EQ(body_of(text), "4142");
}

TEST(DriverLog, RowTraceLines) {
    dbs_dd dd = {};
    memcpy(dd.dd_key, "artikel000", 11);
    dbs_column cols[2] = {};
    memcpy(cols[0].name, "nr", 3);
    cols[0].type = DBS_T_LONG;
    cols[0].size = 4;
    cols[0].flags = DBS_COL_BASE;
    memcpy(cols[1].name, "naam", 5);
    cols[1].type = DBS_T_STRING;
    cols[1].size = 3;
    cols[1].offset = 4;
    cols[1].flags = DBS_COL_BASE;
    char db_name[] = "t_naam";
    // The trace prefers the database name: this column appears as t_naam, while the first one,
    // which has none, appears as nr.
    cols[1].db_name = db_name;
    dd.columns = cols;
    dd.n_columns = 2;
    dbs_session session = {};
    session.session_id = 4;
    dbs_session_table table = {};
    table.dd = &dd;
    table.session = &session;
    // The long takes the first four bytes, high byte first, and gives 9; the string starts at
    // offset 4 and is three bytes long.
    char row[8] = {0, 0, 0, 9, 'a', 'b', 'c', 0};
    dbs_cursor cursor = {};
    cursor.table = &table;
    cursor.row = row;
    std::string text = logged(DBS_LOG_ROW | DBS_LOG_DB, [&] {
        dbs_log_row_command(0x7b00 | 13, 4, &cursor);
        // With error 0 the columns are listed below the caption. With 111 in the next call there
        // are no columns, just the line with the number and its short name.
        dbs_log_row(&cursor, "Row : ", 0);
        dbs_log_row(&cursor, "", 111);
        dbs_log_transaction(4, 3);
    });
    std::string pid = std::to_string(getpid());
    EXPECT_EQ(body_of(text), "\n\n<" + pid + "> zelk [4]--------- R_EQUAL on artikel000 ------------\n"
                             "\nRow : \nCol  nr         : long    : <9>\nCol  t_naam     : string  : 'abc'"
                             "\nError 111 NOREC."
                             "\n\n<" + pid + "> zelk [4]--------- D_ABORT on session ------------\n");
}

TEST(DriverLog, DictionaryDump) {
    dbs_column cols[2] = {};
    memcpy(cols[0].name, "nr", 3);
    cols[0].type = DBS_T_LONG;
    cols[0].size = 4;
    cols[0].db_size = 4;
    cols[0].db_type = 3;
    cols[0].flags = DBS_COL_BASE | DBS_COL_KEY;
    char nr[] = "t_nr";
    cols[0].db_name = nr;
    memcpy(cols[1].name, "omschr", 7);
    cols[1].type = DBS_T_STRING;
    cols[1].size = 30;
    cols[1].offset = 4;
    // This column is not a base column, which is why the dictionary has two columns but
    // n_base_columns is 1. The flags are printed at fixed places, so CONT and SPLIT stand behind
    // the blanks left for BASE and KEY.
    cols[1].flags = DBS_COL_SPLIT | DBS_COL_CONT;
    dbs_column* parts[] = {&cols[0]};
    // The structure is filled by position, so a change in the order of its fields changes what
    // this index means. The dump must show it with Dupl 0, Opt 0 and Status 1.
    dbs_index idx = {parts, nullptr, 0, 1, 1, 0, 1};
    dbs_dd dd = {};
    memcpy(dd.tname, "artikel", 8);
    dd.compnr = 7;
    dd.columns = cols;
    dd.n_columns = dd.n_total_columns = 2;
    dd.n_base_columns = 1;
    dd.indexes = &idx;
    dd.n_indexes = 1;
    dd.row_len = 34;
    dd.row_len_server = 34;
    std::string text = body_of(logged(DBS_LOG_DICT, [&] { dbs_log_dd(&dd, "built"); }));
    // The dump prints the address of each column, which differs from run to run, so these two
    // lines are formatted here and set into the fixed text.
    char col0[128], col1[128];
    snprintf(col0, sizeof col0, "\n1    %p nr           3    4      0    0    0    0    4    3 t_nr          "
             " BASE KEY", static_cast<void*>(&cols[0]));
    snprintf(col1, sizeof col1, "\n2    %p omschr       6   30      4    0    0    0    0    0               "
             "      CONT SPLIT", static_cast<void*>(&cols[1]));
    std::string want = "\n<" + std::to_string(getpid()) + "> ----- Dictionary for built artikel compnr 007 -----\n"
        "\nNumber of total columns : 2\nNumber of real columns : 2\nNumber of base columns : 1"
        "\nNumber of combined columns : 0\nNumber of multilanguage columns : 0\nNumber of column relations : 0"
        "\nNumber of column conversions : 0\nNumber of indexes : 1\nTable row_len: 34"
        "\nn    Address  Column    Type Size Offset Dept Elem Diga DbSz DbTp DbName         Flags\n" +
        std::string(101, '-') + col0 + col1 +
        "\n\nCombined columns: \nName     Parts"
        "\n\nIndexes: \nI   Dupl Opt Status Parts\n1      0   0      1 nr       "
        "\n\t" + std::string(32, '-') + "\n";
    EXPECT_EQ(text, want);
}

TEST(DriverLog, MultiLanguageColumnAndBinds) {
    dbs_column c = {};
    memcpy(c.name, "omschr", 7);
    c.type = DBS_T_STRING;
    c.flags = DBS_COL_BASE | DBS_COL_MLF;
    // dept is the number of language slots and elem the bytes of text in each. With the status
    // byte a slot takes 4 bytes, so two slots fill the 8 bytes of row.
    c.dept = 2;
    c.elem = 3;
    // Two language slots of 3 bytes, each followed by its status byte.
    char row[8] = {'a', 'b', 'c', 63, 'x', 'y', 'z', static_cast<char>(0x80)};
    std::string text = body_of(logged(DBS_LOG_ROW, [&] { dbs_log_column(&c, row); }));
    EXPECT_NE(text.find("\nMLF Col      omschr : string  : "), std::string::npos) << text;
    EXPECT_NE(text.find(":[und  ][0] "), std::string::npos) << text;
    EXPECT_NE(text.find("'abc'[0x3f]"), std::string::npos) << text;
    EXPECT_NE(text.find("[1] "), std::string::npos) << text;
    // The status is printed as an unsigned byte; as a signed char it would be widened to a
    // negative number and not read 0x80.
    EXPECT_NE(text.find("'xyz'[0x80]"), std::string::npos) << text;

    // Bind values lie in the machine's own byte order, unlike the longs of a row, so a plain
    // int32_t is enough to print as 42.
    int32_t n = 42;
    int32_t lock = 2;
    // Three kinds of bind: a value, a null one without a data pointer, which must print as [NULL],
    // and a record bind, whose lock value 2 is printed as HIGH.
    dbs_bind binds[] = {{DBS_T_LONG, 0, "nr", &n, 4}, {DBS_T_LONG, DBS_BIND_NULL, nullptr, nullptr, 0},
                        {DBS_T_RECORD, 0, nullptr, &lock, 4}};
    text = body_of(logged(DBS_LOG_ROW, [&] { dbs_log_binds(binds, 3, "Input"); }));
    char want[256];
    snprintf(want, sizeof want, "\n------ Input -------\nBind :1   : long    : [%p] <42>\nBind :2   : [NULL]"
             "\nBind :3   : RECORD  : HIGH", static_cast<void*>(&n));
    EXPECT_EQ(text, want);
    // The query form prints the column name and no address. A bind without a name appears as
    // Special, and the clear flag stands in place of a value, as there is no data pointer to read.
    dbs_bind query[] = {{DBS_T_LONG, 0, "nr", &n, 4}, {DBS_T_STRING, DBS_BIND_CLEAR, nullptr, nullptr, 0}};
    text = body_of(logged(DBS_LOG_ROW, [&] { dbs_log_query_binds(query, 2, nullptr); }));
    EXPECT_EQ(text, "\nBind 1   : nr      : long    : <42>\nBind 2   : Special : string  : [CLEAR]");
}

}  // namespace
