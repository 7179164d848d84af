// Reads by primary key through the table's statement cache: the option
// word of each read command (and dbsinit's bit 0x1 for R_REF*), one
// cached select per word, 110 of the fetch answered as 111, the counter
// check's plain read, and no row slot call. Over the recording fake
// driver, in a child (the descriptor and the handle table are
// process-wide).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../dd/dd_fixture.h"
#include "dbs/proto/dbs_msg.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbs/rows/dbs_rows.h"
#include "dbs/server/dbs_server.h"
#include "dbs/session/dbs_session.h"
#include "dbs/session/dbs_session_ops.h"
#include "dbs/timer/dbs_stmt.h"
#include "support/fakedriver/fake_driver.h"
#include "support/child.h"

namespace {

struct ReadByKey : zt::DdTest {};

TEST_F(ReadByKey, EachReadCommandHasItsCachedSelect) {
    zt::ChildResult r = zt::run_in_child([] {
        zt::FakeDriver fake;
        static char spec[] = "default";
        dbs_server.compnr_spec = spec;
        DBS_REQUIRE(build(std::string("table ttcus001\n") + zt::counters() +
                          "column custno string 6\ncolumn name string 10\nindex 1 unique custno\n"));
        static std::vector<uint32_t> opened;
        fake.on("db_stmt_open", [](const zt::FakeCall& c) {
            opened.push_back(c.arg(0) == 1 ? c.ptr<dbs_stmt>(2)->options : 0xdead);
            return 0;
        });
        static dbs_msg m;
        strcpy(m.session_name, "r");
        DBS_REQUIRE(dbs_exec_open_session(&m) == 0);
        int32_t cursor_id = 0;
        DBS_REQUIRE(dbs_attach_cursor(m.session_id, &cursor_id, "ttcus001", 0, 1) == 0);
        dbs_cursor* cursor = dbs_cursor_by_id(cursor_id);
        const char key[] = "C1    ";
        dbs_res.dbsinit = 1;
        DBS_REQUIRE(dbs_read_by_primary_key(cursor, R_EQUAL, key) == 0);
        DBS_REQUIRE(dbs_read_by_primary_key(cursor, R_EQUAL, key) == 0);  // the cached select
        DBS_REQUIRE(dbs_lock_row_by_key(cursor, key, R_EQUAL_LOCK) == 0);
        DBS_REQUIRE(dbs_lock_row_by_key(cursor, key, R_REF_LOCK) == 0);
        dbs_res.dbsinit = 0;
        DBS_REQUIRE(dbs_lock_row_by_key(cursor, key, R_REF_LOCK) == 0);
        DBS_REQUIRE((opened == std::vector<uint32_t>{0x248, 0x348, 0x288, 0x688}));
        // A fetch at the end of the data answers "No record found".
        fake.script("db_stmt_fetch", {{-1, 110}});
        DBS_REQUIRE(dbs_read_by_primary_key(cursor, R_EQUAL, key) == -1 && dbs_errno == 111);
        DBS_REQUIRE(dbs_read_by_primary_key(cursor, 23, key) == -1 && dbs_errno == 215);
        // The counter check reads with the plain select.
        dbs_errno = 0;
        DBS_REQUIRE(dbs_check_refcount(cursor, 5, dbs_dd_find_index(cursor->table->dd, 1), key) == 0);
        DBS_REQUIRE(opened.size() == 4);
        DBS_REQUIRE(fake.count("db_exec_row") == 0);
        DBS_REQUIRE(fake.count("db_stmt_execute") == 7 && fake.count("db_stmt_break") >= 6);
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace
