// Pass-through functions and text content: the two expressions, the
// process-wide text-content context and its tree over "ttqtx010" (a
// query-processor fetch with the text id and the language as parameters,
// the segments projected and sorted by sequence number).
#include "sql/expr/sqltextcontent.h"

#include <cstdio>

#include "sql/common/sqldict.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqllogger.h"
#include "sql/cond/sqlconnective.h"
#include "sql/cond/sqlpredicate.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/qdb/sqlrsqdbfetch.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/rowsource/sqlrssort.h"
#include "sql/rowsource/sqlsortspec.h"
#include "sql/schema/sqlschema.h"
#include "sql/value/sqlvaluetype.h"

// --- pass-through functions ----------------------------------------------------

void SQLRSSCPTFunc::Accept(SQLVisitor& visitor) {
    // Arguments are visited before the function itself.
    for (int more = arguments->First(); more; more = arguments->Next()) (*arguments->Current())->Accept(visitor);
    visitor.Visit(this);
}

void SQLRSSCPTFunc::CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    for (int more = arguments->First(); more; more = arguments->Next())
        (*arguments->Current())->CollectColumnRefs(level, mode, refs);
}

// Fixed, whatever the function and its arguments: nothing about the real result is known here.
void SQLRSSCPTFunc::GetColumnDescriptor(ColumnDescriptor& result) { result.Init("", ZSQL_STRING, 1234u, 1, 3, 2, 1); }

void SQLRSSCPTFunc::OptimizeSubqueries() {
    for (int more = arguments->First(); more; more = arguments->Next()) (*arguments->Current())->OptimizeSubqueries();
}

// The function has no local implementation, so a tree that still evaluates one fails here with its
// name in the message.
void SQLRSSCPTFunc::Evaluate() {
    throw SQLException("ab123", 333, String("Cannot evaluate pass-through function '") + name + String("'"));
}

void SQLRSSCPTFunc::Reset() {
    for (int more = arguments->First(); more; more = arguments->Next()) (*arguments->Current())->Reset();
}

// An argument may come back as another node, so each result is written into its list position
// while the iteration stands on it.
SQLRSSCValueExpr* SQLRSSCPTFunc::Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) {
    for (int more = arguments->First(); more; more = arguments->Next())
        arguments->SetCurrent((*arguments->Current())->Substitute(level, columns, parameters));
    return this;
}

void SQLRSSCPTFunc::Print() {
    SQLLogger& log = *SQLLogger::Instance();
    if (!log.flags) return;
    log << String("PTFunc(") << Indent << name << String("(");
    bool first = true;
    for (int more = arguments->First(); more; more = arguments->Next()) {
        if (!first) log << String(",");
        first = false;
        (*arguments->Current())->Print();
    }
    log << String(")") << Unindent << String(")");
}

// --- text content -----------------------------------------------------------------

SQLRSSCTextContent::SQLRSSCTextContent(SQLRSSCValueExpr* k, SQLRSSCValueExpr* l, int32_t c)
    : textKey(k), language(l), companyNumberExpr(nullptr), companyNumber(c) {}

// The company number is worked out in Evaluate from the expression and the table name; -1 only
// fills the field until then, and it is also what Print shows.
SQLRSSCTextContent::SQLRSSCTextContent(SQLRSSCValueExpr* k, SQLRSSCValueExpr* l, SQLRSSCValueExpr* c, const char* t)
    : textKey(k), language(l), companyNumberExpr(c), tableName(t), companyNumber(-1) {}

// The node owns all three expressions; the company number's may be NULL, which delete accepts.
SQLRSSCTextContent::~SQLRSSCTextContent() {
    delete textKey;
    delete language;
    delete companyNumberExpr;
}

// Starts from 100 and 1 and adds the cost of each expression present. The list in the loop
// contains NULL when there is no company number expression, hence the test, here and in the
// methods below.
void SQLRSSCTextContent::EstimateCost(double& a, double& b) {
    a = 100, b = 1;
    double x = 0, y = 0;
    for (SQLRSSCValueExpr* e : {textKey, language, companyNumberExpr})
        if (e) {
            e->EstimateCost(x, y);
            a += x, b += y;
        }
}

void SQLRSSCTextContent::Accept(SQLVisitor& visitor) {
    for (SQLRSSCValueExpr* e : {textKey, language, companyNumberExpr})
        if (e) e->Accept(visitor);
    visitor.Visit(this);
}

void SQLRSSCTextContent::CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    for (SQLRSSCValueExpr* e : {textKey, language, companyNumberExpr})
        if (e) e->CollectColumnRefs(level, mode, refs);
}

// The length is the 0xFFFFFFFF that Concatenate carries through instead of adding to, since a text
// can have any number of segments.
void SQLRSSCTextContent::GetColumnDescriptor(ColumnDescriptor& result) {
    result.Init("", ZSQL_STRING, uint32_t(-1), 1, 3, 2, 1);
}

TruthValue SQLRSSCTextContent::GetColumnDependence(int32_t level, List<Interval<int>>& ranges) {
    TruthValue k = textKey->GetColumnDependence(level, ranges);
    if (k == TV_TRUE) return TV_TRUE;
    return TruthOr(k, language->GetColumnDependence(level, ranges));
}

void SQLRSSCTextContent::OptimizeSubqueries() {
    for (SQLRSSCValueExpr* e : {textKey, language, companyNumberExpr})
        if (e) e->OptimizeSubqueries();
}

// Must precede Evaluate, which reads its inputs through these pointers.
SQLValueStore* SQLRSSCTextContent::GetValueStore(SQLPrepareContext& context) {
    textKeyValue = textKey->GetValueStore(context);
    languageValue = language->GetValueStore(context);
    companyNumberValue = companyNumberExpr ? companyNumberExpr->GetValueStore(context) : nullptr;
    return &resultValue;
}

void SQLRSSCTextContent::Reset() {
    for (SQLRSSCValueExpr* e : {textKey, language, companyNumberExpr})
        if (e) e->Reset();
}

// The replacement takes the old pointer's place, as Substitute may return a different node.
SQLRSSCValueExpr* SQLRSSCTextContent::Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) {
    textKey = textKey->Substitute(level, columns, parameters);
    language = language->Substitute(level, columns, parameters);
    if (companyNumberExpr) companyNumberExpr = companyNumberExpr->Substitute(level, columns, parameters);
    return this;
}

void SQLRSSCTextContent::Print() {
    SQLLogger& log = *SQLLogger::Instance();
    if (!log.flags) return;
    log << String("TextContent(") << Indent;
    textKey->Print();
    log << String(", ");
    language->Print();
    log << String(", ") << int(companyNumber) << Unindent << String(")");
}

// The copies stay in unique_ptrs until the constructor has returned; released earlier, they would
// leak if it threw. The two branches keep the two forms apart: a fixed number, or an expression
// with its table name.
SQLRSSCValueExpr* SQLRSSCTextContent::Clone(SQLCloneMap* map) {
    std::unique_ptr<SQLRSSCValueExpr> k(textKey->Clone(map)), l(language->Clone(map));
    if (!companyNumberExpr) {
        auto* c = new SQLRSSCTextContent(k.get(), l.get(), companyNumber);
        k.release(), l.release();
        return c;
    }
    std::unique_ptr<SQLRSSCValueExpr> n(companyNumberExpr->Clone(map));
    auto* c = new SQLRSSCTextContent(k.get(), l.get(), n.get(), tableName.c_str());
    k.release(), l.release(), n.release();
    return c;
}

// A NULL key or language gives a NULL string at once, without evaluating what follows or touching
// the database. The type is set first so that the NULL is a string's.
void SQLRSSCTextContent::Evaluate() {
    textKey->Evaluate();
    if (textKeyValue->IsNull()) return resultValue.SetType(ZSQL_STRING), resultValue.SetNull();
    language->Evaluate();
    if (languageValue->IsNull()) return resultValue.SetType(ZSQL_STRING), resultValue.SetNull();
    int32_t c = companyNumber;
    if (companyNumberExpr) {
        companyNumberExpr->Evaluate();
        c = SQLMapCompanyNumber(tableName.c_str(), int16_t(companyNumberValue->GetInteger()));
    }
    // Only the first byte of the language counts, "en" giving 'e'; an empty text stands for a
    // blank.
    const char letter = languageValue->GetLength() ? languageValue->GetString()[0] : ' ';
    FetchText(c, TextContentContext::Instance(), textKeyValue->GetInteger(), letter, session, resultValue);
}

// Runs the one tree that all text expressions share, adapting it first to the company and session
// asked for. After company 100 in session 1, a call for 100 in session 2 closes and attaches
// again, and one for 200 builds a new tree.
void SQLRSSCTextContent::FetchText(int32_t c, TextContentContext* context, int32_t textId, char letter,
                                   int32_t sessionId, SQLValueStore& result) {
    // The tree is built for one company's table and cannot be redirected. attachedSession goes
    // back to 0, meaning none, because the next tree starts unattached.
    if (context->fetchTree && context->companyNumber != c) {
        context->fetchTree.reset();
        context->attachedSession = 0;
    }
    if (!context->fetchTree) context->BuildFetchTree(c);
    SQLExecTree& tree = *context->fetchTree;
    // The old session's hold is closed before the tree is attached to another one.
    if (context->attachedSession && context->attachedSession != sessionId) {
        tree.Close();
        context->attachedSession = 0;
    }
    if (!context->attachedSession) {
        tree.Attach(sessionId);
        context->attachedSession = sessionId;
    }
    // Set after any rebuild, which declares the parameters anew, and before Exec, whose filter
    // compares with them.
    context->textKeyParameter.SetInteger(textId);
    context->languageParameter.SetChar(letter);
    try {
        tree.Exec();
        bool first = true;
        while (tree.Fetch()) {
            // This store holds the current row only, so the segment is added to the result before
            // the next Fetch. The first one replaces what an earlier evaluation left.
            const SQLValueStore& t = *context->textColumnValue;
            if (first) result.SetString(t.GetLength(), t.GetString());
            else result.AppendBytes(t.GetString(), t.GetLength());
            first = false;
        }
        // No row at all gives NULL, which differs from a text whose segments are blank.
        if (first) {
            result.SetType(ZSQL_STRING);
            result.SetNull();
        } else {
            // Trimmed once at the end: blanks closing an inner segment belong to the text, as "abc
            // " and "def" make "abc def".
            result.TrimTrailingBlanks();
        }
    } catch (...) {
        // The tree outlives the call, so it is broken off on failure as well as on success, ready
        // for the next Exec.
        tree.Break();
        throw;
    }
    tree.Break();
}

// --- the context --------------------------------------------------------------------

namespace {
// NULL until the first Instance() and again after Release().
TextContentContext* instance = nullptr;
}  // namespace

TextContentContext::TextContentContext() {}

TextContentContext* TextContentContext::Instance() {
    if (!instance) instance = new TextContentContext;
    return instance;
}

// Lets a caller ask without creating the context, which Instance() would do.
bool TextContentContext::Exists() { return instance != nullptr; }

// The tree goes first because its comparisons point at the parameters inside the context. A later
// Instance() starts afresh.
void TextContentContext::Release() {
    if (!instance) return;
    instance->fetchTree.reset();
    delete instance;
    instance = nullptr;
}

// Keeps the tree and gives up only the session; the next FetchText attaches it again without a
// rebuild.
void TextContentContext::CloseSession() {
    if (!attachedSession) return;
    if (fetchTree) fetchTree->Close();
    attachedSession = 0;
}

// Builds, from the inside out, fetch, filter on text id and language, projection and sort, then
// optimizes and prepares the whole. The old tree is dropped first, as it uses the same parameters.
void TextContentContext::BuildFetchTree(int32_t c) {
    fetchTree.reset();
    SQLSchema* schema = SQLSchemaCache::Get("ttqtx010", c);
    // Gives the schema back on every way out, exceptions included.
    struct Release {
        SQLSchema* s;
        ~Release() { s->Release(); }
    } release{schema};
    const int32_t ctxt = schema->GetColumnIndex("ctxt"), clan = schema->GetColumnIndex("clan");
    const int32_t seqe = schema->GetColumnIndex("seqe"), text = schema->GetColumnIndex("text");
    textKeyParameter.Declare(ZSQL_INTEGER, 0, 1);
    languageParameter.Declare(ZSQL_STRING, 0, 1);
    SQLRowSourcePtr fetch(CreateTextContentFetch(c));
    auto column = [&](int32_t i) { return new SQLRSSCColumnRef(*schema->GetColumnDescriptor(i), i, 0); };
    // Builds "column i = parameter p" as a comparison of two one-element lists. The parameter is
    // referred to by address, so setting its value later is enough to search for another text.
    auto equal = [&](int32_t i, SQLParameter* p) {
        auto* l = new pSQLRSSCValueExprList;
        l->Append(column(i));
        auto* r = new pSQLRSSCValueExprList;
        r->Append(new SQLRSSCParameterRef(p));
        return new SQLRSSCComparison(l, r, 0);
    };
    SQLSearchCondPtr cond(new SQLRSSCAnd(equal(ctxt, &textKeyParameter), equal(clan, &languageParameter)));
    SQLRowSourcePtr filter(new SQLRSFilter(std::move(fetch), std::move(cond)));
    // The order is relied on below: column 0, the sequence number, is the sort key, and column 1,
    // the text, is what FetchText reads.
    auto* list = new SQLRSSCValueExprRefPtrList;
    list->Append(RefPtr<SQLRSSCValueExpr>(column(seqe)));
    list->Append(RefPtr<SQLRSSCValueExpr>(column(text)));
    SQLRowSourcePtr project(new SQLRSProject(std::move(filter), list, 0));
    auto* specs = new SQLSortSpecList;
    specs->Append(SQLSortSpec(0, -1, 0));
    SQLRowSourcePtr sort(new SQLRSSort(std::move(project), specs, 1));
    SQLRowSourcePtr tree = SQLOptimizeRowSource(std::move(sort));
    SQLPrepareContext context;
    tree->Prepare(context);
    // Taken only now, since optimizing may return a different tree and the store belongs to the
    // prepared one.
    textColumnValue = tree->GetValueStoreAddr(1);
    // Assigned last: if a step above throws, fetchTree stays empty and the next FetchText builds
    // again instead of running a half-made tree.
    fetchTree = std::move(tree);
    companyNumber = c;
}
