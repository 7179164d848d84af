// The operand-type checks of the tree validation and the column-descriptor
// lookup.
#include "sqlnet/sqltreecheck.h"

#include <algorithm>

#include "sql/common/sqlexception.h"
#include "sql/exectree/sqlrowsource.h"
#include "sql/expr/sqlarith.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/rowsource/sqlrscloner.h"
#include "sql/rowsource/sqlrsgroup.h"
#include "sql/rowsource/sqlrsjoin.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/rowsource/sqlrsunion.h"
#include "sql/value/sqlvaluecheck.h"
#include "sqlnet/sqlnwtokentype.h"

namespace {

// The static shape of an operand: its value type, or ZSQL_ARRAY with the
// element type for more than one element.
struct Shape {
    // For an array this is ZSQL_ARRAY and hides the element type, so a test against a scalar type
    // fails for arrays without a separate check.
    int type;
    int elementType;
    int32_t depth;
};

// The descriptor must already be resolved, which the bottom-up walk sees to, and e must not be
// null. A depth of 4 over ZSQL_INTEGER gives {ZSQL_ARRAY, ZSQL_INTEGER, 4}; a depth of 1 or less
// counts as a scalar, with elementType repeating type.
Shape ShapeOf(SQLRSSCValueExpr* e) {
    ColumnDescriptor d;
    e->GetColumnDescriptor(d);
    if (d.depth > 1) return {ZSQL_ARRAY, d.type, d.depth};
    return {d.type, d.type, 1};
}

[[noreturn]] void Invalid(const char* what) {
    throw SQLExInvalidExecTree(String("Invalid execution tree: ") + String(what));
}

// Operands whose types the operation does not take: a statement that SQL
// itself refuses (syntax rule or access rule violation), not a broken tree.
[[noreturn]] void Mismatch(const char* what) {
    throw SQLException("42000", 0, String("Data type mismatch: ") + String(what));
}

// Two arrays compare only at equal depth and with comparable elements; an array never compares
// with a scalar. Thus depth 3 against depth 3 goes on to the element types, while 3 against 4
// fails at once.
bool Comparable(SQLRSSCValueExpr* a, SQLRSSCValueExpr* b) {
    Shape x = ShapeOf(a), y = ShapeOf(b);
    if (x.type == ZSQL_ARRAY || y.type == ZSQL_ARRAY)
        return x.type == y.type && x.depth == y.depth && SQLValueCanCompare(x.elementType, y.elementType);
    return SQLValueCanCompare(x.type, y.type);
}

bool IsText(int type) { return type == ZSQL_STRING || type == ZSQL_ML_STRING; }

// An absent optional operand arrives as null and passes, so SUBSTR without a length needs no
// special case. The test is a plain function pointer, so only lambdas without captures can be
// given.
void RequireType(SQLRSSCValueExpr* e, bool (*fits)(int), const char* what) {
    if (e && !fits(ShapeOf(e).type)) Mismatch(what);
}

// Operands are read by position, so whoever fills the record must keep the order that each case
// expects. Returning normally means that the types fit; a misfit leaves by exception.
void CheckNode(const SQLTreeCheck& c) {
    Array<SQLRSSCValueExpr*> const& op = c.operands;
    // Yields null past the end. RequireType accepts that, but Comparable and ShapeOf dereference
    // their argument, so the cases using them need their operands present.
    auto at = [&](int32_t i) { return i < op.Count() ? *op.At(i) : nullptr; };
    switch (c.token) {
    case SQLNWTSCEquals: case SQLNWTSCNotEquals: case SQLNWTSCLessThan: case SQLNWTSCLessThanOrEquals:
    case SQLNWTSCGreaterThan: case SQLNWTSCGreaterThanOrEquals:
        // The whole left row comes first, then the whole right row. With rowLength 2, operand 0 is
        // checked against 2 and operand 1 against 3.
        for (int32_t i = 0; i < c.rowLength; i++)
            if (!Comparable(at(i), at(c.rowLength + i))) Mismatch("comparison of types that do not compare");
        break;
    case SQLNWTSCBetween:
        // Three rows stand one after another: the tested values, then the two bounds. With
        // rowLength 2, operand 0 is checked against 2 and 4, operand 1 against 3 and 5.
        for (int32_t i = 0; i < c.rowLength; i++)
            if (!Comparable(at(i), at(c.rowLength + i)) || !Comparable(at(i), at(2 * c.rowLength + i)))
                Mismatch("BETWEEN of types that do not compare");
        break;
    case SQLNWTSCInSet:
        for (int32_t i = 1; i < op.Count(); i++)
            if (!Comparable(at(0), at(i))) Mismatch("IN of types that do not compare");
        break;
    case SQLNWTSCInSubquery: {
        // The width is checked first because the next step reads column 0. Only that column is
        // compared with the operand.
        if (c.subquery->GetNumCols() < 1) Invalid("IN over a subquery without columns");
        ColumnDescriptor* d = c.subquery->GetColumnDescriptor(0);
        Shape x = ShapeOf(at(0));
        int y = d->depth > 1 ? ZSQL_ARRAY : d->type;
        // Arrays are refused on either side, even when both are arrays, unlike in Comparable,
        // which accepts arrays of matching depth.
        if (x.type == ZSQL_ARRAY || y == ZSQL_ARRAY || !SQLValueCanCompare(x.type, y))
            Mismatch("IN of types that do not compare");
        break;
    }
    case SQLNWTVESimpleCase:
        for (int32_t i = 1; i < op.Count(); i++)
            if (!Comparable(at(0), at(i))) Mismatch("CASE of types that do not compare");
        break;
    case SQLNWTVEAdd: case SQLNWTVESubtract: case SQLNWTVEMultiply: case SQLNWTVEDivide: case SQLNWTVEModulo: {
        // Indexed by the token's distance from SQLNWTVEAdd, so the five arithmetic tokens must
        // stay consecutive and in the order of these characters: a token two past SQLNWTVEAdd
        // selects '*'.
        static const char ops[] = {'+', '-', '*', '/', '%'};
        Shape l = ShapeOf(at(0)), r = ShapeOf(at(1));
        // Arrays are ruled out before the lookup, so the arithmetic table is asked about scalar
        // types only; its result 0 means that the operation has no result type for the pair.
        if (l.type == ZSQL_ARRAY || r.type == ZSQL_ARRAY ||
            SQLArithResultType(ops[c.token - SQLNWTVEAdd], l.type, r.type) == 0)
            Mismatch("arithmetic on types outside its table");
        break;
    }
    case SQLNWTVEConcatenate: {
        int l = ShapeOf(at(0)).type, r = ShapeOf(at(1)).type;
        // Stricter than IsText: a ZSQL_ML_STRING operand is refused, and so is a text paired with
        // a raw value.
        if (!((l == ZSQL_STRING && r == ZSQL_STRING) || (l == ZSQL_RAW && r == ZSQL_RAW)))
            Mismatch("concatenation of other than two texts or two raw values");
        break;
    }
    case SQLNWTVESubstr:
        RequireType(at(0), [](int t) { return IsText(t) || t == ZSQL_RAW; }, "SUBSTR of no text");
        RequireType(at(1), [](int t) { return t == ZSQL_INTEGER; }, "SUBSTR start is no integer");
        RequireType(at(2), [](int t) { return t == ZSQL_INTEGER; }, "SUBSTR length is no integer");
        break;
    case SQLNWTVETrim:
        RequireType(at(0), IsText, "TRIM character is no text");
        RequireType(at(1), IsText, "TRIM of no text");
        break;
    case SQLNWTVEIndexing:
        RequireType(at(0), [](int t) { return t == ZSQL_ARRAY; }, "indexing of no array");
        RequireType(at(1), [](int t) { return t == ZSQL_INTEGER; }, "array index is no integer");
        break;
    case SQLNWTVEReinterpretCast:
        RequireType(at(0), [](int t) { return t == ZSQL_INTEGER || t == ZSQL_REAL; },
                    "reinterpretation of no number");
        break;
    case SQLNWTVEMLOneLang: case SQLNWTVEMLLangOf: case SQLNWTVEMLCheckInLang: {
        Shape s = ShapeOf(at(0));
        // Testing the element type lets arrays of text through as well as single texts; for a
        // scalar, elementType equals type.
        if (!IsText(s.elementType)) Mismatch("multi-language function of no text");
        break;
    }
    // A recorded token without a case of its own passes unchecked.
    default: break;
    }
}

uint32_t HashOffset(const int64_t& key) { return SQLCrc32(&key, sizeof key); }
int EqualOffset(const int64_t& a, const int64_t& b) { return a == b; }

}  // namespace

SQLTreeChecks::SQLTreeChecks() : records(1000, HashOffset, EqualOffset) {}

// The first call fixes the anchor, and it must not change afterwards, or keys already stored would
// no longer match. Subtracting as integers avoids pointer arithmetic across unrelated objects, and
// a node below the anchor gets a negative key: with the anchor at 0x1000, a node at 0x1040 gives
// 64 and one at 0xFC0 gives -64.
int64_t SQLTreeChecks::Key(const void* node) {
    const char* at = static_cast<const char*>(node);
    if (!anchor) anchor = at;
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(at) - reinterpret_cast<uintptr_t>(anchor));
}

SQLTreeChecks::~SQLTreeChecks() = default;

// The caller fills in the operands through the returned reference. It stays valid while more nodes
// are added, because growing the vector moves only the owning pointers, not the records; the table
// holds plain pointers to the same records.
SQLTreeCheck& SQLTreeChecks::Add(const void* node, int token) {
    owned.emplace_back(new SQLTreeCheck());
    SQLTreeCheck* c = owned.back().get();
    c->token = token;
    records.Insert(Key(node), c);
    return *c;
}

void SQLTreeChecks::Check(const void* node) {
    SQLTreeCheck** c;
    try {
        // A node that was not recorded shows up as an exception from the lookup. CheckNode runs
        // outside the try block, so what it throws reaches the caller.
        c = records.Find(Key(node));
    } catch (const HashExNotExists&) {
        return;
    }
    CheckNode(**c);
}

namespace {

// The lookup's view of the stack: the same entries, with the two children
// of a join whose condition is being walked standing as the join.
class StackView : public SQLVisitor {};

// The column references of a condition, also those of its subqueries.
class ConditionRefs : public SQLVisitor {
public:
    explicit ConditionRefs(std::vector<SQLRSSCColumnRef*>& refs) : refs(refs) {}
    void Visit(SQLRSSCColumnRef* ref) override { refs.push_back(ref); }

private:
    std::vector<SQLRSSCColumnRef*>& refs;
};

}  // namespace

// Rebuilds the stack as this reference sees it and resolves the reference against that. From the
// bottom up, [A, Left, Right] becomes [A, J] for a reference in J's own condition, while [A, Left,
// X] becomes [A, X] for one inside J's right child.
void SQLRSLookupColDescsVisitor::Visit(SQLRSSCColumnRef* ref) {
    // only a reference of a join's own condition sees the join: one of a
    // condition inside its right child (a constant left outer join's) has
    // the same two entries on top of the stack, but reads its own row
    std::vector<SQLRSJoin*> joins;
    // Several joins can match, since the collected references include those of subqueries: a
    // reference in the condition of a join inside another join's condition belongs to both, and
    // each pair of children is folded into its own join.
    for (const OpenJoin& j : openJoins)
        if (std::find(j.refs.begin(), j.refs.end(), ref) != j.refs.end()) joins.push_back(j.join);
    std::vector<SQLRowSource*> bottomUp;
    bool moved = false;
    // Entry 0 is the top of the stack, so counting down visits the bottom first, the order in
    // which the entries are pushed again below.
    for (int32_t i = StackCount() - 1; i >= 0; i--) {
        SQLRowSource* e = StackEntry(i);
        // The left child of a join whose right child is being walked is no
        // level of the right child's references: the join prepares its
        // children over the same levels, so such a reference reads what
        // stands below the join.
        bool sibling = false;
        for (const OpenJoin& j : openJoins)
            if (j.rightWalked && e == j.join->Left() && std::find(joins.begin(), joins.end(), j.join) == joins.end())
                sibling = true;
        if (sibling) {
            moved = true;
            continue;
        }
        bottomUp.push_back(e);
        size_t n = bottomUp.size();
        // Folding takes place as soon as both children are the last two entries, so entries above
        // them come down by one level and the level numbers of references count the join once.
        for (SQLRSJoin* j : joins)
            if (n >= 2 && bottomUp[n - 2] == j->Left() && bottomUp[n - 1] == j->Right()) {
                bottomUp.pop_back();
                bottomUp.back() = j;
                moved = true;
                break;
            }
    }
    // With nothing skipped or folded, the visitor's own stack already has the right levels and no
    // copy is needed.
    if (!moved) {
        ref->RefreshDescriptor(*this);
        return;
    }
    StackView view;
    for (SQLRowSource* e : bottomUp) view.Push(e);
    ref->RefreshDescriptor(view);
}

// Has to run when the walk enters a row source, before its children: the right child's references
// depend on rightWalked, and the condition's references must be collected before they are visited.
void SQLRSLookupColDescsVisitor::VisitRowSource(SQLRowSource* rs) {
    for (OpenJoin& j : openJoins)
        if (rs == j.join->Right()) j.rightWalked = true;
    if (rs->GetKind() != SQL_RS_JOIN) return;
    auto* join = static_cast<SQLRSJoin*>(rs);
    openJoins.push_back(OpenJoin{join, {}, false});
    if (join->Condition()) {
        // A separate visitor gathers the references, so openJoins does not change during that walk
        // and the reference to the last entry's vector stays valid.
        ConditionRefs collect(openJoins.back().refs);
        join->Condition()->Accept(collect);
    }
}

// Leaving a join closes it. Joins nest, so the one being left is the last entry; without the
// removal, later references would still be matched against its children.
void SQLRSLookupColDescsVisitor::Visit(SQLRSJoin* join) {
    if (!openJoins.empty() && openJoins.back().join == join) openJoins.pop_back();
}

void SQLRSLookupColDescsVisitor::Visit(SQLRSProject* project) {
    if (!checks) return;
    SQLRSSCValueExprRefPtrList& list = project->Expressions();
    for (int more = list.First(); more; more = list.Next()) {
        ColumnDescriptor d;
        // The type here is the element type for an array, so an array column passes when its
        // elements have a listed type.
        list.Current()->Get()->GetColumnDescriptor(d);
        switch (d.type) {
        case ZSQL_INTEGER: case ZSQL_REAL: case ZSQL_DATE: case ZSQL_TIMESTAMP: case ZSQL_INTERVAL_DAYS:
        case ZSQL_INTERVAL_SECONDS: case ZSQL_STRING: case ZSQL_ML_STRING: case ZSQL_RAW: case ZSQL_BLOB: break;
        default: Invalid("a column of no value type");
        }
    }
}

// Runs with or without checks, because references inside the template need their descriptors too.
// The Pop balances the template's walk, keeping the stack levels right for what follows.
void SQLRSLookupColDescsVisitor::Visit(SQLRSCloner* cloner) {
    cloner->Template()->Accept(*this);
    Pop();
}

void SQLRSLookupColDescsVisitor::Visit(SQLRSGroup* group) {
    if (!checks) return;
    SQLRowSource* child = group->Child();
    SQLGroupColumns& columns = *group->GroupColumns();
    for (int more = columns.First(); more; more = columns.Next())
        if (columns.Current()->language >= 0 &&
            child->GetColumnDescriptor(columns.Current()->columnId)->type != ZSQL_ML_STRING)
            Invalid("a language key over no multi-language column");
    SQLGroupSpecList& specs = *group->Specifications();
    for (int more = specs.First(); more; more = specs.Next()) {
        const SQLRSGroupSpec& s = *specs.Current();
        if (s.kind != SQL_GROUP_SET_FUNCTION) continue;
        Shape a = ShapeOf(s.argument.Get());
        switch (s.setFunction) {
        case SQL_SET_MIN: case SQL_SET_MAX:
            // Comparing the type with itself asks whether it has an order at all.
            if (a.type == ZSQL_ARRAY || !SQLValueCanCompare(a.type, a.type)) Mismatch("MIN or MAX of no ordered type");
            break;
        case SQL_SET_SUM: case SQL_SET_AVG:
            // A sum needs '+' defined for the type with itself. AVG also demands an integer or
            // real, so another type that can be added to itself may be summed but not averaged.
            if (a.type == ZSQL_ARRAY || SQLArithResultType('+', a.type, a.type) == 0 ||
                (s.setFunction == SQL_SET_AVG && a.type != ZSQL_INTEGER && a.type != ZSQL_REAL))
                Mismatch("SUM or AVG of no number");
            break;
        default: break;
        }
    }
}

void SQLRSLookupColDescsVisitor::Visit(SQLRSUnion* u) {
    if (!checks) return;
    int32_t n = u->Left()->GetNumCols();
    // Equal widths must be established first, because the loop indexes both children by the left
    // one's count.
    if (u->Right()->GetNumCols() != n) Invalid("union children of different widths");
    for (int32_t i = 0; i < n; i++) {
        const ColumnDescriptor& l = *u->Left()->GetColumnDescriptor(i);
        const ColumnDescriptor& r = *u->Right()->GetColumnDescriptor(i);
        // The OR makes the pair test independent of side: integer with real and real with integer
        // give the same value.
        bool converts = l.type == r.type || (l.type | r.type) == (ZSQL_INTEGER | ZSQL_REAL) ||
                        (l.type | r.type) == (ZSQL_STRING | ZSQL_ML_STRING);
        // Only array against scalar is refused. Arrays of different depths, such as 3 and 5, pass
        // here, though Comparable would reject them.
        if (!converts || (l.depth > 1) != (r.depth > 1)) Mismatch("union columns of types that do not convert");
    }
}
