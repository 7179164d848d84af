// Builders for the join tests: two-sided conditions, a leaf that behaves as
// a fetch of one database (it reports itself combinable and takes joins
// into itself by standing under the very node it was offered), and the
// rows of a tree as a sorted multiset.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "../common/trace_capture.h"
#include "rs_fixture.h"
#include "sql/cond/sqlconnective.h"
#include "sql/exectree/sqldbinstance.h"
#include "sql/rowsource/sqlrsconstleftouterjoin.h"
#include "sql/rowsource/sqlrsjoin.h"

namespace rx {

// column a compOper column b
inline SQLSearchCondPtr ColCol(int a, int op, int b) {
    pSQLRSSCValueExprList* l = new pSQLRSSCValueExprList();
    pSQLRSSCValueExprList* r = new pSQLRSSCValueExprList();
    l->Append(Col(a));
    r->Append(Col(b));
    return SQLSearchCondPtr(new SQLRSSCComparison(l, r, op));
}

inline SQLSearchCondPtr And(SQLSearchCondPtr a, SQLSearchCondPtr b) {
    return SQLSearchCondPtr(new SQLRSSCAnd(b.release(), a.release()));
}

inline SQLSearchCondPtr Or(SQLSearchCondPtr a, SQLSearchCondPtr b) {
    return SQLSearchCondPtr(new SQLRSSCOr(a.release(), b.release()));
}

inline SQLSearchCondPtr IsNull(int c) { return SQLSearchCondPtr(new SQLRSSCIsNull(Col(c))); }

inline SQLRowSourcePtr Join(int type, SQLRowSource* l, SQLRowSource* r, SQLSearchCondPtr c) {
    return SQLRowSourcePtr(new SQLRSJoin(type, SQLRowSourcePtr(l), SQLRowSourcePtr(r), std::move(c)));
}

// Prepare, then every row, sorted: the answer as a multiset.
inline std::vector<std::string> SortedRows(SQLRowSource& rs) {
    Prepare(rs);
    std::vector<std::string> rows;
    rs.Exec();
    while (rs.Fetch()) rows.push_back(Row(rs));
    rs.Break();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// An instance with a fixed MAX_TABLES_JOINED.
class TestInstance : public SQLDatabaseInstance {
public:
    TestInstance(int32_t identity, int32_t maxTables) : SQLDatabaseInstance(identity), maxTables(maxTables) {}
    int32_t GetMaxTablesJoined() override { return maxTables; }
    SQLDatabaseInstance* Clone() override {
        TestInstance* c = new TestInstance(GetIdentity(), maxTables);
        c->SetCreatesJoins(CreatesJoins());
        c->SetAllowsComplexOuterJoinCond(AllowsComplexOuterJoinCond());
        c->SetSupportsFullJoin(SupportsFullJoin());
        return c;
    }
    int32_t maxTables;
};

// A leaf that stands for tables fetches of one database: CombineJoin
// reports it as combinable (once), with its table count; a join offered to
// it is built from the ordinary operators over it.
class FetchLeaf : public MemRowSource {
public:
    FetchLeaf(int columns, int32_t tables, int32_t maxTables, int createsJoins = 1)
        : MemRowSource(std::vector<int>(static_cast<size_t>(columns), ZSQL_INTEGER)), tables(tables),
          instance(1, maxTables) {
        instance.SetCreatesJoins(createsJoins);
        instance.SetAllowsComplexOuterJoinCond(1);
        instance.SetSupportsFullJoin(1);
    }
    SQLRowSourcePtr CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& out, int32_t& count,
                                pSQLRSSCSearchCondList*, int& combined) override {
        combined = offers > 0 ? 0 : 1;
        if (combined) {
            out = instance.Clone();
            count = tables;
        }
        return self;
    }
    SQLRowSourcePtr CreateJoin(SQLRowSourcePtr self, int type, SQLRowSource* other, SQLRSSCSearchCond* condition,
                               int& created) override {
        offers++;
        created = 1;
        return SQLRowSourcePtr(new SQLRSJoin(type, SQLRowSourcePtr(other), std::move(self), SQLSearchCondPtr(condition)));
    }
    SQLRowSourcePtr CreateConstLeftOuterJoin(SQLRowSourcePtr self, SQLRSSCSearchCond* condition) override {
        offers++;
        return SQLRowSourcePtr(new SQLRSConstLeftOuterJoin(std::move(self), SQLSearchCondPtr(condition)));
    }
    int32_t tables;
    int offers = 0;
    TestInstance instance;
};

inline FetchLeaf* Fetch(int columns, int32_t tables, int32_t maxTables, const std::vector<std::vector<MemCell>>& rows) {
    FetchLeaf* f = new FetchLeaf(columns, tables, maxTables);
    for (const auto& r : rows) f->AddRow(r);
    return f;
}

// Optimize a tree that stays a row source.
inline SQLRowSourcePtr Optimized(SQLRowSourcePtr tree) { return SQLOptimizeRowSource(std::move(tree)); }

inline bool HasLine(const std::string& text) {
    for (const std::string& l : trace_lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace rx
