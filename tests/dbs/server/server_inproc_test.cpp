// The server's functions in the process, each test in a child (the handle
// table, the descriptor and the server state are process-wide): session
// reuse without a new logon, the transaction checks, a cursor detach
// delayed to the commit, the no-references commit reply, and the
// administrative commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/server/dbs_server.h"
#include "dbs/session/dbs_handle.h"
#include "dbs/session/dbs_session.h"
#include "dbs/session/dbs_session_ops.h"
#include "dbs/rows/dbs_rows.h"
#include "dbs/rows/dbs_rows_int.h"
#include "dbs/update/dbs_update_int.h"
#include "platform/mem/mem.h"
#include "support/log_capture.h"
#include "fakedriver/dbs_test_support.h"
#include "fakedriver/fake_driver.h"
#include "platform/container/hash.h"
#include "platform/res/debug_level.h"
#include "platform/stream/stream.h"
#include "support/child.h"

namespace {

#define REQUIRE DBS_REQUIRE

// Runs the body through run_in_child and judges it by its exit code alone; the child's output is
// shown when that is not 0. What a body leaves in dbs_desc, dbs_server or debug_level ends with
// the child, so the tests need no cleaning up and can each expect the first handle id to be 1.
void in_child(const std::function<void()>& body) {
    zt::ChildResult r = zt::run_in_child(body);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// Hands out the same static message at each call, zeroed again, so a pointer from an earlier call
// sees its contents wiped: read a reply before asking for the next message. dbs_errno is cleared
// too, so a code found after a request was set by that request.
dbs_msg* fresh_msg() {
    static dbs_msg msg;
    memset(&msg, 0, sizeof msg);
    dbs_errno = 0;
    return &msg;
}

// Opens a session that must succeed and returns its id. The name is copied without a bound, so it
// has to fit session_name.
int32_t open_session(const char* name) {
    dbs_msg* m = fresh_msg();
    strcpy(m->session_name, name);
    REQUIRE(dbs_exec_open_session(m) == 0);
    return m->session_id;
}

// Returns dbs_errno, not the result of the call. fresh_msg cleared it, so 0 means that the command
// set no error.
int transaction(int32_t id, int32_t command) {
    dbs_msg* m = fresh_msg();
    m->session_id = id;
    m->command = command;
    dbs_exec_transaction(m);
    return dbs_errno;
}

// dbs_server keeps a pointer into this object, so it must live as long as the body makes requests.
// The 8 bytes of spec just hold "default" and its terminator.
struct Installed {
    zt::FakeDriver fake;
    char spec[8] = "default";
    Installed() { dbs_server.compnr_spec = spec; }
};

// A close with mode 0 keeps the logon: the second open gets id 1 again and reaches
// db_open_session, while db_logon_session stays at one call. A close with mode 2 logs off, and the
// id then finds no session.
TEST(ServerInProcess, ClosedSessionIsReusedWithoutANewLogon) {
    in_child([] {
        Installed w;
        int32_t id = open_session("one");
        REQUIRE(id == 1);
        dbs_msg* m = fresh_msg();
        m->session_id = id;
        m->mode = 0;
        REQUIRE(dbs_exec_close_session(m) == 0);
        REQUIRE(open_session("two") == 1);
        REQUIRE(w.fake.count("db_logon_session") == 1);
        REQUIRE(w.fake.count("db_open_session") == 2);
        REQUIRE(strcmp(dbs_session_by_id(1)->name, "two") == 0);
        m = fresh_msg();
        m->session_id = 1;
        m->mode = 2;
        REQUIRE(dbs_exec_close_session(m) == 0);
        REQUIRE(w.fake.count("db_logoff_session") == 1);
        REQUIRE(dbs_session_by_id(1) == nullptr);
    });
}

// Sessions and cursors draw their ids from one sequence, here 1 and 2, and a lookup must name the
// kind as well as the id.
TEST(ServerInProcess, HandleKindsAreKept) {
    in_child([] {
        int a = 0, b = 0;
        int32_t s = dbs_handle_add(DBS_H_SESSION, &a);
        int32_t c = dbs_handle_add(DBS_H_CURSOR, &b);
        REQUIRE(s == 1 && c == 2);
        REQUIRE(dbs_handle_get(DBS_H_CURSOR, s) == nullptr);  // a session id is no cursor
        REQUIRE(dbs_handle_get(DBS_H_CURSOR, c) == &b);
        // The operands run from left to right, so the second call meets an id that is already gone
        // and answers 1.
        REQUIRE(dbs_handle_remove(s) == 0 && dbs_handle_remove(s) == 1);
        // The freed id 1 is given out again before a new id 3.
        REQUIRE(dbs_handle_add(DBS_H_SESSION, &a) == 1);
    });
}

// The check 0x8005 tells three states apart: 0 with no transaction, 213 with one started but
// without work, 203 once work was done in it.
TEST(ServerInProcess, NotActiveAnswers0Then213Then203) {
    in_child([] {
        Installed w;
        int32_t id = open_session("t");
        REQUIRE(transaction(id, 0x8005) == 0);
        REQUIRE(dbs_ensure_transaction(id) == 0);
        REQUIRE(transaction(id, 0x8005) == 213);
        // Set by hand in place of a request that does work in the transaction.
        dbs_session_by_id(id)->flags |= DBS_SES_WORK;
        REQUIRE(transaction(id, 0x8005) == 203);
        // 4711 is no session's id, so no transaction can be started for it.
        REQUIRE(dbs_ensure_transaction(4711) == -1 && dbs_errno == 505);
    });
}

TEST(ServerInProcess, DetachOfACursorUsedInTheTransactionWaitsForTheCommit) {
    in_child([] {
        Installed w;
        // Static, because the dictionary table goes on pointing at the entry, whose link and key
        // are fields of its own.
        static dbs_dd dd;
        strcpy(dd.tname, "ART");
        // The key is the table name followed by the company number in three digits: "ART" under
        // company 1 is "ART001", which the attach below finds.
        strcpy(dd.dd_key, "ART001");
        dd.row_len = 16;
        dbs_desc.dictionaries = hash_create(HASH_KEY_INLINE, &dd.dd_link, dd.dd_key, &dd, 257, nullptr);
        hash_insert(dbs_desc.dictionaries, &dd);
        int32_t id = open_session("c");
        int32_t cursor = 0;
        REQUIRE(dbs_attach_cursor(id, &cursor, "ART", 1, 0) == 0);
        // "XYZ" has no dictionary, so the attach ends with 513 before the driver is called; the
        // count of 1 below is from "ART".
        REQUIRE(dbs_attach_cursor(id, &cursor, "XYZ", 1, 0) == -1 && dbs_errno == 513);
        dbs_errno = 0;
        REQUIRE(w.fake.count("db_attach_cursor") == 1);
        REQUIRE(dbs_ensure_transaction(id) == 0);
        // This flag is what delays the detach: the call below answers 0, yet the driver's slot
        // runs only with the commit, command 1.
        dbs_cursor_by_id(cursor)->flags |= DBS_CUR_IN_TRANS;
        REQUIRE(dbs_detach_cursor(cursor) == 0);
        REQUIRE(w.fake.count("db_detach_cursor") == 0);
        dbs_msg* m = fresh_msg();
        m->session_id = id;
        m->command = 1;
        m->trans_values[0] = 5;
        REQUIRE(dbs_exec_transaction(m) == 0);
        REQUIRE(w.fake.count("db_detach_cursor") == 1);
        REQUIRE(m->trans_values[0] == 5);
        // A later attach reuses the cursor and its id.
        int32_t again = 0;
        REQUIRE(dbs_attach_cursor(id, &again, "ART", 1, 0) == 0 && again == cursor);
    });
}

// The table "ART" under company 1 with a blob column, in the dictionary table.
dbs_dd* art_dd() {
    // Builds a dictionary table of its own and puts it in dbs_desc. The storage is static because
    // that table refers to it after the return. The row is 4 bytes for "k" at offset 0 and 22 for
    // "pic" at offset 4, which gives the row_len of 26.
    static dbs_dd dd;
    static dbs_column cols[2];
    memset(&dd, 0, sizeof dd);
    memset(cols, 0, sizeof cols);
    strcpy(cols[0].name, "k");
    cols[0].type = 3;
    cols[0].size = 4;
    cols[0].flags = 0x40;
    strcpy(cols[1].name, "pic");
    cols[1].type = 13;
    cols[1].size = 22;
    cols[1].offset = 4;
    cols[1].flags = 0x40;
    strcpy(dd.tname, "ART");
    strcpy(dd.dd_key, "ART001");
    dd.compnr = dd.phys_compnr = 1;
    dd.row_len = 26;
    dd.columns = cols;
    dd.n_columns = dd.n_total_columns = 2;
    dbs_desc.dictionaries = hash_create(HASH_KEY_INLINE, &dd.dd_link, dd.dd_key, &dd, 257, nullptr);
    hash_insert(dbs_desc.dictionaries, &dd);
    return &dd;
}

// A table request keeps its last word in the session; its cursor stays
// known to the driver until the transaction that the command ran in ends.
TEST(ServerInProcess, TableRequestKeepsTheSessionValueAndItsCursorUntilTheCommit) {
    in_child([] {
        Installed w;
        art_dd();
        int32_t id = open_session("t");
        dbs_msg* m = fresh_msg();
        m->session_id = id;
        strcpy(m->table, "ART");
        m->compnr = 1;
        m->command = 8;  // T_NRROWS: runs in a transaction it starts
        // A value other than 0, so that its copy in the session shows. The second request leaves
        // the field at 0, and that overwrites the 42.
        m->session_value = 42;
        REQUIRE(dbs_exec_table(m) == 0);
        REQUIRE(dbs_session_by_id(id)->table_value == 42);
        REQUIRE(w.fake.count("db_table_action") == 1);
        REQUIRE(w.fake.count("db_attach_cursor") == 1 && w.fake.count("db_detach_cursor") == 0);
        REQUIRE(transaction(id, 1) == 0);
        REQUIRE(w.fake.count("db_detach_cursor") == 1);
        // The next request reuses the cursor.
        m = fresh_msg();
        m->session_id = id;
        strcpy(m->table, "ART");
        m->compnr = 1;
        m->command = 8;
        REQUIRE(dbs_exec_table(m) == 0);
        REQUIRE(dbs_session_by_id(id)->table_value == 0);
        // The commit detached the cursor from the driver, so using it again takes a second driver
        // attach.
        REQUIRE(w.fake.count("db_attach_cursor") == 2);
    });
}

// An abort frees the packed images of the tables that waited for their
// dictionaries, not only the list.
TEST(ServerInProcess, AbortFreesTheWaitingImages) {
    in_child([] {
        Installed w;
        int32_t id = open_session("w");
        dbs_session* s = dbs_session_by_id(id);
        int32_t before = mal_id_usage(s->mem_id);
        for (int i = 0; i < 3; ++i) {
            // Entry and image are separate allocations, both charged to the session's mem_id, so
            // the usage of that id shows whether the abort freed the two of them.
            auto* e = static_cast<dbs_dub_waiting*>(mal_alloc(sizeof(dbs_dub_waiting), MAL_BY_ID | MAL_TRACKED | MAL_ZERO, s->mem_id));
            e->image = static_cast<char*>(mal_alloc(10000, MAL_BY_ID | MAL_TRACKED, s->mem_id));
            e->next = static_cast<dbs_dub_waiting*>(s->pending_updates);
            s->pending_updates = e;
        }
        // Three images of 10000 bytes make 30000; the entries themselves push the usage above
        // that.
        REQUIRE(mal_id_usage(s->mem_id) > before + 30000);
        REQUIRE(transaction(id, 3) == 0);
        REQUIRE(s->pending_updates == nullptr);
        // The margin of 1000 is far below one image of 10000, so a single image left behind would
        // fail the check.
        REQUIRE(mal_id_usage(s->mem_id) < before + 1000);  // the id's own bookkeeping stays
    });
}

// The detach answers what the driver's exit answered, with everything freed.
TEST(ServerInProcess, DetachAnswersTheDriversExitResult) {
    in_child([] {
        Installed w;
        // One scripted answer: the first call fails with code 77, and the second detach below gets
        // 0.
        w.fake.script("db_exit_server", {{-1, 77}});
        dbs_server.compnr_spec = strdup("default");  // the detach frees it
        dbs_desc.state |= DBS_SERVER_INITIALISED;
        open_session("d");
        dbs_msg* m = fresh_msg();
        REQUIRE(dbs_exec_detach_server(m) == -1 && dbs_errno == 77);
        REQUIRE(!(dbs_desc.state & DBS_SERVER_INITIALISED) && !dbs_desc.sessions && !dbs_desc.free_sessions);
        // The first detach cleared the flag, so it is set again for the second.
        dbs_desc.state |= DBS_SERVER_INITIALISED;
        REQUIRE(dbs_exec_detach_server(fresh_msg()) == 0);
    });
}

// A blob slot's result of 0 or more is done.
TEST(ServerInProcess, BlobSlotResultAboveZeroIsDone) {
    in_child([] {
        Installed w;
        art_dd();
        int32_t id = open_session("b");
        // The comma operator stores 5 through argument 4 and then returns 1, a result above 0 that
        // must not be taken for an error.
        w.fake.on("db_blob_size", [](const zt::FakeCall& c) { return *c.ptr<int32_t>(4) = 5, 1; });
        dbs_msg* m = fresh_msg();
        m->session_id = id;
        strcpy(m->table, "ART");
        strcpy(m->column, "pic");
        m->compnr = 1;
        m->action = DBS_BLOB_SIZE;
        REQUIRE(dbs_exec_blob(m) == 0 && dbs_errno == 0 && m->blob_size == 5);
        // A negative result is a failure, and the driver's code 107 reaches the caller unchanged.
        w.fake.script("db_blob_clear", {{-1, 107}});
        m->action = DBS_BLOB_CLEAR;
        REQUIRE(dbs_exec_blob(m) == -1 && dbs_errno == 107);
    });
}

// A failed attach of a table request and a refused table permission are
// told in the process log.
TEST(ServerInProcess, AttachAndPermissionFailuresGoToTheProcessLog) {
    in_child([] {
        Installed w;
        art_dd();
        int32_t id = open_session("p");
        zt::LogCapture log;
        // The scripted failure carries no error code, hence "e=0" in the log line; the request
        // itself answers 509.
        w.fake.script("db_attach_cursor", {{-1}});
        dbs_msg* m = fresh_msg();
        m->session_id = id;
        strcpy(m->table, "ART");
        m->compnr = 1;
        m->command = 8;
        REQUIRE(dbs_exec_table(m) == -1 && dbs_errno == 509);
        REQUIRE(log.has("Attach cursor for ART001 failed s_id 1 (e=0)"));
        REQUIRE(log.has("E_ZDB_BAD_CURSOR set on ART001"));
        int32_t cursor = 0;
        // The scripted failure is used up, so this attach succeeds and gives the permission check
        // a cursor.
        REQUIRE(dbs_attach_cursor(id, &cursor, "ART", 1, 1) == 0);
        int32_t argument = 0x80000;
        REQUIRE(dbs_check_table_action(dbs_cursor_by_id(cursor), 5, &argument) == -1);
        REQUIRE(log.count("No permission for table") == 1);
        // Neither the failed attach nor the refused permission let the action get as far as the
        // driver.
        REQUIRE(w.fake.count("db_table_action") == 0);
    });
}

TEST(ServerInProcess, CommitReplyInNoReferencesModeCarriesTheValues) {
    in_child([] {
        dbs_msg* m = fresh_msg();
        m->command = 1;
        m->result = 0;
        m->trans_values[0] = 1, m->trans_values[1] = 2, m->trans_values[2] = 3;
        dbs_server_flags = DBS_FLAGS_START | DBS_NO_REFERENCES;
        al_stream* out = smemopen_grow(0, 0, "w");
        dbs_send_transaction(m, out);
        unsigned char* data = nullptr;
        int32_t n = 0;
        smem_get_buffer(out, &data, &n);
        // Four bytes of 0, the three values as 32-bit numbers with the high byte first, and one
        // closing 0 byte: 17 bytes in all.
        const unsigned char expect[] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0};
        REQUIRE(n == static_cast<int32_t>(sizeof expect) && memcmp(data, expect, sizeof expect) == 0);
    });
}

TEST(ServerInProcess, AdminPipeCommands) {
    in_child([] {
        strcpy(dbs_server.err_file, "/tmp/dbs_server1.err");
        dbs_admin_record r = {};
        const char* text = nullptr;
        r.command = 3;
        // The argument is read as octal: 7*64 + 7*8 + 7 = 511, the level checked below. The answer
        // puts the name of the error file in its place.
        strcpy(r.argument, "777");
        r.status = 1;
        dbs_admin_command(&r, &text);
        REQUIRE(debug_level == 511 && r.result == 1 && r.status == 0 && !text);
        REQUIRE(strcmp(r.argument, "/tmp/dbs_server1.err") == 0);
        // Meant for a combined driver: dropped by a stand-alone server.
        r = {};
        r.command = 0x103;
        strcpy(r.argument, "1");
        r.status = 1;
        dbs_admin_command(&r, &text);
        // The level stays at 511 and the argument comes back as sent; status still goes from 1 to
        // 0.
        REQUIRE(debug_level == 511 && r.status == 0 && strcmp(r.argument, "1") == 0);
        r = {};
        r.command = 42;
        dbs_admin_command(&r, &text);
        REQUIRE(text && strcmp(text, "Unsupported command (ignored).\n") == 0);
    });
}

TEST(ServerInProcess, AdminDriverCommands) {
    in_child([] {
        char data[DBS_CMD_MAX] = {0, 0, 4, 1};
        uint16_t n = 4;
        REQUIRE(dbs_exec_admin(&n, 5, data) == 0);
        // Changing the last of the four bytes from 1 to 0 is enough to have command 5 refused with
        // 511.
        data[3] = 0;
        REQUIRE(dbs_exec_admin(&n, 5, data) == -1 && dbs_errno == 511);
        dbs_errno = 0;
        // The literal is split after \x01 because a hex escape takes in every hex digit that
        // follows, and the D and B of the name would become part of it.
        const char env[] = "\x02xyDBS_T1=one\x01" "DBS_T2=two";
        memcpy(data, env, sizeof env);
        // The length leaves out the literal's terminating zero.
        n = sizeof env - 1;
        REQUIRE(dbs_exec_admin(&n, 6, data) == 0 && n == 0);
        REQUIRE(getenv("DBS_T1") && strcmp(getenv("DBS_T1"), "one") == 0);
        REQUIRE(getenv("DBS_T2") && strcmp(getenv("DBS_T2"), "two") == 0);
        const char which[] = {0, 0, 0, 102};
        memcpy(data, which, 4);
        n = 4;
        // n is both the input length and the reply length: 4 bytes go in and 3 come back, compared
        // by length.
        REQUIRE(dbs_exec_admin(&n, 9, data) == 0 && n == 3 && memcmp(data, "-.-", 3) == 0);
        n = 7;
        REQUIRE(dbs_exec_admin(&n, 8, data) == -1 && dbs_errno == 102);
        dbs_errno = 0;
        n = 2;
        // An unknown command is no error: it answers 0 and leaves the length as it was.
        REQUIRE(dbs_exec_admin(&n, 77, data) == 0 && n == 2);
    });
}

}  // namespace
