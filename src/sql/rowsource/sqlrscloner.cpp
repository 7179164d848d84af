// SQLRSCloner: the key of an execution, the clone cache and the
// operations passed to the template.
#include "sql/rowsource/sqlrscloner.h"

#include <cstring>

#include "sql/common/sqllogger.h"
#include "sql/exectree/sqlrsvisitors.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/rowsource/sqlhints.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/rowsource/sqlrsrefuse.h"
#include "sql/value/sqlparameter.h"

namespace {

uint32_t HashKey(IntArray* const& key) {
    // The integers as little-endian bytes, in order.
    uint32_t crc = 0;
    int32_t n = key->Count();
    unsigned char* bytes = new unsigned char[static_cast<size_t>(n) * 4 + 1];
    for (int32_t i = 0; i < n; i++) {
        uint32_t v = static_cast<uint32_t>(*key->At(i));
        for (int b = 0; b < 4; b++) bytes[i * 4 + b] = static_cast<unsigned char>(v >> (8 * b));
    }
    crc = SQLCrc32(bytes, static_cast<size_t>(n) * 4);
    delete[] bytes;
    return crc;
}

int EqualKeys(IntArray* const& a, IntArray* const& b) {
    if (a->Count() != b->Count()) return 0;
    for (int32_t i = 0; i < a->Count(); i++)
        if (*a->At(i) != *b->At(i)) return 0;
    return 1;
}

bool TraceClones() { return SQLLogger::Instance()->TraceOn(SQL_TRACE_OPTIMIZE); }

}  // namespace

SQLRSCloner::SQLRSCloner(List<SQLParameter*>* params, SQLRowSourcePtr t, const int32_t* setting)
    : tmpl(std::move(t)), cache(new CloneCache(54, HashKey, EqualKeys)), setting(setting) {
    if (params)
        for (int more = params->First(); more; more = params->Next()) parameters.Append(*params->Current());
}

SQLRSCloner::~SQLRSCloner() {
    if (!currentCached) {
        delete current;
        delete currentKey;
    }
    for (int more = cache->First(); more; more = cache->Next()) {
        delete *cache->Current();
        delete *cache->CurrentKey();
    }
    cache.reset();
    tmpl.reset();
}

void SQLRSCloner::CollectOuterColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    tmpl->CollectOuterColumnRefs(level, mode, refs);
}

void SQLRSCloner::ReplaceOuterColumnRefs(int32_t level, List<int>& columns, List<SQLParameter*>& params) {
    tmpl->ReplaceOuterColumnRefs(level, columns, params);
}

// The template's conditions are not walked here: the cloner never claims
// that its rows are all rejected.
bool SQLRSCloner::RejectsAllOnNullifiedCols(int32_t, List<Interval<int>>&) { return false; }

void SQLRSCloner::PushHints(SQLHints* hints) {
    if (!hints) return;
    tmpl.reset(new SQLRSHints(*hints, std::move(tmpl)));
}

SQLRowSourcePtr SQLRSCloner::PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) {
    tmpl.reset(new SQLRSFilter(std::move(tmpl), std::move(condition)));
    rest.reset();
    return self;
}

// Filters and nullifies pushed to the cloner live in its template: a join
// above pulls none of them.
SQLRowSourcePtr SQLRSCloner::PullFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition) {
    return SQLRSPullNoFilter(std::move(self), condition);
}
SQLRowSourcePtr SQLRSCloner::PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition) {
    return SQLRSPullNoNullify(std::move(self), columns, condition);
}
// A join above may offer its ordering or grouping (a RIGHT OUTER
// company-number join ordered on its right columns): the cloner refuses, so
// the sort or grouping stays above it.
int SQLRSCloner::PushSort(SQLSortSpecList*, int&) { return 0; }
SQLRowSourcePtr SQLRSCloner::PushGroup(SQLRowSourcePtr self, SQLGroupColumns*, SQLGroupSpecList*, int& accepted) {
    return SQLRSDeclineGroup(std::move(self), accepted);
}

SQLRowSourcePtr SQLRSCloner::PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) {
    SQLRSSCValueExprRefPtrList* copy = new SQLRSSCValueExprRefPtrList();
    for (int more = list.First(); more; more = list.Next()) copy->Append(*list.Current());
    tmpl.reset(new SQLRSProject(std::move(tmpl), copy, distinct));
    return self;
}

// Each execution runs a copy made then: nothing is prepared beforehand, no
// join is combined with the cloner, and a row limit stays with the cloner
// (its own Fetch counts it) rather than with copies not yet made.
bool SQLRSCloner::RowSetIsPrepared() { return false; }
SQLRowSourcePtr SQLRSCloner::CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*&, int32_t&,
                                         pSQLRSSCSearchCondList*, int& combined) {
    return SQLRSDeclineJoin(std::move(self), combined);
}
int SQLRSCloner::DoSetMaxRows(int32_t) { return 0; }

SQLRowSourcePtr SQLRSCloner::DoClone(SQLCloneMap* map) {
    SQLRowSourcePtr t = tmpl->Clone(map);
    return SQLRowSourcePtr(new SQLRSCloner(&parameters, std::move(t), setting));
}

int SQLRSCloner::DoPrepare(SQLPrepareContext& context) {
    savedContext.reset(new SQLPrepareContext(context));
    int32_t n = tmpl->GetNumCols();
    values.reset(new SQLValueStore[n > 0 ? n : 1]);
    return 0;
}

void SQLRSCloner::Cache(IntArray* key, SQLRowSource* clone) {
    try {
        cache->Insert(key, clone);
        currentCached = 1;
    } catch (...) {
        currentCached = 0;
    }
}

void SQLRSCloner::MakeClone(IntArray* key) {
    SQLRowSourcePtr clone;
    try {
        // The parameter list is the clone context: the copy refers to the
        // same parameters.
        clone = tmpl->Clone(reinterpret_cast<SQLCloneMap*>(&parameters));
        SQLLogger& log = *SQLLogger::Instance();
        if (TraceClones()) {
            log << String("Clone: ") << NewLine;
            clone->Print();
        }
        clone = SQLOptimizeRowSource(std::move(clone));
        if (TraceClones()) {
            log << String("Clone (opt): ") << NewLine;
            clone->Print();
        }
        clone->Prepare(*savedContext);
        clone->Attach(sessionId);
    } catch (...) {
        delete key;
        current = nullptr;
        currentKey = nullptr;
        throw;
    }
    clonesMade++;
    current = clone.release();
    currentKey = key;
    Cache(key, current);
}

void SQLRSCloner::DoExec() {
    nullResult = 0;
    std::unique_ptr<IntArray> key(new IntArray());
    for (int more = parameters.First(); more; more = parameters.Next()) {
        const SQLValueStore& v = (*parameters.Current())->Value();
        if (v.IsNull()) {
            nullResult = 1;
            return;
        }
        int32_t first32;
        memcpy(&first32, &v.value, sizeof first32);
        key->Append(first32);
    }
    key->Append(setting ? *setting : 0);

    if (!(currentKey && current && EqualKeys(currentKey, key.get()))) {
        if (current && !currentCached) {
            Cache(currentKey, current);
            if (!currentCached) {
                delete current;
                delete currentKey;
            }
        }
        current = nullptr;
        currentKey = nullptr;
        currentCached = 0;
        try {
            current = *cache->Find(key.get());
            currentCached = 1;
        } catch (const HashExNotExists&) {
            MakeClone(key.release());
        }
    }
    // A clone detached by Close is attached again to the current session.
    if (current->GetState() < SQL_RS_ATTACHED) current->Attach(sessionId);
    current->Exec();
}

int SQLRSCloner::DoFetch() {
    if (nullResult || !current) return 0;
    int r = current->Fetch();
    if (r > 0) {
        int32_t n = tmpl->GetNumCols();
        for (int32_t i = 0; i < n; i++) values[i].Copy(*current->GetValueStoreAddr(i));
    }
    return r;
}

int32_t SQLRSCloner::DoSkipRows(int32_t n) {
    if (nullResult || !current) return 0;
    return current->SkipRows(n);
}

int SQLRSCloner::DoBreak() {
    if (nullResult || !current) return 0;
    return current->Break();
}

void SQLRSCloner::DetachClones() {
    if (current && !currentCached) {
        SQLDetachVisitor d;
        current->Accept(d);
    }
    for (int more = cache->First(); more; more = cache->Next()) {
        SQLDetachVisitor d;
        (*cache->Current())->Accept(d);
    }
}

void SQLRSCloner::DoPrint() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String("SQLRSCloner(") << NewLine << Indent << String("CompnrParameters: ");
    bool first = true;
    for (int more = parameters.First(); more; more = parameters.Next()) {
        if (!first) log << String(",");
        first = false;
        (*parameters.Current())->Print();
    }
    log << NewLine;
    tmpl->Print();
    log << Unindent << String(")") << NewLine;
}

void SQLRSCloner::AcceptChildren(SQLVisitor& visitor) {
    visitor.Visit(this);
    visitor.Push(this);
}
