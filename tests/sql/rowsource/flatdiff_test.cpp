// Filters and projections run their conditions and expressions through the
// flat per-row form; here random conditions and select lists over random
// rows with NULLs are checked against the trees' own Evaluate, row by row:
// the same rows, the same values, and the same error at the same row.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <string>

#include "../common/trace_capture.h"
#include "rs_fixture.h"
#include "sql/cond/sqlconnective.h"
#include "sql/expr/sqlarith.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsproject.h"

using namespace rx;

namespace {

const int kIntColumns = 3;  // c0..c2 integers, c3 text

// A generator that builds the same tree again from the same seed.
class Trees {
public:
    explicit Trees(uint32_t seed) : rng(seed) {}

    // An expression and whether its value is an integer (else a real).
    SQLRSSCValueExpr* Expr(int depth, bool& integer) {
        if (depth == 0 || Pick(3) == 0) {
            integer = true;
            if (Pick(3)) return Col(Pick(kIntColumns));
            return new SQLRSSCIntegerConst(Constant());
        }
        bool li, ri;
        SQLRSSCValueExpr* l = Expr(depth - 1, li);
        SQLRSSCValueExpr* r = Expr(depth - 1, ri);
        int op = Pick(5);
        if (op == 4 && !(li && ri)) op = Pick(3);  // a remainder of integers only
        integer = li && ri && op != 3;
        switch (op) {
        case 0: return new SQLRSSCAdd(l, r);
        case 1: return new SQLRSSCSubtract(l, r);
        case 2: return new SQLRSSCMultiply(l, r);
        case 3: return new SQLRSSCDivide(l, r);
        default: return new SQLRSSCModulo(l, r);
        }
    }

    SQLRSSCSearchCond* Cond(int depth) {
        int k = depth == 0 ? Pick(4) : Pick(8);
        bool integer;
        switch (k) {
        case 0:
        case 1: return Compare(Expr(Pick(2), integer), Expr(Pick(2), integer), Pick(6));
        case 2: return new SQLRSSCIsNull(Expr(Pick(2), integer));
        case 3: {
            pSQLRSSCValueExprList* l = new pSQLRSSCValueExprList();
            pSQLRSSCValueExprList* r = new pSQLRSSCValueExprList();
            if (withText && Pick(2)) {
                l->Append(new SQLRSSCColumnRef(TextColumn(), 3, 0));
                r->Append(new SQLRSSCStringConst(1, Pick(2) ? "b" : "a"));
            } else {  // two pairs: a row value
                l->Append(Col(Pick(kIntColumns)));
                l->Append(Col(Pick(kIntColumns)));
                r->Append(new SQLRSSCIntegerConst(Constant()));
                r->Append(Col(Pick(kIntColumns)));
            }
            return new SQLRSSCComparison(l, r, Pick(6));
        }
        case 4:
        case 5: {
            pSQLRSSCSearchCondList* list = new pSQLRSSCSearchCondList();
            for (int i = 0, n = 1 + Pick(3); i < n; i++) list->Append(Cond(depth - 1));
            if (k == 4) return new SQLRSSCAnd(list);
            return new SQLRSSCOr(list);
        }
        case 6: return new SQLRSSCNot(Cond(depth - 1));
        default: {
            pSQLRSSCValueExprList* set = new pSQLRSSCValueExprList();
            set->Append(new SQLRSSCIntegerConst(Constant()));
            set->Append(Col(Pick(kIntColumns)));
            return new SQLRSSCInSet(Col(Pick(kIntColumns)), set);
        }
        }
    }

    int Pick(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }
    bool withText = true;  // conditions may read the text column c3

    int32_t Constant() {
        static const int32_t edges[] = {0, 1, -1, 2, INT32_MAX, INT32_MIN};
        return Pick(3) ? Pick(21) - 10 : edges[Pick(6)];
    }

private:
    static ColumnDescriptor TextColumn() {
        ColumnDescriptor d;
        d.Init("s", ZSQL_STRING, 8, TV_TRUE | TV_FALSE);
        return d;
    }
    SQLRSSCSearchCond* Compare(SQLRSSCValueExpr* a, SQLRSSCValueExpr* b, int op) {
        pSQLRSSCValueExprList* l = new pSQLRSSCValueExprList();
        pSQLRSSCValueExprList* r = new pSQLRSSCValueExprList();
        l->Append(a);
        r->Append(b);
        return new SQLRSSCComparison(l, r, op);
    }

    std::mt19937 rng;
};

// Random rows: integers near zero, the edges now and then, NULLs in about
// one cell of five. Plain: the integer columns alone, without NULLs.
MemRowSource* RandomLeaf(uint32_t seed, int rows, bool plain = false) {
    Trees g(seed);
    MemRowSource* m = plain ? new MemRowSource({ZSQL_INTEGER, ZSQL_INTEGER, ZSQL_INTEGER})
                            : new MemRowSource({ZSQL_INTEGER, ZSQL_INTEGER, ZSQL_INTEGER, ZSQL_STRING});
    for (int i = 0; i < rows; i++) {
        std::vector<MemCell> row;
        for (int c = 0; c < kIntColumns; c++)
            row.push_back(!plain && g.Pick(5) == 0 ? MemCell::Null() : MemCell(g.Constant()));
        if (!plain) row.push_back(g.Pick(5) == 0 ? MemCell::Null() : MemCell(g.Pick(2) ? "a" : "b "));
        m->AddRow(row);
    }
    return m;
}

// The rows of rs until the end or an error: "r1 r2 ... [SQLSTATE]".
std::string Drain(const std::function<bool()>& next, const std::function<std::string()>& row) {
    std::string out;
    try {
        while (next()) out.append(row()).push_back(' ');
    } catch (const SQLException& e) {
        out.append("[").append(e.sqlstate).append("]");
    }
    return out;
}

// A row of stores: "v1,v2,..." with "-" for NULL.
std::string Values(const std::vector<SQLValueStore*>& stores) {
    std::string out;
    for (size_t i = 0; i < stores.size(); i++) {
        SQLValueStore* v = stores[i];
        if (i) out.push_back(',');
        if (v->IsNull()) out.push_back('-');
        else if (v->GetType() == ZSQL_REAL) out.append(std::to_string(v->GetReal()));
        else out.append(std::to_string(v->GetInteger()));
    }
    return out;
}

// One step of a run: skip rows (skip >= 0) or fetch one and read it;
// "s<skipped>", the row, "end", or "[SQLSTATE native code]".
std::string Step(SQLRowSource& rs, int skip, const std::function<std::string()>& row) {
    try {
        if (skip >= 0) return "s" + std::to_string(rs.SkipRows(skip));
        return rs.Fetch() ? row() : "end";
    } catch (const SQLException& e) {
        return std::string("[") + e.sqlstate + " " + std::to_string(e.GetNativeCode()) + "]";
    }
}

const int kRows = 60;
const int kTrees = 400;

}  // namespace

TEST(FlatEvaluation, FilterAnswersAsTheConditionsEvaluate) {
    for (uint32_t seed = 1; seed <= kTrees; seed++) {
        Trees a(seed), b(seed);
        // plain rows come from the leaf many at once; some fail in the middle
        const bool plain = seed % 2 == 0;
        const int64_t failAt = seed % 3 == 0 ? seed % kRows : -1;
        a.withText = b.withText = !plain;
        MemRowSource* fastLeaf = RandomLeaf(seed, kRows, plain);
        fastLeaf->failAt = failAt;
        SQLRSFilter filter(SQLRowSourcePtr(fastLeaf), SQLSearchCondPtr(a.Cond(3)));
        Prepare(filter);
        filter.Exec();
        std::string fast = Drain([&] { return filter.Fetch() != 0; }, [&] { return Row(filter); });

        std::unique_ptr<MemRowSource> leaf(RandomLeaf(seed, kRows, plain));
        leaf->failAt = failAt;
        std::unique_ptr<SQLRSSCSearchCond> cond(b.Cond(3));
        SQLPrepareContext ctx;
        SQLChildLevel level(ctx, leaf.get());
        cond->AttachContext(ctx);
        leaf->Exec();
        std::string general = Drain(
            [&] {
                while (leaf->Fetch())
                    if (cond->Evaluate() == TV_TRUE) return true;
                return false;
            },
            [&] { return Row(*leaf); });
        ASSERT_EQ(fast, general) << "seed " << seed;
    }
}

TEST(FlatEvaluation, ProjectionComputesAsTheExpressionsEvaluate) {
    for (uint32_t seed = 1; seed <= kTrees; seed++) {
        Trees a(seed), b(seed);
        bool integer;
        const int n = 1 + static_cast<int>(seed % 3);
        SQLRSSCValueExprRefPtrList* list = new SQLRSSCValueExprRefPtrList();
        for (int i = 0; i < n; i++) list->Append(RefPtr<SQLRSSCValueExpr>(a.Expr(3, integer)));
        const bool plain = seed % 2 == 0;  // every operand an integer: the steps in line
        SQLRSProject project(SQLRowSourcePtr(RandomLeaf(seed, kRows, plain)), list, 0);
        Prepare(project);
        project.Exec();
        std::string fast = Drain([&] { return project.Fetch() != 0; }, [&] { return Row(project); });

        std::unique_ptr<MemRowSource> leaf(RandomLeaf(seed, kRows, plain));
        std::vector<std::unique_ptr<SQLRSSCValueExpr>> exprs;
        std::vector<SQLValueStore*> stores;
        SQLPrepareContext ctx;
        SQLChildLevel level(ctx, leaf.get());
        for (int i = 0; i < n; i++) {
            exprs.emplace_back(b.Expr(3, integer));
            stores.push_back(exprs.back()->GetValueStore(ctx));
        }
        leaf->Exec();
        std::string general = Drain(
            [&] {
                if (!leaf->Fetch()) return false;
                for (auto& e : exprs) e->Evaluate();
                return true;
            },
            [&] { return Values(stores); });
        ASSERT_EQ(fast, general) << "seed " << seed;
    }
}

// A filter, a projection, or one over the other, built again from the same
// seed over the given leaf.
SQLRowSourcePtr Tree(uint32_t seed, MemRowSource* leaf) {
    Trees g(seed);
    g.withText = false;
    SQLRowSourcePtr rs(leaf);
    const int shape = static_cast<int>(seed % 4);  // 0 filter, 1 projection, 2 and 3 both ways
    for (int k = 0; k < (shape < 2 ? 1 : 2); k++) {
        if ((shape == 0 || shape == 2) == (k == 0)) {
            rs.reset(new SQLRSFilter(std::move(rs), SQLSearchCondPtr(g.Cond(2))));
        } else {
            bool integer;
            SQLRSSCValueExprRefPtrList* list = new SQLRSSCValueExprRefPtrList();
            for (int i = 0; i < kIntColumns; i++) {  // integer columns, as a filter above reads them
                SQLRSSCValueExpr* e = g.Expr(2, integer);
                if (!integer) delete e, e = Col(i);
                list->Append(RefPtr<SQLRSSCValueExpr>(e));
            }
            rs.reset(new SQLRSProject(std::move(rs), list, 0));
        }
    }
    return rs;
}

// Over plain integer rows filters and projections take their leaf's rows
// many at once. Random runs of fetches, skips and executions broken off,
// with a row limit, a failing row or a deadline passed midway, answer as the
// same trees over a leaf that hands out one row at a time.
TEST(FlatEvaluation, RowsTakenAtOnceAnswerAsRowByRow) {
    for (uint32_t seed = 1; seed <= kTrees / 2; seed++) {
        Trees ops(seed * 7919u);
        MemRowSource* fastLeaf = RandomLeaf(seed, kRows, true);
        MemRowSource* leaf = RandomLeaf(seed, kRows, true);
        leaf->blocks = false;
        fastLeaf->failAt = leaf->failAt = ops.Pick(3) ? -1 : ops.Pick(kRows);
        SQLRowSourcePtr fast = Tree(seed, fastLeaf), general = Tree(seed, leaf);
        const int32_t limit = ops.Pick(3) ? -1 : ops.Pick(kRows + 5);
        const int deadlineAt = ops.Pick(4) ? -1 : ops.Pick(kRows);  // the step before which it passes
        for (SQLRowSource* rs : {fast.get(), general.get()}) {
            Prepare(*rs);
            rs->SetMaxRows(limit);
            rs->Exec();
        }
        std::string last;
        for (int step = 0;; step++) {
            if (step == deadlineAt) fast->SetTimeOut(1), general->SetTimeOut(1);
            if (ops.Pick(16) == 0) {  // broken off and run again: from the first row
                for (SQLRowSource* rs : {fast.get(), general.get()}) rs->Break(), rs->Exec();
            }
            const int skip = ops.Pick(4) ? -1 : ops.Pick(6);
            std::string a = Step(*fast, skip, [&] { return Row(*fast); });
            std::string b = Step(*general, skip, [&] { return Row(*general); });
            ASSERT_EQ(a, b) << "seed " << seed << " step " << step;
            last = a;
            if (a == "end" || a[0] == '[') break;
        }
        // rows taken ahead stay within the leaf's limit (a projection's,
        // shape 1), and at the end of the rows the leaf has counted the rows
        // of this execution as row by row
        if (limit >= 0 && seed % 4 == 1) {
            EXPECT_LE(fastLeaf->RowsFetched(), limit) << "seed " << seed;
        }
        if (last == "end" && limit < 0) {
            EXPECT_EQ(fastLeaf->RowsFetched(), leaf->RowsFetched()) << "seed " << seed;
        }
    }
}

// A projection over rows taken at once computes a whole block in line only
// while every operand is an integer throughout it; a real or an integer
// constant beside the columns, an operator the layer computes, a division
// failing midway: over blocks of every size the rows, and the error, are
// the expressions' own.
TEST(FlatEvaluation, BlocksComputeAsTheExpressionsEvaluate) {
    using Make = std::function<SQLRSSCValueExpr*()>;
    const std::vector<std::pair<const char*, Make>> cases = {
        {"c0 + 1.5", [] { return new SQLRSSCAdd(Col(0), new SQLRSSCRealConst(1.5)); }},
        {"2.5 * c1 - c0", [] { return new SQLRSSCSubtract(new SQLRSSCMultiply(new SQLRSSCRealConst(2.5), Col(1)), Col(0)); }},
        {"c0 * (c1 - 7)", [] { return new SQLRSSCMultiply(Col(0), new SQLRSSCSubtract(Col(1), new SQLRSSCIntegerConst(7))); }},
        {"(3 - 2) * c2 + INT32_MAX",
         [] {
             return new SQLRSSCAdd(new SQLRSSCMultiply(new SQLRSSCSubtract(new SQLRSSCIntegerConst(3), new SQLRSSCIntegerConst(2)),
                                                       Col(2)),
                                   new SQLRSSCIntegerConst(INT32_MAX));
         }},
        {"c1 + c2 / c0", [] { return new SQLRSSCAdd(Col(1), new SQLRSSCDivide(Col(2), Col(0))); }},
        {"9", [] { return new SQLRSSCIntegerConst(9); }},
        // integers wrap: the edges of c2 with constants on either side and a column with itself
        {"7 - c2", [] { return new SQLRSSCSubtract(new SQLRSSCIntegerConst(7), Col(2)); }},
        {"c2 * c2 - c1", [] { return new SQLRSSCSubtract(new SQLRSSCMultiply(Col(2), Col(2)), Col(1)); }},
        {"c2 * -3 + INT32_MIN", [] { return new SQLRSSCAdd(new SQLRSSCMultiply(Col(2), new SQLRSSCIntegerConst(-3)), new SQLRSSCIntegerConst(INT32_MIN)); }},
        {"c1 - c2", [] { return new SQLRSSCSubtract(Col(1), Col(2)); }},
    };
    // 300 rows come in blocks of 1, 2, 4 ... 128 rows and one of 45; c0 is 0
    // at row 280; c2 is an edge of the integers every seventh row
    auto leaf = [] {
        MemRowSource* m = new MemRowSource({ZSQL_INTEGER, ZSQL_INTEGER, ZSQL_INTEGER});
        m->AddIntRows(300, [](int64_t r, int32_t c) {
            static const int32_t edges[] = {INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1, 65536};
            if (c == 2 && r % 7 == 3) return edges[(r / 7) % 5];
            return static_cast<int32_t>(c ? (r * 37 + c * 11) % 1001 - 500 : r - 280);
        });
        return m;
    };
    // The list as the projection computes it; the same column or constant
    // more than once, beside the expression.
    using List = std::function<std::vector<SQLRSSCValueExpr*>(const Make&)>;
    const List lists[] = {
        [](const Make& make) { return std::vector<SQLRSSCValueExpr*>{make(), Col(1), make()}; },
        [](const Make& make) {
            return std::vector<SQLRSSCValueExpr*>{Col(2), make(), new SQLRSSCIntegerConst(4), Col(2), Col(0)};
        },
    };
    for (const auto& [name, make] : cases) {
        for (int shape = 0; shape < 2; shape++) {
            std::vector<SQLRSSCValueExpr*> items = lists[shape](make);
            SQLRSSCValueExprRefPtrList* list = new SQLRSSCValueExprRefPtrList();
            for (SQLRSSCValueExpr* x : items) list->Append(RefPtr<SQLRSSCValueExpr>(x));
            SQLRSProject project(SQLRowSourcePtr(leaf()), list, 0);
            Prepare(project);
            project.Exec();
            std::string fast = Drain([&] { return project.Fetch() != 0; }, [&] { return Row(project); });

            std::unique_ptr<MemRowSource> general(leaf());
            general->blocks = false;
            std::vector<std::unique_ptr<SQLRSSCValueExpr>> exprs;
            for (SQLRSSCValueExpr* x : lists[shape](make)) exprs.emplace_back(x);
            SQLPrepareContext ctx;
            SQLChildLevel level(ctx, general.get());
            std::vector<SQLValueStore*> stores;
            for (auto& x : exprs) stores.push_back(x->GetValueStore(ctx));
            general->Exec();
            std::string expected = Drain(
                [&] {
                    if (!general->Fetch()) return false;
                    for (auto& x : exprs) x->Evaluate();
                    return true;
                },
                [&] { return Values(stores); });
            EXPECT_EQ(fast, expected) << name << " list " << shape;
        }
    }
}

// A filter whose condition is one comparison of integers reads a block's
// rows where they lie and loads only the rows that pass. Every operator,
// a column against a constant either way round, two columns, one column
// against itself, a constant against a constant, and a real beside a
// column (the rows one by one): over blocks of every size, with a row
// limit, skips, a failing row and a break midway, the rows and the
// leaf's stores after each row are those of the same filter over rows
// fetched one at a time.
TEST(FlatEvaluation, ComparisonsReadInPlaceAnswerAsRowByRow) {
    using Side = std::function<SQLRSSCValueExpr*()>;
    const std::vector<std::pair<const char*, std::pair<Side, Side>>> shapes = {
        {"c0 op 3", {[] { return Col(0); }, [] { return new SQLRSSCIntegerConst(3); }}},
        {"-2 op c1", {[] { return new SQLRSSCIntegerConst(-2); }, [] { return Col(1); }}},
        {"c1 op c2", {[] { return Col(1); }, [] { return Col(2); }}},
        {"c2 op c2", {[] { return Col(2); }, [] { return Col(2); }}},
        {"1 op 1", {[] { return new SQLRSSCIntegerConst(1); }, [] { return new SQLRSSCIntegerConst(1); }}},
        {"c0 op 0.5", {[] { return Col(0); }, [] { return new SQLRSSCRealConst(0.5); }}},
        {"c2 op INT32_MAX", {[] { return Col(2); }, [] { return new SQLRSSCIntegerConst(INT32_MAX); }}},
        {"INT32_MIN op c0", {[] { return new SQLRSSCIntegerConst(INT32_MIN); }, [] { return Col(0); }}},
        {"c0 op c2", {[] { return Col(0); }, [] { return Col(2); }}},
    };
    // the edges of the integers now and then, compared signed
    auto leaf = [](bool blocks) {
        MemRowSource* m = new MemRowSource({ZSQL_INTEGER, ZSQL_INTEGER, ZSQL_INTEGER});
        m->AddIntRows(300, [](int64_t r, int32_t c) {
            static const int32_t edges[] = {INT32_MAX, INT32_MIN, INT32_MIN + 1, INT32_MAX - 1, -1};
            if (r % (5 + c) == 2) return edges[(r + c) % 5];
            return static_cast<int32_t>((r * (7 + c) + c * 5) % 11 - 5);
        });
        m->blocks = blocks;
        return m;
    };
    for (const auto& shape : shapes) {
        const char* name = shape.first;
        const std::pair<Side, Side>& sides = shape.second;  // a lambda captures it
        for (int op = EQUAL; op <= GREATER_THAN_OR_EQUAL; op++) {
            for (uint32_t run = 0; run < 4; run++) {
                Trees ops(run * 31u + static_cast<uint32_t>(op));
                MemRowSource* fastLeaf = leaf(true);
                MemRowSource* slowLeaf = leaf(false);
                fastLeaf->failAt = slowLeaf->failAt = run == 1 ? 150 : -1;
                auto make = [&](MemRowSource* m) {
                    pSQLRSSCValueExprList* l = new pSQLRSSCValueExprList();
                    pSQLRSSCValueExprList* r = new pSQLRSSCValueExprList();
                    l->Append(sides.first());
                    r->Append(sides.second());
                    return std::make_unique<SQLRSFilter>(SQLRowSourcePtr(m),
                                                         SQLSearchCondPtr(new SQLRSSCComparison(l, r, op)));
                };
                auto fast = make(fastLeaf), slow = make(slowLeaf);
                const int32_t limit = run == 2 ? 40 : -1;
                for (SQLRowSource* rs : {static_cast<SQLRowSource*>(fast.get()), static_cast<SQLRowSource*>(slow.get())}) {
                    Prepare(*rs);
                    rs->SetMaxRows(limit);
                    rs->Exec();
                }
                for (int step = 0;; step++) {
                    if (run == 3 && step == 20) fast->Break(), fast->Exec(), slow->Break(), slow->Exec();
                    const int skip = ops.Pick(5) ? -1 : ops.Pick(4);
                    std::string a = Step(*fast, skip, [&] { return Row(*fast) + "/" + Row(*fastLeaf); });
                    std::string b = Step(*slow, skip, [&] { return Row(*slow) + "/" + Row(*slowLeaf); });
                    ASSERT_EQ(a, b) << name << " op " << op << " run " << run << " step " << step;
                    if (a == "end" || a[0] == '[') break;
                }
            }
        }
    }
}

// A comparison with a column of the enclosing row reads the block in place
// too. When that row moves on in the middle of a block (an integer, NULL,
// another integer), the rows not yet handed out pass by the new value, as
// over rows fetched one at a time.
TEST(FlatEvaluation, AnOuterValueThatChangesMidBlockDecidesTheRowsAfterIt) {
    auto leaf = [](bool blocks) {
        MemRowSource* m = new MemRowSource({ZSQL_INTEGER, ZSQL_INTEGER});
        m->AddIntRows(300, [](int64_t r, int32_t c) { return static_cast<int32_t>((r * (5 + c)) % 9 - 4); });
        m->blocks = blocks;
        return m;
    };
    for (int op = EQUAL; op <= GREATER_THAN_OR_EQUAL; op++) {
        MemRowSource outer({ZSQL_INTEGER});
        for (MemCell c : {MemCell(1), MemCell::Null(), MemCell(-2), MemCell(3), MemCell(INT32_MIN), MemCell(0)})
            outer.AddRow({c});
        MemRowSource* fastLeaf = leaf(true);
        MemRowSource* slowLeaf = leaf(false);
        auto make = [&](MemRowSource* m) {
            pSQLRSSCValueExprList* l = new pSQLRSSCValueExprList();
            pSQLRSSCValueExprList* r = new pSQLRSSCValueExprList();
            l->Append(Col(1));
            r->Append(new SQLRSSCColumnRef(IntColumn(), 0, -1));  // the enclosing row's column 0
            return std::make_unique<SQLRSFilter>(SQLRowSourcePtr(m), SQLSearchCondPtr(new SQLRSSCComparison(l, r, op)));
        };
        auto fast = make(fastLeaf), slow = make(slowLeaf);
        SQLPrepareContext ctx;
        SQLChildLevel level(ctx, &outer);
        fast->Prepare(ctx);
        slow->Prepare(ctx);
        outer.Exec();
        ASSERT_EQ(outer.Fetch(), 1);
        fast->Exec(), slow->Exec();
        Trees ops(static_cast<uint32_t>(op) + 5u);
        for (int step = 0;; step++) {
            if (ops.Pick(9) == 0 && !outer.Fetch()) outer.Exec(), outer.Fetch();
            std::string a = Step(*fast, -1, [&] { return Row(*fast); });
            std::string b = Step(*slow, -1, [&] { return Row(*slow); });
            ASSERT_EQ(a, b) << "op " << op << " step " << step;
            if (a == "end") break;
        }
    }
}

// The execution trace turned on and off between fetches in the middle of a
// block: while it is on every rejected row is traced, and each row passes
// once, as over rows fetched one at a time.
TEST(FlatEvaluation, TracesTurnedOnMidBlockSeeEachRowOnce) {
    auto leaf = [](bool blocks) {  // c1 tells the rows apart
        MemRowSource* m = new MemRowSource({ZSQL_INTEGER, ZSQL_INTEGER});
        m->AddIntRows(300, [](int64_t r, int32_t c) { return static_cast<int32_t>(c ? r : (r * 7) % 10); });
        m->blocks = blocks;
        return m;
    };
    SQLRSFilter fast(SQLRowSourcePtr(leaf(true)), ColCmp(0, LESS_THAN, new SQLRSSCIntegerConst(4)));
    SQLRSFilter slow(SQLRowSourcePtr(leaf(false)), ColCmp(0, LESS_THAN, new SQLRSSCIntegerConst(4)));
    Prepare(fast), Prepare(slow);
    fast.Exec(), slow.Exec();
    auto rejected = [] {
        int n = 0;
        for (const std::string& l : trace_lines) n += l == "Row rejected";
        trace_lines.clear();
        return n;
    };
    for (int step = 0;; step++) {
        // now and then, rows taken at once before and after (a traced fetch
        // at a block's end would read the rest one by one)
        const bool traced = step % 10 == 7;
        set_trace_flags(traced ? SQL_TRACE_EXEC : 0);
        trace_lines.clear();
        std::string a = Step(fast, -1, [&] { return Row(fast); });
        const int fastRejected = rejected();
        std::string b = Step(slow, -1, [&] { return Row(slow); });
        const int slowRejected = rejected();
        set_trace_flags(0);
        ASSERT_EQ(a, b) << "step " << step;
        if (traced) {
            ASSERT_EQ(fastRejected, slowRejected) << "step " << step;
        }
        if (a == "end") break;
    }
}
