// The tree reader: search conditions and value expressions. Each builder
// reads its operands into owners, constructs its node, hands the operands
// over, and records the node with its operands for the type checks.
#include <cstring>

#include "sql/cond/sqlconnective.h"
#include "sql/cond/sqllike.h"
#include "sql/cond/sqlpredicate.h"
#include "sql/cond/sqlsubquerypred.h"
#include "sql/expr/sqlarith.h"
#include "sql/expr/sqlcase.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlfunction.h"
#include "sql/expr/sqlstringops.h"
#include "sqlnet/sqlcreatepending.h"
#include "sqlnet/sqlcreaterstree.h"
#include "sqlnet/sqlnetagentstatement.h"
#include "sqlnet/sqlnetprotocol.h"
#include "sqlnet/sqlnwtokentype.h"
#include "sqlnet/sqltokenstring.h"
#include "sqlnet/sqltreecheck.h"

namespace {

// Raises SQLExInvalidExecTree and does not return, so a reader can test a value in an if and go on
// without an else.
[[noreturn]] void Invalid(const char* what) {
    throw SQLExInvalidExecTree(String("Invalid execution tree: ") + String(what));
}

// Appends the list's elements to the record's operands.
void RecordList(SQLTreeCheck& c, pSQLRSSCValueExprList* list) {
    // First and Next give 0 when there is no further element, so an empty list adds nothing. Only
    // the pointers are copied; the elements go on belonging to the node that took the list.
    for (int more = list->First(); more; more = list->Next()) c.operands.Append(*list->Current());
}

// Owns an expression list until it is handed over.
struct ListOwner {
    // Takes charge of a list just read, so that an exception in a later read or in the node's
    // constructor frees it.
    explicit ListOwner(pSQLRSSCValueExprList* l) : list(l) {}
    // After release() the pointer is null and nothing is freed here; otherwise the list goes
    // through DeleteExprList, as in ReadExprList's own failure path.
    ~ListOwner() {
        if (list) DeleteExprList(list);
    }
    // Hands the list out and forgets it. Call it only once the node that keeps the list has been
    // constructed, else a throwing constructor would leave the list without an owner.
    pSQLRSSCValueExprList* release() {
        pSQLRSSCValueExprList* l = list;
        list = nullptr;
        return l;
    }
    pSQLRSSCValueExprList* list;
};

// Owns WHEN clauses until they are handed over.
struct ClauseOwner {
    ClauseOwner() : clauses(new List<WhenClause*>()) {}
    // Deleting the List does not delete the clauses its pointers name, so they are deleted one by
    // one first.
    ~ClauseOwner() {
        if (!clauses) return;
        for (int more = clauses->First(); more; more = clauses->Next()) delete *clauses->Current();
        delete clauses;
    }
    // A clause of a WHEN value or condition and its result, taking both.
    template <class W>
    void Add(std::unique_ptr<W> when, SQLValueExprPtr then) {
        // The clause is built from plain pointers while when and then still own their objects. If
        // the allocation throws, both are freed by their owners; they let go only after the clause
        // exists.
        WhenClause* c = new WhenClause(when.get(), then.get());
        when.release();
        then.release();
        Add(c);
    }
    // Takes the clause in every case: if Append throws, the clause is deleted here, so a caller
    // must not free it again.
    void Add(WhenClause* c) {
        try {
            clauses->Append(c);
        } catch (...) {
            delete c;
            throw;
        }
    }
    // Gives up the list together with its clauses; the destructor then finds null and returns at
    // once. The case nodes take both in one go.
    List<WhenClause*>* release() {
        List<WhenClause*>* c = clauses;
        clauses = nullptr;
        return c;
    }
    List<WhenClause*>* clauses;
};

// Builds a two-operand node of class T. The operands stay owned by l and r until the constructor
// has succeeded, and are released only then, so they are freed exactly once on either path.
template <class T>
SQLValueExprPtr Binary(SQLValueExprPtr l, SQLValueExprPtr r) {
    SQLValueExprPtr node(new T(l.get(), r.get()));
    l.release();
    r.release();
    return node;
}

}  // namespace

// --- search conditions ----------------------------------------------------------------

SQLSearchCondPtr SQLCreateRSTree::ReadSearchCond() {
    // Conditions, expressions and row sources nest in one another and share this one depth
    // counter, so the recursion stays bounded however a request mixes them.
    Depth guard(*this);
    int token = request.ReadToken();
    switch (token) {
    // A null token stands for an absent condition, as a join may have. Callers that need one go
    // through ReadRequiredCond, which refuses the null.
    case SQLNWTNull: return nullptr;
    case SQLNWTSCAnd:
    case SQLNWTSCOr: return ReadConnective(token);
    case SQLNWTSCNot: return ReadNot();
    case SQLNWTSCEquals: case SQLNWTSCNotEquals: case SQLNWTSCLessThan: case SQLNWTSCLessThanOrEquals:
    case SQLNWTSCGreaterThan: case SQLNWTSCGreaterThanOrEquals: return ReadComparison(token);
    case SQLNWTSCBetween: return ReadBetween();
    case SQLNWTSCInSet: return ReadInSet();
    case SQLNWTSCLikeRegexp:
    case SQLNWTSCLikeAnsi: return ReadLike(token);
    case SQLNWTSCInSubquery: return ReadInSubquery();
    case SQLNWTSCExists: return ReadExists();
    case SQLNWTSCIsNull: return ReadIsNull();
    // UnknownToken throws, which is why no return follows the switch.
    default: UnknownToken(token);
    }
}

// Reads a count and then that many conditions into one flat node, so an AND of three terms is one
// SQLRSSCAnd with three entries, not two nested ones. A count of 1 is accepted, 0 is not.
SQLSearchCondPtr SQLCreateRSTree::ReadConnective(int token) {
    int32_t n = ReadCount(false, 1);
    std::unique_ptr<pSQLRSSCSearchCondList> list(new pSQLRSSCSearchCondList());
    try {
        for (int32_t i = 0; i < n; i++) {
            SQLSearchCondPtr c = ReadRequiredCond();
            // Append comes before release: if Append throws, c still owns the condition and frees
            // it; once it succeeded, the list's entry is the one that counts.
            list->Append(c.get());
            c.release();
        }
    } catch (...) {
        // The unique_ptr frees only the list object, so the conditions read before the failure are
        // deleted by hand.
        for (int more = list->First(); more; more = list->Next()) delete *list->Current();
        throw;
    }
    SQLSearchCondPtr node(token == SQLNWTSCAnd ? static_cast<SQLRSSCSearchCond*>(new SQLRSSCAnd(list.get()))
                                                : new SQLRSSCOr(list.get()));
    // The node keeps the list from here on.
    list.release();
    return node;
}

// The operand is required, and it is released only after the SQLRSSCNot that keeps it exists.
SQLSearchCondPtr SQLCreateRSTree::ReadNot() {
    SQLSearchCondPtr operand = ReadRequiredCond();
    SQLSearchCondPtr node(new SQLRSSCNot(operand.get()));
    operand.release();
    return node;
}

SQLSearchCondPtr SQLCreateRSTree::ReadComparison(int token) {
    // Indexed by the token's distance from SQLNWTSCEquals, so the order here must match the order
    // of the six consecutive comparison tokens. SQLNWTSCLessThan, two after SQLNWTSCEquals, picks
    // entry 2, LESS_THAN.
    static const int operators[] = {EQUAL, NOT_EQUAL, LESS_THAN, LESS_THAN_OR_EQUAL, GREATER_THAN,
                                    GREATER_THAN_OR_EQUAL};
    // One count serves both sides, so the two rows have the same length by construction. With n =
    // 2 four expressions follow: two of the left row, then two of the right.
    int32_t n = ReadCount(false, 1);
    ListOwner left(ReadExprList(n));
    ListOwner right(ReadExprList(n));
    SQLSearchCondPtr node(new SQLRSSCComparison(left.list, right.list, operators[token - SQLNWTSCEquals]));
    pSQLRSSCValueExprList* l = left.release();
    pSQLRSSCValueExprList* r = right.release();
    // The record is made after the node has taken the lists; it holds plain pointers for the later
    // type check and owns nothing.
    SQLTreeCheck& c = checks.Add(node.get(), token);
    // The operands are stored as one run, left row then right row. With rowLength 2 they are l0,
    // l1, r0, r1, and the partner of operand i is operand i + 2.
    c.rowLength = n;
    RecordList(c, l);
    RecordList(c, r);
    return node;
}

// A row comparison with two bounds: one count, then three lists of that length, in the order
// value, low, high.
SQLSearchCondPtr SQLCreateRSTree::ReadBetween() {
    int32_t n = ReadCount(false, 1);
    ListOwner value(ReadExprList(n));
    ListOwner low(ReadExprList(n));
    ListOwner high(ReadExprList(n));
    SQLSearchCondPtr node(new SQLRSSCBetween(value.list, low.list, high.list));
    pSQLRSSCValueExprList* lists[3] = {value.release(), low.release(), high.release()};
    SQLTreeCheck& c = checks.Add(node.get(), SQLNWTSCBetween);
    c.rowLength = n;
    // Keeps the wire order, so with n = 2 operands 0 and 1 are the value, 2 and 3 the low bound, 4
    // and 5 the high bound. A check that splits them by rowLength depends on this.
    for (pSQLRSSCValueExprList* l : lists) RecordList(c, l);
    return node;
}

// Reads a single value, not a row, and at least one set element; an empty set is refused by the
// count. No rowLength is set for this record.
SQLSearchCondPtr SQLCreateRSTree::ReadInSet() {
    SQLValueExprPtr value = ReadRequiredExpr();
    int32_t n = ReadCount(false, 1);
    ListOwner set(ReadExprList(n));
    SQLSearchCondPtr node(new SQLRSSCInSet(value.get(), set.list));
    SQLRSSCValueExpr* v = value.release();
    pSQLRSSCValueExprList* s = set.release();
    SQLTreeCheck& c = checks.Add(node.get(), SQLNWTSCInSet);
    // The tested value goes first, and the set elements follow from operand 1 on.
    c.operands.Append(v);
    RecordList(c, s);
    return node;
}

SQLSearchCondPtr SQLCreateRSTree::ReadLike(int token) {
    SQLValueExprPtr value = ReadRequiredExpr();
    SQLValueExprPtr pattern = ReadRequiredExpr();
    SQLValueExprPtr escape;
    // The escape item is in the request only for the ANSI form. Reading it for a regular
    // expression would swallow the start of the next item. In the ANSI form it may still be null,
    // meaning no escape was given.
    if (token == SQLNWTSCLikeAnsi) escape = ReadValueExpr();
    SQLSearchCondPtr node(new SQLRSSCLike(value.get(), pattern.get(), escape.get(),
                                          token == SQLNWTSCLikeAnsi ? SQLRSSCLike::MODE_ANSI
                                                                    : SQLRSSCLike::MODE_REGEXP));
    // All three are released after the node exists; releasing an empty escape does nothing. This
    // kind adds no record to the type checks.
    value.release();
    pattern.release();
    escape.release();
    return node;
}

SQLSearchCondPtr SQLCreateRSTree::ReadInSubquery() {
    SQLValueExprPtr value = ReadRequiredExpr();
    SQLRowSourcePtr subquery = ReadSubquery();
    // The plain pointer is taken before the move below empties subquery; the check record needs it
    // afterwards.
    SQLRowSource* s = subquery.get();
    // The two operands change hands differently: the subquery moves in as an owner, while the
    // value goes in as a plain pointer and has to be released by hand once the node stands.
    SQLSearchCondPtr node(new SQLRSSCInSubquery(value.get(), std::move(subquery)));
    SQLRSSCValueExpr* v = value.release();
    SQLTreeCheck& c = checks.Add(node.get(), SQLNWTSCInSubquery);
    c.operands.Append(v);
    // Gives the check the row source whose columns the value is compared with, next to the value
    // as the only operand.
    c.subquery = s;
    return node;
}

// Only a subquery is read, with no operand to compare, so no record is made. ReadSubquery lets
// this inner tree begin with a Prepare of its own.
SQLSearchCondPtr SQLCreateRSTree::ReadExists() { return SQLSearchCondPtr(new SQLRSSCExists(ReadSubquery())); }

// Takes one required operand and leaves no record for the type checks.
SQLSearchCondPtr SQLCreateRSTree::ReadIsNull() {
    SQLValueExprPtr value = ReadRequiredExpr();
    SQLSearchCondPtr node(new SQLRSSCIsNull(value.get()));
    value.release();
    return node;
}

// --- value expressions ----------------------------------------------------------------

SQLValueExprPtr SQLCreateRSTree::ReadValueExpr() {
    // Counts on the same depth as conditions and row sources, so a scalar subquery inside an
    // expression does not start again at zero.
    Depth guard(*this);
    int token = request.ReadToken();
    switch (token) {
    // A null token is an absent expression: a missing substring length, trim character, LIKE
    // escape or ELSE. Places that cannot do without one call ReadRequiredExpr.
    case SQLNWTNull: return nullptr;
    case SQLNWTVEAdd: case SQLNWTVESubtract: case SQLNWTVEMultiply: case SQLNWTVEDivide:
    case SQLNWTVEModulo: case SQLNWTVEConcatenate: case SQLNWTVEIndexing: return ReadBinary(token);
    case SQLNWTVESubstr: return ReadSubstr();
    case SQLNWTVETrim: return ReadTrim();
    case SQLNWTVEReinterpretCast: return ReadReinterpretCast();
    case SQLNWTVEColRef: return ReadColRef();
    case SQLNWTVEParameterRef: return ReadParameterRef();
    case SQLNWTVEScalarSubquery: return ReadScalarSubquery();
    case SQLNWTVEStringConst: case SQLNWTVEIntegerConst: case SQLNWTVERealConst: case SQLNWTVEDateConst:
    case SQLNWTVETimeStampConst: case SQLNWTVERawConst: return ReadConstant(token);
    case SQLNWTVESimpleCase: return ReadSimpleCase();
    case SQLNWTVESearchedCase: return ReadSearchedCase();
    case SQLNWTVECoalesce: return ReadCoalesce();
    case SQLNWTVETextContent: return ReadTextContent();
    case SQLNWTVEPTFunc: return ReadPTFunc();
    case SQLNWTVEConvertTZ: case SQLNWTVECast: case SQLNWTVEExtract: case SQLNWTVEUpper: case SQLNWTVELower:
    case SQLNWTVEMLOneLang: case SQLNWTVEMLLangOf: case SQLNWTVEMLCheckInLang: return ReadFunction(token);
    default: UnknownToken(token);
    }
}

SQLValueExprPtr SQLCreateRSTree::ReadBinary(int token) {
    SQLValueExprPtr l = ReadRequiredExpr();
    SQLValueExprPtr r = ReadRequiredExpr();
    // The moves in the switch empty l and r, so the addresses are kept here for the check record.
    SQLRSSCValueExpr* a = l.get();
    SQLRSSCValueExpr* b = r.get();
    SQLValueExprPtr node;
    switch (token) {
    case SQLNWTVEAdd: node = Binary<SQLRSSCAdd>(std::move(l), std::move(r)); break;
    case SQLNWTVESubtract: node = Binary<SQLRSSCSubtract>(std::move(l), std::move(r)); break;
    case SQLNWTVEMultiply: node = Binary<SQLRSSCMultiply>(std::move(l), std::move(r)); break;
    case SQLNWTVEDivide: node = Binary<SQLRSSCDivide>(std::move(l), std::move(r)); break;
    case SQLNWTVEModulo: node = Binary<SQLRSSCModulo>(std::move(l), std::move(r)); break;
    case SQLNWTVEConcatenate: node = Binary<SQLRSSCConcatenate>(std::move(l), std::move(r)); break;
    // Stands for SQLNWTVEIndexing: ReadValueExpr passes only seven tokens to this method, and the
    // other six have their own case.
    default: node = Binary<SQLRSSCIndexing>(std::move(l), std::move(r)); break;
    }
    // The record keeps the token, so the check can tell the seven operators apart although they
    // share this path.
    SQLTreeCheck& c = checks.Add(node.get(), token);
    c.operands.Append(a);
    c.operands.Append(b);
    return node;
}

SQLValueExprPtr SQLCreateRSTree::ReadSubstr() {
    SQLValueExprPtr source = ReadRequiredExpr();
    SQLValueExprPtr start = ReadRequiredExpr();
    // The length may be absent; source and start may not.
    SQLValueExprPtr length = ReadValueExpr();
    SQLRSSCValueExpr* ops[3] = {source.get(), start.get(), length.get()};
    SQLValueExprPtr node(new SQLRSSCSubstr(source.get(), start.get(), length.get()));
    source.release();
    start.release();
    length.release();
    SQLTreeCheck& c = checks.Add(node.get(), SQLNWTVESubstr);
    // Three entries are appended even if the length is missing, so operand 2 is the length or
    // null. A check must be ready for the null.
    for (SQLRSSCValueExpr* e : ops) c.operands.Append(e);
    return node;
}

SQLValueExprPtr SQLCreateRSTree::ReadTrim() {
    int token = request.ReadToken();
    // Relies on the trim tokens forming one unbroken range from SQLNWTTrimLeading to
    // SQLNWTTrimBoth. The same distance becomes the node's mode below, with leading as 0.
    if (token < SQLNWTTrimLeading || token > SQLNWTTrimBoth)
        SQLNetProtocolError("sqlcreaterstree", __LINE__, "Unexpected trim specification token %d", token);
    // The character comes before the source on the wire and may be absent, so operand 0 of the
    // record can be null while operand 1 cannot.
    SQLValueExprPtr character = ReadValueExpr();
    SQLValueExprPtr source = ReadRequiredExpr();
    SQLRSSCValueExpr* ops[2] = {character.get(), source.get()};
    SQLValueExprPtr node(new SQLRSSCTrim(token - SQLNWTTrimLeading, character.get(), source.get()));
    character.release();
    source.release();
    SQLTreeCheck& c = checks.Add(node.get(), SQLNWTVETrim);
    for (SQLRSSCValueExpr* e : ops) c.operands.Append(e);
    return node;
}

SQLValueExprPtr SQLCreateRSTree::ReadReinterpretCast() {
    int type = request.SQLTokenToType();
    // The target type is tested before the operand is read, so a wrong type is refused without
    // building a subtree.
    if (type != ZSQL_DATE && type != ZSQL_TIMESTAMP && type != ZSQL_INTERVAL_DAYS && type != ZSQL_INTERVAL_SECONDS)
        Invalid("a reinterpretation as other than a date, timestamp or interval");
    SQLValueExprPtr operand = ReadRequiredExpr();
    SQLRSSCValueExpr* o = operand.get();
    SQLValueExprPtr node(new SQLRSSCReinterpretCast(operand.get(), type));
    operand.release();
    checks.Add(node.get(), SQLNWTVEReinterpretCast).operands.Append(o);
    return node;
}

SQLValueExprPtr SQLCreateRSTree::ReadColRef() {
    // Both numbers are read signed. Level 0 and the levels below it pass, a positive level does
    // not.
    int level = request.ReadBs2();
    int index = request.ReadBs2();
    if (level > 0 || index < 0) Invalid("column reference outside its levels");
    // The descriptor starts empty because a condition or a projection is read before the row
    // source it refers to. SQLRSLookupColDescsVisitor supplies it once the tree is complete, and
    // the index's upper bound cannot be tested here for the same reason.
    return SQLValueExprPtr(new SQLRSSCColumnRef(ColumnDescriptor(), index, level));
}

SQLValueExprPtr SQLCreateRSTree::ReadParameterRef() {
    // All four items are read before the lookup, so the request stays in step even when the
    // parameter is already known and its type, length and depth are not used.
    int32_t id = request.ReadBs4();
    int type = request.SQLTokenToType();
    int32_t length = request.ReadBs4();
    int32_t depth = request.ReadBs4();
    // References with the same id share one SQLParameter in the statement; the first reference
    // read settles its type, length and depth.
    SQLParameter* p = statement.FindParameter(id);
    if (!p) {
        // These bounds apply to a new parameter only. With the product limit of 16777216 below, a
        // length of 1000 passes with a depth of 16777 (16777000) and fails with 16778 (16778000).
        if (length < 0 || depth < 1 || depth > 32767) Invalid("a parameter of a negative length or depth");
        // No value a peer binds is longer than a memory item on the wire
        // (65535 bytes), nor all its elements than a request (16 MiB); a
        // union would pad its texts to the declared length.
        if (type != ZSQL_BLOB && (length > 65535 || static_cast<int64_t>(length) * depth > (int64_t{1} << 24)))
            Invalid("a parameter longer than a value on the wire");
        p = new SQLParameter();
        p->Declare(type, length, depth);
        p->SetNull();  // until the peer binds a value: NULL, never a store without a type
        // Stored under its id, so that the next reference to the same id finds it instead of
        // declaring a second one.
        statement.AddParameter(id, p);
    }
    return SQLValueExprPtr(new SQLRSSCParameterRef(p));
}

// The subquery may start with its own Prepare; the builder tests that it yields a column.
SQLValueExprPtr SQLCreateRSTree::ReadScalarSubquery() { return SQLNetBuildScalarSubquery(ReadSubquery()); }

SQLValueExprPtr SQLCreateRSTree::ReadConstant(int token) {
    switch (token) {
    case SQLNWTVEStringConst:
    case SQLNWTVERawConst: {
        const unsigned char* bytes;
        int32_t n;
        // Text and raw bytes have the same form on the wire, and only the token tells them apart.
        // The item carries its own length, which is passed on with the pointer.
        request.ReadMemory(&bytes, &n);
        if (token == SQLNWTVERawConst) return SQLValueExprPtr(new SQLRSSCRawConst(static_cast<uint32_t>(n), bytes));
        return SQLValueExprPtr(new SQLRSSCStringConst(static_cast<uint32_t>(n), reinterpret_cast<const char*>(bytes)));
    }
    case SQLNWTVEIntegerConst: return SQLValueExprPtr(new SQLRSSCIntegerConst(request.ReadBs4()));
    case SQLNWTVERealConst: return SQLValueExprPtr(new SQLRSSCRealConst(request.ReadDouble()));
    case SQLNWTVEDateConst: return SQLValueExprPtr(new SQLRSSCDateConst(request.ReadBs4()));
    // Only the timestamp token is left for the default, since ReadValueExpr sends six constant
    // tokens here. It takes eight bytes, where a date takes four.
    default: return SQLValueExprPtr(new SQLRSSCTimestampConst(request.ReadBs8()));
    }
}

// Wire order: the operand, a four-byte count, that many WHEN and THEN pairs, then an ELSE that may
// be null.
SQLValueExprPtr SQLCreateRSTree::ReadSimpleCase() {
    SQLValueExprPtr operand = ReadRequiredExpr();
    int32_t n = ReadCount(true, 1);
    ClauseOwner clauses;
    for (int32_t i = 0; i < n; i++) {
        // The WHEN value is read in a statement of its own. Two reads as arguments of one call
        // could run in either order, and WHEN and THEN would then change places.
        SQLValueExprPtr when = ReadRequiredExpr();
        clauses.Add(std::move(when), ReadRequiredExpr());
    }
    SQLValueExprPtr elseExpr = ReadValueExpr();
    SQLRSSCValueExpr* o = operand.get();
    SQLValueExprPtr node(new SQLRSSCSimpleCase(operand.get(), clauses.clauses, elseExpr.get()));
    operand.release();
    // The list now belongs to the node, but the pointer stays usable for collecting the WHEN
    // values below.
    List<WhenClause*>* list = clauses.release();
    elseExpr.release();
    SQLTreeCheck& c = checks.Add(node.get(), SQLNWTVESimpleCase);
    c.operands.Append(o);
    // Only the WHEN values join the operand in the record, since they are what it is compared
    // with; the THEN and ELSE results are not recorded here. Two clauses give three operands: the
    // case operand, when 1, when 2.
    for (int more = list->First(); more; more = list->Next()) c.operands.Append((*list->Current())->whenValue);
    return node;
}

// Like ReadSimpleCase without an operand: each WHEN is a whole condition. No record is added for
// the case itself, as conditions that need a check record themselves while being read.
SQLValueExprPtr SQLCreateRSTree::ReadSearchedCase() {
    int32_t n = ReadCount(true, 1);
    ClauseOwner clauses;
    for (int32_t i = 0; i < n; i++) {
        SQLSearchCondPtr when = ReadRequiredCond();
        clauses.Add(std::move(when), ReadRequiredExpr());
    }
    SQLValueExprPtr elseExpr = ReadValueExpr();
    SQLValueExprPtr node(new SQLRSSCSearchedCase(clauses.clauses, elseExpr.get()));
    clauses.release();
    elseExpr.release();
    return node;
}

SQLValueExprPtr SQLCreateRSTree::ReadCoalesce() {
    int32_t n = ReadCount(true, 1);
    ClauseOwner clauses;
    for (int32_t i = 0; i < n; i++) {
        SQLValueExprPtr e = ReadRequiredExpr();
        // Coalesce reuses the clause type with a single expression and no result part.
        WhenClause* c = new WhenClause(e.get());
        e.release();
        // Add takes the clause even when it fails, so e must already have let go of the
        // expression, or it would be deleted twice.
        clauses.Add(c);
    }
    SQLValueExprPtr node(new SQLRSSCCoalesce(clauses.clauses));
    clauses.release();
    return node;
}

SQLValueExprPtr SQLCreateRSTree::ReadTextContent() {
    // Comes before the operands are read, so a missing text table schema stops the request before
    // a subtree is built.
    SQLNetRequireTextContent();
    SQLValueExprPtr a = ReadRequiredExpr();
    SQLValueExprPtr b = ReadRequiredExpr();
    // The company number is range-checked by the builder, which frees both operands if it refuses.
    int32_t c = request.ReadBs4();
    return SQLNetBuildTextContent(std::move(a), std::move(b), c);
}

SQLValueExprPtr SQLCreateRSTree::ReadPTFunc() {
    const unsigned char* bytes;
    int32_t length;
    request.ReadMemory(&bytes, &length);
    // The name stays in the request buffer, which reading does not change.
    int32_t n = ReadCount(true, 0);
    // The count may be 0, which gives an empty list rather than a null one. The plain pointer goes
    // straight to the builder, which deletes it when it refuses the name.
    pSQLRSSCValueExprList* args = ReadExprList(n);
    return SQLNetBuildPTFunc(bytes, length, args);
}

// Each case first reads what is peculiar to its function and creates the node without arguments;
// the arguments follow on the wire and are added in one place below.
SQLValueExprPtr SQLCreateRSTree::ReadFunction(int token) {
    std::unique_ptr<SQLRSSCFunction> f;
    switch (token) {
    case SQLNWTVEConvertTZ: f.reset(new SQLRSSCConvertTZ()); break;
    case SQLNWTVECast: {
        int type = request.SQLTokenToType();
        int32_t length = request.ReadBs4();
        // Any non-zero byte counts as 1.
        int fixed = request.ReadBs1() != 0 ? 1 : 0;
        // No text longer than a memory item reaches the peer.
        if (length < 0 || length > 65535) Invalid("a cast length outside 0 to 65535");
        f.reset(new SQLRSSCCast(type, length, fixed));
        break;
    }
    case SQLNWTVEExtract: f.reset(new SQLRSSCExtract(request.SQLTokenToDateTimeField())); break;
    // Upper and lower case share one class; the flag is 1 for upper and 0 for lower.
    case SQLNWTVEUpper: f.reset(new SQLRSSCFold(1)); break;
    case SQLNWTVELower: f.reset(new SQLRSSCFold(0)); break;
    default: {
        // The three ML tokens are what is left for the default. Their language is a four-byte
        // item, and the second argument being false means -1 gets no exemption as "no language".
        int32_t language = ReadLanguage(true, false);
        if (token == SQLNWTVEMLOneLang) f.reset(new SQLRSSCMLOneLang(language));
        else if (token == SQLNWTVEMLLangOf) f.reset(new SQLRSSCMLLangOf(language));
        else f.reset(new SQLRSSCMLCheckInLang(language));
        break;
    }
    }
    // At least one argument is required here, so FirstArgument below has something to give.
    ReadArguments(*f);
    // Holds for the three ML functions only as long as their tokens are numbered from
    // SQLNWTVEMLOneLang upwards and the other function tokens lie below it. The first argument
    // alone is recorded.
    if (token >= SQLNWTVEMLOneLang) checks.Add(f.get(), token).operands.Append(f->FirstArgument());
    return SQLValueExprPtr(f.release());
}
