// CASE and COALESCE: binding, the shared result description, evaluation,
// NULL dependence, cost, printing and cloning.
#include "sql/expr/sqlcase.h"

#include "sql/common/sqlexception.h"
#include "sql/common/sqllogger.h"

// A missing clause list becomes an empty one, so every method can walk whenClauses without a null
// test. The node owns all three parts from here on; operand stays null for the searched CASE and
// COALESCE, and elseExpr may be null too.
SQLRSSCCase::SQLRSSCCase(SQLRSSCValueExpr* op, List<WhenClause*>* clauses, SQLRSSCValueExpr* e)
    : operand(op), whenClauses(clauses ? clauses : new List<WhenClause*>()), elseExpr(e) {}

SQLRSSCCase::~SQLRSSCCase() {
    delete operand;
    // The list holds pointers, so each clause is deleted on its own before the list goes; the
    // clause then deletes its test and its result.
    for (int more = whenClauses->First(); more; more = whenClauses->Next()) delete *whenClauses->Current();
    delete whenClauses;
    delete elseExpr;
}

namespace {

// Adds the cost of e, weighted by s, to the running totals. An absent expression adds nothing to a
// and s * noneB to b, so a missing THEN or ELSE can still be charged as producing a NULL.
void AddScaled(SQLRSSCValueExpr* e, double s, double& a, double& b, double noneB) {
    double x = 0, y = noneB;
    if (e) e->EstimateCost(x, y);
    a += s * x;
    b += s * y;
}

}  // namespace

void SQLRSSCCase::EstimateCost(double& a, double& b) {
    a = 0, b = 1;
    if (operand) AddScaled(operand, 1, a, b, 0);
    // The clauses and the ELSE count as equally likely: f is the share of one outcome, and s the
    // share of evaluations that get as far as the current clause. With three clauses f is 0.25,
    // and the tests weigh 1, 0.75 and 0.5.
    double f = 1.0 / (whenClauses->Count() + 1), s = 1;
    for (int more = whenClauses->First(); more; more = whenClauses->Next()) {
        WhenClause* c = *whenClauses->Current();
        if (c->whenValue) AddScaled(c->whenValue, s, a, b, 0);
        else if (c->condition) {
            double x, y;
            c->condition->EstimateCost(x, y);
            a += s * x;
            b += s * y;
        }
        AddScaled(c->thenResult, s * f, a, b, 1);
        s -= f;
    }
    AddScaled(elseExpr, s * f, a, b, 1);
}

void SQLRSSCCase::Accept(SQLVisitor& v) {
    // A visitor can decline the parts of a CASE and then sees the CASE node alone. Otherwise the
    // parts come first, in written order, and the node itself last.
    if (v.VisitCaseOperands()) {
        if (operand) operand->Accept(v);
        for (int more = whenClauses->First(); more; more = whenClauses->Next()) {
            WhenClause* c = *whenClauses->Current();
            if (c->whenValue) c->whenValue->Accept(v);
            else if (c->condition) c->condition->Accept(v);
            if (c->thenResult) c->thenResult->Accept(v);
        }
        if (elseExpr) elseExpr->Accept(v);
    }
    v.Visit(this);
}

void SQLRSSCCase::CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    if (operand) operand->CollectColumnRefs(level, mode, refs);
    for (int more = whenClauses->First(); more; more = whenClauses->Next()) {
        WhenClause* c = *whenClauses->Current();
        if (c->whenValue) c->whenValue->CollectColumnRefs(level, mode, refs);
        else if (c->condition) c->condition->CollectColumnRefs(level, mode, refs);
        if (c->thenResult) c->thenResult->CollectColumnRefs(level, mode, refs);
    }
    if (elseExpr) elseExpr->CollectColumnRefs(level, mode, refs);
}

void SQLRSSCCase::OptimizeSubqueries() {
    if (operand) operand->OptimizeSubqueries();
    for (int more = whenClauses->First(); more; more = whenClauses->Next()) {
        WhenClause* c = *whenClauses->Current();
        // A condition hands back the node to use from now on, so the pointer must be stored again;
        // value expressions are optimized in place.
        if (c->whenValue) c->whenValue->OptimizeSubqueries();
        else if (c->condition) c->condition = c->condition->OptimizeSubqueries();
        if (c->thenResult) c->thenResult->OptimizeSubqueries();
    }
    if (elseExpr) elseExpr->OptimizeSubqueries();
}

// Every part is reset, including branches that the last evaluation never reached, because the next
// one may take a different branch.
void SQLRSSCCase::Reset() {
    if (operand) operand->Reset();
    for (int more = whenClauses->First(); more; more = whenClauses->Next()) {
        WhenClause* c = *whenClauses->Current();
        if (c->whenValue) c->whenValue->Reset();
        else if (c->condition) c->condition->Reset();
        if (c->thenResult) c->thenResult->Reset();
    }
    if (elseExpr) elseExpr->Reset();
}

// A part may delete itself and return a replacement, as SQLRSSCColumnRef does, so each returned
// pointer has to overwrite the old one. The CASE node itself stays.
SQLRSSCValueExpr* SQLRSSCCase::Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) {
    if (operand) operand = operand->Substitute(level, columns, parameters);
    for (int more = whenClauses->First(); more; more = whenClauses->Next()) {
        WhenClause* c = *whenClauses->Current();
        if (c->whenValue) c->whenValue = c->whenValue->Substitute(level, columns, parameters);
        else if (c->condition) c->condition = c->condition->Substitute(level, columns, parameters);
        if (c->thenResult) c->thenResult = c->thenResult->Substitute(level, columns, parameters);
    }
    if (elseExpr) elseExpr = elseExpr->Substitute(level, columns, parameters);
    return this;
}

// Binds the node, and has to run before Evaluate, which reads the stores remembered here without
// testing them. Conditions yield a truth value instead of a store, so they only get the context.
// The store returned is a member of this node and lives as long as it does.
SQLValueStore* SQLRSSCCase::GetValueStore(SQLPrepareContext& context) {
    if (operand) operandValue = operand->GetValueStore(context);
    for (int more = whenClauses->First(); more; more = whenClauses->Next()) {
        WhenClause* c = *whenClauses->Current();
        if (c->whenValue) c->whenValueStore = c->whenValue->GetValueStore(context);
        else if (c->condition) c->condition->AttachContext(context);
        if (c->thenResult) c->thenResultStore = c->thenResult->GetValueStore(context);
    }
    if (elseExpr) elseValue = elseExpr->GetValueStore(context);
    // Zero means both "not computed yet" and "no shared type", so a CASE without a shared type
    // works its description out again at each request.
    if (type == 0) ComputeResultDescriptor();
    if (depth > 1) resultValue.SetArray(static_cast<uint32_t>(depth));
    return &resultValue;
}

// Folds the descriptors of all results into one. The type is kept as a bit mask in set: the first
// result fills it, and each later one leaves only the bits both have. INTEGER followed by REAL has
// no common bit, so REAL is put in, and a further INTEGER keeps it at REAL.
void SQLRSSCCase::ComputeResultDescriptor() {
    int set = 0;
    bool first = true;
    bool sameDepth = true;
    multiByte = 0;
    nullable = TV_FALSE;
    auto take = [&](SQLRSSCValueExpr* e) {
        // A clause without a result yields NULL: it makes the CASE nullable but has no say in
        // type, length or depth.
        if (!e) {
            nullable = TruthOr(nullable, TV_TRUE);
            return;
        }
        ColumnDescriptor d;
        e->GetColumnDescriptor(d);
        nullable = TruthOr(nullable, d.nullable);
        if (!multiByte && d.multiByte) multiByte = d.multiByte;
        if (first) {
            first = false;
            set = d.type;
            fixed = d.lengthKind;
            length = static_cast<int>(d.length);
            depth = d.depth > 0 ? d.depth : 1;
            return;
        }
        // Depths below 1 count as 1, so a scalar described with depth 0 agrees with one described
        // with depth 1.
        if ((d.depth > 0 ? d.depth : 1) != depth) sameDepth = false;
        int both = set & d.type;
        if (((set & ZSQL_INTEGER) && (d.type & ZSQL_REAL)) || ((set & ZSQL_REAL) && (d.type & ZSQL_INTEGER)))
            both |= ZSQL_REAL;
        if (((set & ZSQL_STRING) && (d.type & ZSQL_ML_STRING)) || ((set & ZSQL_ML_STRING) && (d.type & ZSQL_STRING)))
            both |= ZSQL_ML_STRING;
        set = both;
        if (d.lengthKind > fixed) fixed = d.lengthKind;
        // Results of unequal length take the longest length and length kind 3: lengths 3 and 5
        // give length 5. Equal lengths keep the highest kind seen.
        if (static_cast<int>(d.length) != length) {
            fixed = 3;
            if (static_cast<int>(d.length) > length) length = static_cast<int>(d.length);
        }
    };
    for (int more = whenClauses->First(); more; more = whenClauses->Next()) take((*whenClauses->Current())->thenResult);
    // With no ELSE an unmatched CASE is NULL, hence nullable. COALESCE passes no ELSE, so it is
    // described as nullable whatever its arguments are.
    if (elseExpr) take(elseExpr);
    else nullable = TruthOr(nullable, TV_TRUE);
    // set & (set - 1) clears the lowest bit, so it is zero only when one bit is left. A mask of 4
    // gives 4 & 3 = 0 and is accepted; 6 gives 6 & 5 = 4 and leaves the type at 0.
    type = set != 0 && (set & (set - 1)) == 0 ? set : 0;
    // Results of other depths share no type (an array parameter beside a
    // number), but texts, which a cast makes multi-language.
    if (type != ZSQL_ML_STRING && !sameDepth) type = 0;
}

// Can be asked before binding, since it needs only the descriptors of the results. A type found
// once is kept, so later changes to those descriptors do not reach it.
int SQLRSSCCase::ResultType() {
    if (type == 0) ComputeResultDescriptor();
    return type;
}

void SQLRSSCCase::GetColumnDescriptor(ColumnDescriptor& out) {
    if (type == 0) ComputeResultDescriptor();
    out.Init("", type, static_cast<uint32_t>(length), multiByte, fixed, nullable, depth);
}

// An array result stays an array when it becomes NULL: its elements are set to NULL one by one,
// and the store keeps its type and length.
void SQLRSSCCase::SetResultNull() {
    if (depth <= 1 || resultValue.GetType() != ZSQL_ARRAY) {
        resultValue.SetNull();
        return;
    }
    for (uint32_t i = 0; i < resultValue.GetLength(); i++) resultValue.GetElement(i).SetNull();
}

void SQLRSSCCase::TakeResult(SQLValueStore* value) {
    // NULL is handled before the type test, so a CASE whose results share no type still evaluates
    // as long as the chosen value is NULL.
    if (!value || value->IsNull()) {
        SetResultNull();
        return;
    }
    // Results that share no type have no target type: the tree is invalid.
    if (type == 0) throw SQLExInvalidExecTree(String("CASE results share no type"));
    // The cast gives every branch the same type: in a CASE over INTEGER and REAL, a chosen integer
    // 2 comes out as the real 2.0.
    resultValue.CopyAndCast(*value, type);
}

// Tells what the CASE yields when the columns in ranges are NULL: TV_TRUE for surely NULL,
// TV_FALSE for surely not NULL, TV_UNKNOWN otherwise. It follows Evaluate, so a change to the
// matching rules there has to be repeated here.
TruthValue SQLRSSCCase::GetColumnDependence(int32_t level, List<Interval<int>>& ranges) {
    auto elseAnswer = [&] { return elseExpr ? elseExpr->GetColumnDependence(level, ranges) : TV_TRUE; };
    // A NULL operand matches no clause, which leaves the ELSE to decide, or NULL when there is
    // none.
    if (operand && operand->GetColumnDependence(level, ranges) == TV_TRUE) return elseAnswer();
    bool any = false, allNull = true, allNotNull = true;
    for (int more = whenClauses->First(); more; more = whenClauses->Next()) {
        WhenClause* c = *whenClauses->Current();
        // Clauses that cannot match are left out: a NULL WHEN value never compares as true, and a
        // condition must have TV_TRUE among its possible values.
        if (c->whenValue && c->whenValue->GetColumnDependence(level, ranges) == TV_TRUE) continue;
        if (c->condition && !(c->condition->PossibleTruthValues(level, ranges) & TV_TRUE)) continue;
        any = true;
        TruthValue t = c->thenResult ? c->thenResult->GetColumnDependence(level, ranges) : TV_TRUE;
        if (t != TV_TRUE) allNull = false;
        if (t != TV_FALSE) allNotNull = false;
    }
    if (!any) return elseAnswer();
    TruthValue e = elseExpr ? elseExpr->GetColumnDependence(level, ranges) : TV_TRUE;
    // Any remaining clause or the ELSE may be the one taken, so a definite answer needs all of
    // them to agree. CASE WHEN p THEN c END with c in ranges gives TV_TRUE, as the missing ELSE is
    // NULL as well.
    if (allNull && e == TV_TRUE) return TV_TRUE;
    if (allNotNull && elseExpr && e == TV_FALSE) return TV_FALSE;
    return TV_UNKNOWN;
}

// The base cannot tell which kind of node to build; each subclass overrides this and uses
// CloneWhenClauses for the shared part.
SQLRSSCValueExpr* SQLRSSCCase::Clone(SQLCloneMap*) {
    throw SQLException("QP000", 215, String("Unexpected message SQLRSCase::Clone"));
}

List<WhenClause*>* SQLRSSCCase::CloneWhenClauses(SQLCloneMap* map) {
    List<WhenClause*>* copy = new List<WhenClause*>();
    try {
        for (int more = whenClauses->First(); more; more = whenClauses->Next()) {
            WhenClause* c = *whenClauses->Current();
            SQLRSSCValueExpr* then = CloneOrNull(c->thenResult, map);
            WhenClause* n = new WhenClause(then);
            // The clause joins the list before its test is cloned, so that if the cloning throws,
            // the handler below finds it there and deletes it with the rest.
            copy->Append(n);
            if (c->whenValue) n->whenValue = c->whenValue->Clone(map);
            if (c->condition) n->condition = c->condition->Clone(map);
        }
    } catch (...) {
        for (int more = copy->First(); more; more = copy->Next()) delete *copy->Current();
        delete copy;
        throw;
    }
    return copy;
}

void SQLRSSCCase::PrintPart(SQLRSSCValueExpr* e) {
    if (e) e->Print();
    else if (SQLLogger::Instance()->flags) *SQLLogger::Instance() << String("NULL");
}

// --- the three kinds ----------------------------------------------------------------------

void SQLRSSCCase::TakeThen(WhenClause* c) {
    if (!c->thenResult) {  // a matching clause without a result: NULL, whatever the ELSE
        SetResultNull();
        return;
    }
    // Only the result of the matching clause is evaluated. CASE WHEN b = 0 THEN 0 ELSE a / b END
    // therefore never divides by zero.
    c->thenResult->Evaluate();
    TakeResult(c->thenResultStore);
}

void SQLRSSCCase::TakeElse() {
    if (elseExpr) {
        elseExpr->Evaluate();
        TakeResult(elseValue);
    } else {
        SetResultNull();
    }
}

void SQLRSSCSimpleCase::Evaluate() {
    operand->Evaluate();
    // The operand is evaluated once for all clauses. When it is NULL no WHEN value is even
    // evaluated, so WHEN NULL does not match it either.
    if (!operandValue->IsNull()) {
        for (int more = whenClauses->First(); more; more = whenClauses->Next()) {
            WhenClause* c = *whenClauses->Current();
            c->whenValue->Evaluate();
            // Only TV_TRUE matches; comparing with a NULL value is unknown and moves on to the
            // next clause. The first match wins, and later WHEN values are not evaluated.
            if (operandValue->Compare(*c->whenValueStore, EQUAL) == TV_TRUE) return TakeThen(c);
        }
    }
    TakeElse();
}

void SQLRSSCSearchedCase::Evaluate() {
    for (int more = whenClauses->First(); more; more = whenClauses->Next()) {
        WhenClause* c = *whenClauses->Current();
        // FALSE and UNKNOWN are treated alike: both pass on to the next condition.
        if (c->condition->Evaluate() == TV_TRUE) return TakeThen(c);
    }
    TakeElse();
}

// Takes the first argument that is not NULL and leaves the ones after it unevaluated:
// COALESCE(NULL, 3, 1 / 0) gives 3 without an error. Each clause must have a thenResult, as it is
// used without a test.
void SQLRSSCCoalesce::Evaluate() {
    for (int more = whenClauses->First(); more; more = whenClauses->Next()) {
        WhenClause* c = *whenClauses->Current();
        c->thenResult->Evaluate();
        if (!c->thenResultStore->IsNull()) {
            TakeResult(c->thenResultStore);
            return;
        }
    }
    SetResultNull();
}

TruthValue SQLRSSCCoalesce::GetColumnDependence(int32_t level, List<Interval<int>>& ranges) {
    bool allNull = true;
    for (int more = whenClauses->First(); more; more = whenClauses->Next()) {
        TruthValue t = (*whenClauses->Current())->thenResult->GetColumnDependence(level, ranges);
        // One argument that is never NULL is enough to keep the whole result from being NULL,
        // whereas TV_TRUE needs every argument to be NULL.
        if (t == TV_FALSE) return TV_FALSE;
        if (t != TV_TRUE) allNull = false;
    }
    return allNull ? TV_TRUE : TV_UNKNOWN;
}

// Completes what the Print of the simple and searched CASE began: the Unindent and the closing
// bracket here pair with the Indent and opening bracket written there.
void SQLRSSCCase::PrintClausesAndElse() {
    SQLLogger& log = *SQLLogger::Instance();
    bool on = log.flags != 0;
    for (int more = whenClauses->First(); more; more = whenClauses->Next()) {
        WhenClause* c = *whenClauses->Current();
        if (on) log << String("WHEN ");
        if (c->whenValue) c->whenValue->Print();
        else c->condition->Print();
        if (on) log << String(" THEN ");
        PrintPart(c->thenResult);
        if (on) log << NewLine;
    }
    if (on) log << String("ELSE ");
    PrintPart(elseExpr);
    if (on) log << NewLine << Unindent << String(")");
}

void SQLRSSCSimpleCase::Print() {
    SQLLogger& log = *SQLLogger::Instance();
    bool on = log.flags != 0;
    if (on) log << String("SimpleCase(") << Indent << NewLine << String("CASE ");
    operand->Print();
    if (on) log << NewLine;
    PrintClausesAndElse();
}

void SQLRSSCSearchedCase::Print() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags) log << String("SearchedCase(") << Indent << NewLine << String("CASE ") << NewLine;
    PrintClausesAndElse();
}

void SQLRSSCCoalesce::Print() {
    SQLLogger& log = *SQLLogger::Instance();
    bool on = log.flags != 0;
    if (on) log << String("Coalesce(") << Indent << NewLine;
    for (int more = whenClauses->First(); more; more = whenClauses->Next()) {
        (*whenClauses->Current())->thenResult->Print();
        if (on) log << NewLine;
    }
    if (on) log << Unindent << String(")");
}

namespace {

// Builds a node from cloned parts, deleting them when the node cannot be made.
template <class Make>
SQLRSSCValueExpr* Assemble(SQLRSSCValueExpr* op, List<WhenClause*>* clauses, SQLRSSCValueExpr* e, Make make) {
    try {
        // Once make succeeds the new node owns the parts. If it throws, no node exists to free
        // them, so they are deleted here; op and e may be null, which delete accepts.
        return make(op, clauses, e);
    } catch (...) {
        delete op;
        for (int more = clauses->First(); more; more = clauses->Next()) delete *clauses->Current();
        delete clauses;
        delete e;
        throw;
    }
}

}  // namespace

// Copies the expressions only. Stores and result description are not carried over, so the copy
// must be bound by its own GetValueStore before it is evaluated.
SQLRSSCValueExpr* SQLRSSCSimpleCase::Clone(SQLCloneMap* map) {
    SQLRSSCValueExpr* op = operand->Clone(map);
    List<WhenClause*>* clauses = nullptr;
    SQLRSSCValueExpr* e = nullptr;
    try {
        clauses = CloneWhenClauses(map);
        e = CloneOrNull(elseExpr, map);
    } catch (...) {
        delete op;
        // clauses is still null when CloneWhenClauses itself threw, as it has then deleted its
        // partial list; it is set only when cloning the ELSE failed.
        if (clauses) {
            for (int more = clauses->First(); more; more = clauses->Next()) delete *clauses->Current();
            delete clauses;
        }
        throw;
    }
    return Assemble(op, clauses, e, [](SQLRSSCValueExpr* o, List<WhenClause*>* c, SQLRSSCValueExpr* x) {
        return new SQLRSSCSimpleCase(o, c, x);
    });
}

SQLRSSCValueExpr* SQLRSSCSearchedCase::Clone(SQLCloneMap* map) {
    // Stands outside the try block because nothing else has been allocated yet and a failure
    // inside cleans up after itself.
    List<WhenClause*>* clauses = CloneWhenClauses(map);
    SQLRSSCValueExpr* e = nullptr;
    try {
        e = CloneOrNull(elseExpr, map);
    } catch (...) {
        for (int more = clauses->First(); more; more = clauses->Next()) delete *clauses->Current();
        delete clauses;
        throw;
    }
    return Assemble(nullptr, clauses, e, [](SQLRSSCValueExpr*, List<WhenClause*>* c, SQLRSSCValueExpr* x) {
        return new SQLRSSCSearchedCase(c, x);
    });
}

SQLRSSCValueExpr* SQLRSSCCoalesce::Clone(SQLCloneMap* map) {
    List<WhenClause*>* clauses = CloneWhenClauses(map);
    return Assemble(nullptr, clauses, nullptr, [](SQLRSSCValueExpr*, List<WhenClause*>* c, SQLRSSCValueExpr*) {
        return new SQLRSSCCoalesce(c);
    });
}
