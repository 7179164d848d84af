// The usage map of the tree simplification, its split and merge for joins,
// its dump, and the visitor that records the columns an expression reads.
#include "sql/optimize/sqlsimplifyinfo.h"

#include <cstdio>

#include "platform/lang/data_lang.h"
#include "sql/common/sqllogger.h"
#include "sql/cond/sqlsubquerypred.h"
#include "sql/exectree/sqlrowsource.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlfunction.h"

namespace {

SQLLogger& Log() { return *SQLLogger::Instance(); }

// The count is clamped to 0 to 63, so the shifts by a language index below it and by 64 - n in
// SQLAllLanguages stay within the width of a 64-bit word.
int LanguageCount() {
    int n = data_lang_active_count();
    return n < 0 ? 0 : n > 63 ? 63 : n;
}

}  // namespace

// The stored flag wins when it is 1; otherwise the added one is taken. Stored {1, 1} merged with
// added {2, 0} gives {3, 1}.
ColumnUsageInfo ColumnUsageInfo::Merge(const ColumnUsageInfo& stored, const ColumnUsageInfo& added) {
    return ColumnUsageInfo{stored.languages | added.languages, stored.langInd == 1 ? 1 : added.langInd};
}

void ColumnUsageInfo::Print() const {
    SQLLogger& log = Log();
    log << String("[");
    // The star stands for a full set. A set without any of the active languages prints as empty
    // brackets, which still marks a recorded column.
    if (SQLHasAllLanguages(languages)) {
        log << String("*");
    } else {
        bool first = true;
        for (int i = 0; i < LanguageCount(); i++) {
            if (!(languages & (uint64_t(1) << i))) continue;
            if (!first) log << String(",");
            first = false;
            log << String(data_lang_name(i));
        }
    }
    if (langInd == 1) log << String(":langInd");
    log << String("]");
}

uint64_t SQLAllLanguages() {
    int n = LanguageCount();
    // Zero languages need their own case because a shift by 64 is undefined. For n = 3 the shift
    // by 61 leaves 7, bits 0 to 2.
    return n == 0 ? 0 : (~uint64_t(0) >> (64 - n));
}

uint64_t SQLLanguagesOf(int32_t language) {
    return language >= 0 && language < 64 ? uint64_t{1} << language : SQLAllLanguages();
}

bool SQLHasAllLanguages(uint64_t languages) {
    uint64_t all = SQLAllLanguages();
    return (languages & all) == all;
}

// Comparing instead of subtracting keeps the result right for ids so far apart that their
// difference would overflow.
int UsageKeyCompare(const int32_t& a, const int32_t& b, void*) { return a > b ? 1 : a < b ? -1 : 0; }

SQLSimplifyInfo::SQLSimplifyInfo() : SQLSimplifyInfo(new SQLUsageMap(UsageKeyCompare, nullptr, 0)) {}

// Takes ownership of m. The iterator is built on the same map, so whoever replaces or gives away
// the map must deal with the iterator too, as Split and MergeBack do.
SQLSimplifyInfo::SQLSimplifyInfo(SQLUsageMap* m)
    : map(m), iterator(new SkipListIterator<int32_t, ColumnUsageInfo>(m)) {}

SQLSimplifyInfo::~SQLSimplifyInfo() {
    iterator.reset();  // before the map it is registered in
    map.reset();
}

// Find reports a missing id by throwing, so the catch branch is the normal path for the first use
// of a column. Later uses widen the stored entry in place and never narrow it.
void SQLSimplifyInfo::AddColumnUsage(int32_t id, const ColumnUsageInfo& usage) {
    try {
        ColumnUsageInfo* stored = map->Find(id);
        *stored = ColumnUsageInfo::Merge(*stored, usage);
    } catch (const SkipListExNotExists&) {
        map->Insert(id, usage);
    }
}

uint64_t SQLSimplifyInfo::GetColumnUsage(int32_t id) {
    try {
        return map->Find(id)->languages;
    } catch (const SkipListExNotExists&) {
        // A result of 0 is ambiguous: a column can be recorded with an empty language set, as the
        // union does for columns its parent does not read. IsUsed tells the two cases apart.
        return 0;
    }
}

bool SQLSimplifyInfo::IsUsed(int32_t id) {
    try {
        map->Find(id);
        return true;
    } catch (const SkipListExNotExists&) {
        return false;
    }
}

// The caller owns the result, whose mapping starts empty. With n = 3 and ids 1, 4 and 5, this info
// keeps 1 and the new one holds 1 and 2, so a right child sees its own numbering from 0.
SQLSimplifyInfo* SQLSimplifyInfo::Split(int32_t n) {
    SQLUsageMap* upper = map->Split(n);
    Increment lower(-n);
    upper->Transform([&lower](int32_t id) { return lower(id); });
    // An iterator that stood on a moved node went with it: a fresh one.
    iterator.reset(new SkipListIterator<int32_t, ColumnUsageInfo>(map.get()));
    return new SQLSimplifyInfo(upper);
}

// Undoes Split and needs the same n. With n = 3, right's ids 1 and 2 become 4 and 5 again, which
// puts them behind left's ids below 3. Right's mapping is left as it is.
void SQLSimplifyInfo::MergeBack(int32_t n, SQLSimplifyInfo* right, SQLSimplifyInfo* left) {
    Increment raise(n);
    right->map->Transform([&raise](int32_t id) { return raise(id); });
    // The right iterator moves with the nodes; it is dropped first so that
    // it does not outlive its place.
    right->iterator.reset();
    // The release gives the pointer up, so right's destructor does not delete the map a second
    // time.
    left->map->Merge(right->map.release());
}

// With mapping [0, -1, 1], id 2 becomes 1, id 1 becomes -1 because it was removed, and id 7 stays
// 7.
int32_t SQLSimplifyInfo::Mapped(int32_t id) const {
    if (id < 0 || id >= mapping.Count()) return id;
    return *mapping.At(id);
}

void SQLSimplifyInfo::PrintUsage() {
    SQLLogger& log = Log();
    log << String("ColumnUsageInfo: ");
    // A local iterator is used so that a dump does not move the member iterator, which nodes use
    // for their own pass over the map.
    SkipListIterator<int32_t, ColumnUsageInfo> it(map.get());
    bool first = true;
    for (int more = it.First(); more; more = it.Next()) {
        if (!first) log << String(",");
        first = false;
        log << static_cast<int>(*it.Key()) << String(":");
        it.Value()->Print();
    }
    log << NewLine;
}

void SQLSimplifyInfo::Print() {
    SQLLogger& log = Log();
    log << String("SQLRSSimplifyInfo:") << Indent << NewLine;
    PrintUsage();
    if (mapping.Count() > 0) {
        log << String("column id mapping: [");
        for (int32_t i = 0; i < mapping.Count(); i++) {
            if (i) log << String(",");
            log << static_cast<int>(*mapping.At(i));
        }
        log << String("]") << NewLine;
    }
    log << Unindent;
}

void SQLSimplifyTrace(SQLRowSource* node, const char* className, SQLSimplifyInfo* info, const char* suffix) {
    SQLLogger& log = Log();
    // Leaves before anything is formatted, since this is called on entry and exit of the nodes
    // even when tracing is off.
    if (!log.TraceOn(SQL_TRACE_SIMPLIFY)) return;
    char address[32];
    if (info) snprintf(address, sizeof address, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(info)));
    else snprintf(address, sizeof address, "NULL");
    log << String("[") << static_cast<int>(node->SequenceId()) << String("]") << String(className)
        << String(": SQLRSSimplifyInfo (") << String(address) << String(") (") << String(suffix) << String(")");
    if (info) {
        log << String(": ");
        info->Print();
    } else {
        log << NewLine;
    }
}

// The null info tells the subquery's root that no parent narrows its columns, so a projection or
// grouping there keeps its outputs. The raw pointer is taken first because the call moves the
// owner away, and the result is stored back because a node may replace itself.
void SQLSimplifyTreeVisitor::Visit(SQLRSSCExists* e) {
    SQLRowSourcePtr& root = e->Source();
    SQLRowSource* r = root.get();
    root = r->SimplifyTree(std::move(root), nullptr);
}

void SQLSimplifyTreeVisitor::Visit(SQLRSSCInSubquery* e) {
    SQLRowSourcePtr& root = e->Source();
    SQLRowSource* r = root.get();
    root = r->SimplifyTree(std::move(root), nullptr);
}

void SQLSimplifyTreeVisitor::Visit(SQLRSSCColumnRef* r) {
    // Only a sum of 0 refers to the level being recorded: outer level -1 met at depth 1 counts,
    // outer level 0 at depth 1 does not.
    if (r->GetOuterLevel() + Depth() != 0) return;
    info->AddColumnUsage(r->GetColumnIndex(), ColumnUsageInfo{languages, 0});
}

void SQLSimplifyTreeVisitor::RecordArgument(SQLRSSCValueExpr* argument, int32_t languageIndex, int32_t langInd) {
    if (!argument) return;
    if (!argument->IsColumnRef()) {
        argument->Accept(*this);  // its columns are read as plain values
        return;
    }
    // For a plain column the request shrinks to the one language the function reads. With
    // languages 7 and index 1 the entry gets 2; with languages 5 it gets 0, yet the column is
    // recorded and so still counts as used.
    SQLRSSCColumnRef* r = static_cast<SQLRSSCColumnRef*>(argument);
    if (r->GetOuterLevel() + Depth() != 0) return;
    uint64_t bit = languageIndex >= 0 && languageIndex < 64 ? uint64_t(1) << languageIndex : 0;
    info->AddColumnUsage(r->GetColumnIndex(), ColumnUsageInfo{languages & bit, langInd});
}

void SQLSimplifyTreeVisitor::Visit(SQLRSSCMLOneLang* f) { RecordArgument(f->FirstArgument(), f->LanguageIndex(), 0); }
// The 1 records that the language of the value is asked for, which the merge then keeps for this
// column.
void SQLSimplifyTreeVisitor::Visit(SQLRSSCMLLangOf* f) { RecordArgument(f->FirstArgument(), f->LanguageIndex(), 1); }
void SQLSimplifyTreeVisitor::Visit(SQLRSSCMLCheckInLang* f) {
    RecordArgument(f->FirstArgument(), f->LanguageIndex(), 0);
}
