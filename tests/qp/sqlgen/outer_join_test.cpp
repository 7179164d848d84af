// The ANSI join clause: outer-join conditions grouped into join trees, the
// tables no tree holds after a comma, derived-table leaves, and the
// generated join run in SQLite.
#include <sqlite3.h>

#include "drivers/sqlite/sqlite_driver.h"
#include "sqlgen_fixture.h"

namespace {

using zt::GenFixture;
using zt::GenTable;

struct OuterJoin : GenFixture {
    GenTable a{"taba", "a", {"x", "k"}};
    GenTable b{"tabb", "b", {"y", "w"}};
    GenTable c{"tabc", "c", {"z", "k"}};
    void SetUp() override {
        GenFixture::SetUp();
        dbs_desc.caps.flags2 = 0x20;
    }
};

TEST_F(OuterJoin, TreesOfTheSpecification) {
    // a.x (+)= b.y and c.z (+)= b.w: one tree, b first (the list takes the
    // newest condition first).
    qdb_query_node* q = block({&a, &b, &c}, {ref(b, 0)},
                              chain({leaf(expr(24, col(c, 0), col(b, 1))), leaf(expr(24, col(a, 0), col(b, 0))),
                                     leaf(expr(1, col(b, 1), bind(1)))}));
    ASSERT_EQ(build(q), 0);
    EXPECT_EQ(sql(), "SELECT b.y FROM (( tabb AS b LEFT  JOIN  taba AS a ON a.x = b.y) LEFT  JOIN  tabc AS c ON "
                     "c.z = b.w) WHERE b.w = :1");
    // Two conditions on one pair share the ON part; the third table follows a comma.
    q = block({&a, &b, &c}, {ref(a, 0)},
              chain({leaf(expr(24, col(a, 0), col(b, 0))), leaf(expr(25, col(a, 1), col(b, 1)))}));
    ASSERT_EQ(build(q), 0);
    EXPECT_EQ(sql(), "SELECT a.x FROM ( tabb AS b LEFT  JOIN  taba AS a ON a.x = b.y AND a.k = b.w),tabc c ");
    // With the join word, the alias without AS and conditions kept in WHERE.
    dbs_desc.caps.flags2 = 0x20 | 0x100 | 0x40;
    q = block({&a, &b}, {ref(a, 0)}, leaf(expr(24, col(a, 0), col(b, 0))));
    dbs_desc.slots.db_prepare_query_hook = [](void*, int32_t) -> void* {
        static qdb_additions ad{QDB_ADD_JOIN_WORD, nullptr, nullptr, "OUTER", nullptr};
        return &ad;
    };
    ASSERT_EQ(build(q), 0);
    EXPECT_EQ(sql(), "SELECT a.x FROM ( tabb b LEFT OUTER JOIN  taba a ON a.x = b.y) WHERE (a.x = b.y OR a.x IS "
                     "NULL OR b.y IS NULL)");
}

TEST_F(OuterJoin, BindOperandsAndFailures) {
    // A bind on the right makes a leaf without table, written with the query text.
    dbs_desc.slots.db_new_query_hook = [](dbs_session*, dbs_owner_head*, char* text) { strcpy(text, "(SELECT 1)"); };
    qdb_query_node* q = block({&a}, {ref(a, 0)}, leaf(expr(24, col(a, 0), bind(3))));
    ASSERT_EQ(build(q), 0);
    EXPECT_EQ(sql(), "SELECT a.x FROM ( (SELECT 1) CTab0 LEFT  JOIN  taba AS a ON a.x = :1)");
    // A left operand without a table cannot be placed.
    q = block({&a, &b}, {ref(a, 0)}, leaf(expr(24, list({bind(1)}), col(b, 0))));
    EXPECT_EQ(build(q), -1);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
}

TEST_F(OuterJoin, GeneratedJoinRunsInSqlite) {
    sqlite_sqltext_register(&dbs_desc);
    dbs_desc.caps.flags2 |= 0x20;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const char* setup =
        "CREATE TABLE taba (x INTEGER, k INTEGER); CREATE TABLE tabb (y INTEGER, w INTEGER);"
        "CREATE TABLE tabc (z INTEGER, k INTEGER);"
        "INSERT INTO tabb VALUES (1,10),(2,20),(3,30); INSERT INTO taba VALUES (1,0),(3,0);"
        "INSERT INTO tabc VALUES (20,0);";
    ASSERT_EQ(sqlite3_exec(db, setup, nullptr, nullptr, nullptr), SQLITE_OK);
    qdb_query_node* q = block({&a, &b, &c}, {ref(b, 0), ref(a, 0), ref(c, 0)},
                              chain({leaf(expr(24, col(a, 0), col(b, 0))), leaf(expr(24, col(c, 0), col(b, 1)))}));
    q->order_pos = positions({0, 0});
    q->nr_order = 1;
    ASSERT_EQ(build(q), 0);
    std::string rows;
    auto cb = [](void* out, int n, char** v, char**) {
        auto* s = static_cast<std::string*>(out);
        for (int i = 0; i < n; ++i) *s += std::string(v[i] ? v[i] : "NULL") + (i + 1 < n ? "|" : ";");
        return 0;
    };
    ASSERT_EQ(sqlite3_exec(db, sql().c_str(), cb, &rows, nullptr), SQLITE_OK) << sql();
    EXPECT_EQ(rows, "1|1|NULL;2|NULL|20;3|3|NULL;");
    sqlite3_close(db);
}

}  // namespace
