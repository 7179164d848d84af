// Statement shapes that the differential test found answering otherwise than
// SQLite's answer to the same SQL: an integer divided by a constant inside a
// fetch's push-down.
#include "sqlwire_fixture.h"

namespace {

using namespace sqlwire;

const char* kN = "table ttn00001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\ncolumn v long\n"
                 "index 1 unique k\n";

struct SqlFound : SqlWire {
    std::vector<const char*> Tables() const override { return {kN}; }
    void Fill() override {
        Sql("INSERT INTO ttn00001000 (t_Refcntd, t_Refcntu, t_k, t_v) VALUES (0,0,1,3),(0,0,2,-3),(0,0,3,7),(0,0,4,0)");
    }
};

E N() { return Table("ttn00001", 0); }

// The layer divides integers as reals (7 / 2 is 3.5), also where the
// condition goes to the database with the fetch.
TEST_F(SqlFound, AnIntegerDividedByAConstantInAFetchIsReal) {
    struct {
        int op;
        double value;
        const char* sql;
    } cases[] = {
        {SQLNWTSCEquals, 3.5, "t_v / 2.0 = 3.5"},
        {SQLNWTSCEquals, 1, "t_v / 2.0 = 1"},
        {SQLNWTSCLessThan, -1, "t_v / 2.0 < -1"},
        {SQLNWTSCGreaterThan, 0, "t_v / 2.0 > 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        E cond = Compare(c.op, {Binary(SQLNWTVEDivide, Col(0, 1), Int(2))}, {Real(c.value)});
        EXPECT_EQ(Sorted(Query(Project(false, {Col(0, 0)}, Filter(cond, N())), "i")),
                  Sorted(Sqlite(std::string("SELECT t_k FROM ttn00001000 WHERE ") + c.sql)));
    }
}

}  // namespace
