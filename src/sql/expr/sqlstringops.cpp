// Evaluation, descriptors and printing of the string and array expressions.
#include "sql/expr/sqlstringops.h"

#include <cstring>

#include "sql/common/sqlexception.h"
#include "sql/common/sqllogger.h"
#include "sql/expr/sqlexprleaf.h"

namespace {

// The byte length of the Vmc character at p, never past end.
int32_t CharLength(const char* p, const char* end) {
    // A byte of 155 leads a four-byte character; every other byte is a character of its own. A 155
    // with only two bytes left gives 2, so a walk by this length stops exactly at end. p must be
    // below end, since *p is read first.
    int32_t n = static_cast<unsigned char>(*p) == 155 ? 4 : 1;
    return end - p < n ? static_cast<int32_t>(end - p) : n;
}

// The text bytes of a string-like value (an ML string's text without its
// language field).
const char* TextOf(const SQLValueStore& v) {
    return v.GetType() == ZSQL_ML_STRING ? v.GetMLText() : v.GetString();
}

// EstimateCost overwrites its arguments, so the operand's figures go through x and y before they
// join the running sums. A NULL expression, such as the absent character of a Trim, adds nothing.
void AddCost(SQLRSSCValueExpr* e, double& a, double& b) {
    if (!e) return;
    double x, y;
    e->EstimateCost(x, y);
    a += x;
    b += y;
}

// Substitute on the expression inside a shared cell, in place.
void SubstituteCell(RefPtr<SQLRSSCValueExpr>& cell, int32_t level, List<int>& columns,
                    List<SQLParameter*>& parameters) {
    // An empty cell stands for an omitted operand and stays empty. The cell is pointed at another
    // node only when Substitute returns one; mostly an expression returns itself after changing
    // its own operands.
    if (cell.IsNone()) return;
    SQLRSSCValueExpr* replacement = cell->Substitute(level, columns, parameters);
    if (replacement != cell.Get()) cell.SetObject(replacement);
}

// An empty cell gives an empty cell, so a copy without length or character still means "to the
// end" or "a blank".
RefPtr<SQLRSSCValueExpr> CloneCell(const RefPtr<SQLRSSCValueExpr>& cell, SQLCloneMap* map) {
    return cell.IsNone() ? RefPtr<SQLRSSCValueExpr>() : RefPtr<SQLRSSCValueExpr>(cell->Clone(map));
}

}  // namespace

// --- Concatenate ----------------------------------------------------------------

void SQLRSSCConcatenate::EstimateCost(double& a, double& b) {
    SQLRSSCBinaryOp::EstimateCost(a, b);
    b += 9.0;  // 10 in all, the shared body adds 1
}

void SQLRSSCConcatenate::Accept(SQLVisitor& v) {
    left->Accept(v);
    right->Accept(v);
    v.Visit(this);
}

void SQLRSSCConcatenate::Compute(const SQLValueStore& l, const SQLValueStore& r) {
    SQLValueStore::Concatenate(l, r, result);
}

// NullableOf also fills l and r, so it has to run before their lengths and types are read. The
// result takes its type from the left operand and is multi-byte as soon as one side is.
void SQLRSSCConcatenate::GetColumnDescriptor(ColumnDescriptor& out) {
    ColumnDescriptor l, r;
    int nullable = NullableOf(l, r);
    // 0xFFFFFFFF is carried through and not added to: with 5 on the other side the 32-bit sum
    // would wrap to 4. Ordinary lengths add up, 10 and 20 to 30.
    uint32_t len = l.length == 0xFFFFFFFFu || r.length == 0xFFFFFFFFu ? 0xFFFFFFFFu : l.length + r.length;
    out.Init("", l.type, len, l.multiByte || r.multiByte, l.lengthKind > r.lengthKind ? l.lengthKind : r.lengthKind,
             nullable, 1);
}

// --- Indexing ---------------------------------------------------------------------

void SQLRSSCIndexing::EstimateCost(double& a, double& b) {
    // The total is 10 here as well: the shared body's 1 and these 9.
    SQLRSSCBinaryOp::EstimateCost(a, b);
    b += 9.0;
}

void SQLRSSCIndexing::Accept(SQLVisitor& v) {
    left->Accept(v);
    right->Accept(v);
    v.Visit(this);
}

void SQLRSSCIndexing::GetColumnDescriptor(ColumnDescriptor& out) {
    ColumnDescriptor a;
    left->GetColumnDescriptor(a);
    out.Init("", a.type, a.length, a.multiByte, a.lengthKind, a.nullable, 1);
}

// An index that depends on the columns settles the answer. The array counts only when it is a
// plain column reference: the two levels must cancel to 0 and its column lie in a range, both ends
// included, so column 5 is inside 2 to 5. Anything else is left at TV_UNKNOWN, never TV_FALSE.
TruthValue SQLRSSCIndexing::GetColumnDependence(int32_t level, List<Interval<int>>& ranges) {
    if (right->GetColumnDependence(level, ranges) == TV_TRUE) return TV_TRUE;
    if (left->IsColumnRef()) {
        SQLRSSCColumnRef* ref = static_cast<SQLRSSCColumnRef*>(left);
        if (level + ref->GetOuterLevel() == 0)
            for (int more = ranges.First(); more; more = ranges.Next())
                if (ref->GetColumnIndex() >= ranges.Current()->low && ref->GetColumnIndex() <= ranges.Current()->high)
                    return TV_TRUE;
    }
    return TV_UNKNOWN;
}

// The order decides between NULL and an error: a NULL index gives NULL before the array is
// evaluated, and an index below 1 fails before it too.
void SQLRSSCIndexing::Evaluate() {
    right->Evaluate();
    if (rightStore->IsNull()) {
        result.SetNull();
        return;
    }
    int32_t i = rightStore->GetInteger();
    // Ruling out zero and negatives here also makes the unsigned cast in the length check below
    // sound; -1 would otherwise become a huge number.
    if (i < 1) throw SQLExZDBError(308);
    left->Evaluate();
    // A value that is no array has no elements to index.
    if (leftStore->GetType() != ZSQL_ARRAY || static_cast<uint32_t>(i) > leftStore->GetLength())
        throw SQLExZDBError(308);
    // Index 3 of a three-element array reads element 2, the last one; index 4 has already thrown.
    const SQLValueStore& e = leftStore->GetElement(static_cast<uint32_t>(i - 1));
    if (e.IsNull()) result.SetNull();
    else result.Copy(e);
}

// --- Substr ------------------------------------------------------------------------

SQLRSSCSubstr::SQLRSSCSubstr(SQLRSSCValueExpr* s, SQLRSSCValueExpr* st, SQLRSSCValueExpr* len)
    : source(s), start(st), length(len) {}

// Takes part in the ownership of cells that the caller also holds, which is how Clone hands over
// its copies.
SQLRSSCSubstr::SQLRSSCSubstr(const RefPtr<SQLRSSCValueExpr>& s, const RefPtr<SQLRSSCValueExpr>& st,
                             const RefPtr<SQLRSSCValueExpr>& len)
    : source(s), start(st), length(len) {}

// 10 for the operation itself, plus whatever two or three operands cost.
void SQLRSSCSubstr::EstimateCost(double& a, double& b) {
    a = 0, b = 10.0;
    for (int i = 0; i < Count(); i++) AddCost(Operand(i), a, b);
}

void SQLRSSCSubstr::Accept(SQLVisitor& v) {
    for (int i = 0; i < Count(); i++) Operand(i)->Accept(v);
    v.Visit(this);
}

void SQLRSSCSubstr::CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    for (int i = 0; i < Count(); i++) Operand(i)->CollectColumnRefs(level, mode, refs);
}

// A substring is never longer than its source, so the source's length serves as the bound. One
// nullable operand is enough to make the result nullable, matching Evaluate.
void SQLRSSCSubstr::GetColumnDescriptor(ColumnDescriptor& out) {
    ColumnDescriptor d[3];
    TruthValue nullable = TV_FALSE;
    for (int i = 0; i < Count(); i++) {
        Operand(i)->GetColumnDescriptor(d[i]);
        nullable = TruthOr(nullable, d[i].nullable);
    }
    out.Init("", d[0].type, d[0].length, d[0].multiByte, 3, nullable, 1);
}

// TV_FALSE is the neutral start for TruthOr, and the loop ends at the first TV_TRUE because
// nothing can change it any more.
TruthValue SQLRSSCSubstr::GetColumnDependence(int32_t level, List<Interval<int>>& ranges) {
    TruthValue t = TV_FALSE;
    for (int i = 0; i < Count() && t != TV_TRUE; i++) t = TruthOr(t, Operand(i)->GetColumnDependence(level, ranges));
    return t;
}

void SQLRSSCSubstr::OptimizeSubqueries() {
    for (int i = 0; i < Count(); i++) Operand(i)->OptimizeSubqueries();
}

// Has to run before Evaluate, which reads the operands' values through these pointers. Without a
// length stores[2] stays NULL, and no loop up to Count() reaches it.
SQLValueStore* SQLRSSCSubstr::GetValueStore(SQLPrepareContext& context) {
    for (int i = 0; i < Count(); i++) stores[i] = Operand(i)->GetValueStore(context);
    return &result;
}

void SQLRSSCSubstr::Reset() {
    for (int i = 0; i < Count(); i++) Operand(i)->Reset();
}

// Operands are evaluated in order and the first NULL ends the work, so a NULL source with a
// negative length gives NULL and no error. Positions are 1-based and count bytes, not characters.
void SQLRSSCSubstr::Evaluate() {
    for (int i = 0; i < Count(); i++) {
        Operand(i)->Evaluate();
        if (stores[i]->IsNull()) {
            result.SetNull();
            return;
        }
    }
    const SQLValueStore& src = *stores[0];
    int64_t L = src.GetLength();
    int64_t s = stores[1]->GetInteger();
    int64_t e;  // the first position after the substring, in 64 bits: s + n never wraps
    if (Count() == 3) {
        int64_t n = stores[2]->GetInteger();
        // Tested before the range, so a negative length fails even when the start lies behind the
        // source.
        if (n < 0) throw SQLExDESubstringError();
        e = s + n;
    } else {
        e = L + 1;
    }
    // No overlap with the source gives an empty string, not NULL. Past this test s <= L and e >= 1
    // hold, which keeps to - from below from going negative.
    if (s > L || e < 1) {
        result.SetString(0, "");
        return;
    }
    // Clips the window to the source. With "abcdef", start 3 and length 2 give e = 5 and "cd";
    // start -1 and length 4 give e = 3, from = 1, to = 3 and "ab", as the positions before 1 use
    // up part of the length.
    int64_t from = s > 1 ? s : 1;
    int64_t to = e < L + 1 ? e : L + 1;
    uint32_t n = static_cast<uint32_t>(to - from);
    // Text is taken behind an ML string's language field, so the result is a plain string; other
    // types are cut as raw bytes.
    if (src.GetType() == ZSQL_STRING || src.GetType() == ZSQL_ML_STRING)
        result.SetString(n, TextOf(src) + (from - 1));
    else
        result.SetRaw(n, src.GetBytes() + (from - 1));
}

// The length cells are tested for presence before they are compared: two substrings without a
// length can be equal, one with and one without cannot, even if both reach the same end.
bool SQLRSSCSubstr::EqualsSubstr(SQLRSSCSubstr* o) {
    if (!o->source->Equals(source.Get()) || !o->start->Equals(start.Get())) return false;
    if (o->length.IsNone() || length.IsNone()) return o->length.IsNone() && length.IsNone();
    return o->length->Equals(length.Get());
}

SQLRSSCValueExpr* SQLRSSCSubstr::Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) {
    for (int i = 0; i < Count(); i++) SubstituteCell(Cell(i), level, columns, parameters);
    return this;
}

// log.flags governs only the text of this node; the operands' Print is called either way.
void SQLRSSCSubstr::Print() {
    SQLLogger& log = *SQLLogger::Instance();
    bool on = log.flags != 0;
    if (on) log << String("Substr(") << NewLine << Indent << String("expr: ");
    source->Print();
    if (on) log << NewLine << String("start: ");
    start->Print();
    if (on) log << NewLine;
    if (length.IsNone()) {
        if (on) log << String("length unspecified");
    } else {
        if (on) log << String("length: ");
        length->Print();
    }
    if (on) log << NewLine << Unindent << String(")");
}

SQLRSSCValueExpr* SQLRSSCSubstr::Clone(SQLCloneMap* map) {
    RefPtr<SQLRSSCValueExpr> s = CloneCell(source, map);  // released again when a later step throws
    RefPtr<SQLRSSCValueExpr> st = CloneCell(start, map);
    RefPtr<SQLRSSCValueExpr> len = CloneCell(length, map);
    return new SQLRSSCSubstr(s, st, len);
}

// --- Trim ----------------------------------------------------------------------------

SQLRSSCTrim::SQLRSSCTrim(int sp, SQLRSSCValueExpr* ch, SQLRSSCValueExpr* src) : spec(sp), character(ch), source(src) {}

// Shares the given cells, as the corresponding Substr constructor does; Clone relies on it.
SQLRSSCTrim::SQLRSSCTrim(int sp, const RefPtr<SQLRSSCValueExpr>& ch, const RefPtr<SQLRSSCValueExpr>& src)
    : spec(sp), character(ch), source(src) {}

void SQLRSSCTrim::EstimateCost(double& a, double& b) {
    a = 0, b = 10.0;
    AddCost(character.Get(), a, b);
    AddCost(source.Get(), a, b);
}

void SQLRSSCTrim::Accept(SQLVisitor& v) {
    if (!character.IsNone()) character->Accept(v);
    source->Accept(v);
    v.Visit(this);
}

void SQLRSSCTrim::CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    if (!character.IsNone()) character->CollectColumnRefs(level, mode, refs);
    source->CollectColumnRefs(level, mode, refs);
}

// Trimming only shortens, so the source's length is kept as the bound. The character matters for
// nullability alone.
void SQLRSSCTrim::GetColumnDescriptor(ColumnDescriptor& out) {
    ColumnDescriptor s, c;
    source->GetColumnDescriptor(s);
    TruthValue nullable = s.nullable;
    if (!character.IsNone()) {
        character->GetColumnDescriptor(c);
        nullable = TruthOr(nullable, c.nullable);
    }
    out.Init("", s.type, s.length, s.multiByte, 3, nullable, 1);
}

TruthValue SQLRSSCTrim::GetColumnDependence(int32_t level, List<Interval<int>>& ranges) {
    TruthValue t = source->GetColumnDependence(level, ranges);
    if (t == TV_TRUE || character.IsNone()) return t;
    return TruthOr(t, character->GetColumnDependence(level, ranges));
}

void SQLRSSCTrim::OptimizeSubqueries() {
    if (!character.IsNone()) character->OptimizeSubqueries();
    source->OptimizeSubqueries();
}

// characterStore stays NULL without a character; Evaluate reads it under the same test.
SQLValueStore* SQLRSSCTrim::GetValueStore(SQLPrepareContext& context) {
    if (!character.IsNone()) characterStore = character->GetValueStore(context);
    sourceStore = source->GetValueStore(context);
    return &result;
}

void SQLRSSCTrim::Reset() {
    if (!character.IsNone()) character->Reset();
    source->Reset();
}

// The source comes first: if it is NULL the character is not evaluated, and an unusable one raises
// no error.
void SQLRSSCTrim::Evaluate() {
    source->Evaluate();
    if (sourceStore->IsNull()) {
        result.SetNull();
        return;
    }
    const char* c = " ";
    int32_t k = 1;
    if (!character.IsNone()) {
        character->Evaluate();
        if (characterStore->IsNull()) {
            result.SetNull();
            return;
        }
        c = TextOf(*characterStore);
        k = static_cast<int32_t>(characterStore->GetLength());
        // The operand must be exactly one character: one byte, or four when the first is 155. An
        // empty text fails on k > 0, which also keeps c[0] from being read, and "ab" fails because
        // k is 2.
        bool one = k > 0 && k == (static_cast<unsigned char>(c[0]) == 155 ? 4 : 1);
        if (!one) throw SQLExDETrimError();
    }
    const char* p = TextOf(*sourceStore);
    const char* end = p + sourceStore->GetLength();
    // CharLength is compared before memcmp, so whole characters are matched and memcmp never reads
    // behind end, even at a cut four-byte character.
    if (spec == LEADING || spec == BOTH)
        while (p < end && CharLength(p, end) == k && memcmp(p, c, static_cast<size_t>(k)) == 0) p += k;
    // The tail is found by walking forward, because only from the front is it known where
    // characters begin; the last byte of a four-byte character may equal the trim character.
    if (spec == TRAILING || spec == BOTH) {
        // e marks where the current run of trim characters began, or is end outside a run. For
        // BOTH on "  a b  " p is at offset 2; the blank at 3 sets e to 3, b resets it to 7, the
        // blank at 5 sets it to 5 and the one at 6 leaves it. The result is "a b".
        const char* e = end;
        for (const char* q = p; q < end;) {
            int32_t n = CharLength(q, end);
            if (n == k && memcmp(q, c, static_cast<size_t>(k)) == 0) {
                if (e == end) e = q;
            } else {
                e = end;
            }
            // Steps by the length of the character found, not by k; n is at least 1 while q < end,
            // so the walk ends.
            q += n;
        }
        end = e;
    }
    // A source made up of trim characters only leaves p == end and gives an empty string, not
    // NULL.
    result.SetString(static_cast<uint32_t>(end - p), p);
}

SQLRSSCValueExpr* SQLRSSCTrim::Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) {
    SubstituteCell(character, level, columns, parameters);
    SubstituteCell(source, level, columns, parameters);
    return this;
}

void SQLRSSCTrim::Print() {
    SQLLogger& log = *SQLLogger::Instance();
    bool on = log.flags != 0;
    if (on) log << String("Trim(") << NewLine << Indent << String("spec: ") << String(SQLTrimSpecName(spec)) << NewLine;
    if (character.IsNone()) {
        if (on) log << String("character unspecified");
    } else {
        if (on) log << String("character: ");
        character->Print();
    }
    if (on) log << NewLine << String("source: ");
    source->Print();
    if (on) log << NewLine << Unindent << String(")");
}

// The cells own the copies while the second one is made and the node is built, so a failure on the
// way frees them.
SQLRSSCValueExpr* SQLRSSCTrim::Clone(SQLCloneMap* map) {
    RefPtr<SQLRSSCValueExpr> ch = CloneCell(character, map);
    RefPtr<SQLRSSCValueExpr> src = CloneCell(source, map);
    return new SQLRSSCTrim(spec, ch, src);
}
