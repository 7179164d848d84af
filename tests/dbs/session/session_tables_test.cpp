// The session-table records a dictionary keeps: made by the first attach of
// a session to the table (the shadow table's record with it), gone from
// the dictionary when their session is discarded, none in a copy for
// another company number. Over the recording fake driver, in a child (the
// descriptor, the handle table and the dictionaries are process-wide).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../dd/dd_fixture.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/server/dbs_server.h"
#include "dbs/session/dbs_session.h"
#include "dbs/session/dbs_session_ops.h"
#include "dbs/update/dbs_update.h"
#include "support/child.h"
#include "support/fakedriver/fake_driver.h"

namespace {

struct SessionTables : zt::DdTest {};

std::vector<dbs_session_table*> records_of(const dbs_dd* dd) {
    std::vector<dbs_session_table*> out;
    for (dbs_session_table* t = dd->session_tables; t; t = t->next_of_dd) out.push_back(t);
    return out;
}


TEST_F(SessionTables, TheDictionaryListsTheRecordsOfLiveSessions) {
    zt::ChildResult r = zt::run_in_child([] {
        zt::FakeDriver fake;
        dbs_dd* dd = build(std::string("table ttitm001\n") + zt::counters() +
                           "column item string 6\ncolumn descr string 10 mlf 2\nindex 1 unique item\n");
        DBS_REQUIRE(dd && dd->shadow);
        int32_t one = zt::open_test_session("one"), two = zt::open_test_session("two");
        int32_t cursor = 0;
        DBS_REQUIRE(dbs_attach_cursor(one, &cursor, "ttitm001", 0, 1) == 0);
        dbs_session_table* first = dbs_cursor_by_id(cursor)->table;
        DBS_REQUIRE(dbs_attach_cursor(one, &cursor, "ttitm001", 0, 2) == 0);  // the same record
        DBS_REQUIRE(dbs_attach_cursor(two, &cursor, "ttitm001", 0, 1) == 0);
        dbs_session_table* second = dbs_cursor_by_id(cursor)->table;
        DBS_REQUIRE((records_of(dd) == std::vector<dbs_session_table*>{second, first}));
        DBS_REQUIRE((records_of(dd->shadow) == std::vector<dbs_session_table*>{second->shadow, first->shadow}));
        // A copy for another company number starts without records.
        dbs_dd* copy = dbs_dd_get("ttitm001", 7);
        DBS_REQUIRE(copy && copy != dd && !copy->session_tables && !copy->shadow->session_tables);
        // Discarding session one unlinks its record (and its shadow record).
        dbs_msg m = {};
        m.session_id = one;
        m.mode = 2;
        DBS_REQUIRE(dbs_exec_close_session(&m) == 0);
        DBS_REQUIRE((records_of(dd) == std::vector<dbs_session_table*>{second}));
        DBS_REQUIRE((records_of(dd->shadow) == std::vector<dbs_session_table*>{second->shadow}));
        // A session closed with mode 0 keeps its record for its next open.
        m.session_id = two;
        m.mode = 0;
        DBS_REQUIRE(dbs_exec_close_session(&m) == 0);
        DBS_REQUIRE((records_of(dd) == std::vector<dbs_session_table*>{second}));
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace
