// SimplifyTree of the operators: each node learns which of its output
// columns its parent uses; projections drop the columns nobody uses, and
// every node above renumbers its references through the mapping its child
// answers.
#include <vector>

#include "sql/common/sqllogger.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/optimize/sqlcolumnrefs.h"
#include "sql/optimize/sqlsimplifyinfo.h"
#include "sql/rowsource/sqlrscompnrjoin.h"
#include "sql/rowsource/sqlrsconstleftouterjoin.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsjoin.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/rowsource/sqlrssort.h"

namespace {

// The mapping as a vector, for the renumbering walks.
std::vector<int32_t> MappingOf(SQLSimplifyInfo* info) {
    // Indexed by old column id, holding the new id or -1 for a removed column.
    std::vector<int32_t> m;
    for (int32_t i = 0; i < info->Mapping().Count(); i++) m.push_back(*info->Mapping().At(i));
    return m;
}

// Records what a condition reads into info's map (a throw-away map when
// there is no info: its subqueries are simplified all the same).
void RecordCondition(SQLRSSCSearchCond* condition, SQLSimplifyInfo* info) {
    if (!condition) return;
    SQLSimplifyInfo scratch;
    // A condition has no parent that narrows its languages, so it starts from the full set; the
    // multi-language functions inside it narrow their own arguments.
    SQLSimplifyTreeVisitor v(info ? info : &scratch, SQLAllLanguages());
    condition->Accept(v);
}

// The usage of column i while the iterator walks the map in one pass with
// i ascending; NULL when the column is not used.
ColumnUsageInfo* UsageAt(SkipListIterator<int32_t, ColumnUsageInfo>& it, int& more, int32_t i) {
    // One step is enough because the keys ascend and i grows by one per call, so at most one key
    // can have fallen behind. With keys 1 and 4, i = 1 finds its entry, i = 2 steps on to 4 and
    // answers NULL, and i = 4 finds the second. Skipping values of i would break this.
    if (more && *it.Key() < i) more = it.Next();
    if (more && *it.Key() == i) return it.Value();
    return nullptr;
}

}  // namespace

// The child gets the parent's own info, so its mapping reaches the parent unchanged. That fits a
// node whose output columns are those of its child.
SQLRowSourcePtr SQLRSUnary::SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) {
    Own(self);
    // Sort and cloner trace their pass; nullify, hints and prepare do not.
    const char* name = GetKind() == SQL_RS_SORT ? "SQLRSSort" : GetKind() == SQL_RS_CLONER ? "SQLRSCloner" : nullptr;
    if (name) SQLSimplifyTrace(this, name, info, "in");
    // A sort reads its key columns whether the parent uses them or not, and
    // follows the child's renumbering of them.
    SQLSortSpecList* keys = GetKind() == SQL_RS_SORT && info ? static_cast<SQLRSSort*>(this)->Specs() : nullptr;
    if (keys)
        for (int more = keys->First(); more; more = keys->Next())
            info->AddColumnUsage(keys->Current()->columnId,
                                 ColumnUsageInfo{SQLLanguagesOf(keys->Current()->language), 0});
    SQLRowSource* c = child.get();
    child = c->SimplifyTree(std::move(child), info);
    // The keys were recorded before the child ran, so a projection below has kept their columns.
    // With mapping [0, -1, 1] a key on column 2 now reads column 1. Without info there is no
    // mapping to follow.
    if (keys && info->HasMapping())
        for (int more = keys->First(); more; more = keys->Next())
            keys->Current()->columnId = info->Mapped(keys->Current()->columnId);
    if (name) SQLSimplifyTrace(this, name, info, "out");
    return self;
}

// The condition must be recorded before the child runs, because the child decides from this map
// what to drop. Its columns stay in the filter's output even if the parent does not read them, and
// parent and condition follow the same mapping.
SQLRowSourcePtr SQLRSFilter::SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) {
    Own(self);
    SQLSimplifyTrace(this, "SQLRSFilter", info, "in");
    RecordCondition(condition.get(), info);
    SQLRowSource* c = child.get();
    child = c->SimplifyTree(std::move(child), info);
    if (info && info->HasMapping()) SQLMapColumnRefs(condition.get(), MappingOf(info));
    SQLSimplifyTrace(this, "SQLRSFilter", info, "out");
    return self;
}

SQLRowSourcePtr SQLRSConstLeftOuterJoin::SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) {
    Own(self);
    SQLSimplifyTrace(this, "SQLRSConstLeftOuterJoin", info, "in");
    RecordCondition(condition.get(), info);
    SQLRowSource* c = child.get();
    child = c->SimplifyTree(std::move(child), info);
    // Descriptors made for the old column layout no longer fit once the child has renumbered;
    // without a mapping the positions are unchanged and they can stay.
    if (info && info->HasMapping()) {
        if (condition) SQLMapColumnRefs(condition.get(), MappingOf(info));
        DropDescriptors();
    }
    SQLSimplifyTrace(this, "SQLRSConstLeftOuterJoin", info, "out");
    return self;
}

// Join columns are numbered left side first, then right. The usage map is cut at that border, each
// side is simplified with its own part, and the two answers are joined into one mapping over the
// old ids. For the condition and the parameters, recording comes before the cut and renumbering
// after both sides are done.
SQLRowSourcePtr SQLRSJoin::SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) {
    Own(self);
    const char* name = GetKind() == SQL_RS_COMPNR_JOIN ? "SQLRSCompnrJoin" : "SQLRSJoin";
    SQLSimplifyTrace(this, name, info, "in");
    // Has to precede the Split, which carries the condition's right-hand columns over to the right
    // side's info.
    RecordCondition(condition.get(), info);
    if (!info) {
        // A root join: every column stays.
        SQLRowSource* c = left.get();
        left = c->SimplifyTree(std::move(left), nullptr);
        c = right.get();
        right = c->SimplifyTree(std::move(right), nullptr);
        SQLSimplifyTrace(this, name, info, "out");
        return self;
    }
    // The join needs the columns that supply its parameters.
    for (int more = outerRefIds.First(); more; more = outerRefIds.Next())
        info->AddColumnUsage(*outerRefIds.Current(), ColumnUsageInfo{SQLAllLanguages(), 0});
    // Both column counts are taken before the children run, since they describe the old numbering:
    // nL is the border for Split and MergeBack, and nR is the number of right entries the mapping
    // needs.
    int32_t nL = left->GetNumCols();
    std::unique_ptr<SQLSimplifyInfo> rightInfo(info->Split(nL));
    int32_t nR = right->GetNumCols();
    SQLSimplifyTrace(this, name, info, "left");
    SQLSimplifyTrace(this, name, rightInfo.get(), "right");
    SQLRowSource* c = left.get();
    // The left child writes its answer straight into info, where it forms the first nL entries of
    // the join's mapping.
    left = c->SimplifyTree(std::move(left), info);
    c = right.get();
    right = c->SimplifyTree(std::move(right), rightInfo.get());
    // A left side without columns has an empty mapping: the right side's
    // renumbering must still reach the parent.
    const bool renumbered = info->HasMapping() || rightInfo->HasMapping();
    // If only the right side renumbered, the left part is filled with the identity so that the
    // right entries start at index nL.
    if (rightInfo->HasMapping() && !info->HasMapping())
        for (int32_t i = 0; i < nL; i++) info->Mapping().Append(i);
    if (renumbered) {
        DropDescriptors();
        // Right ids now start after the columns the left side has kept. If a left side of 3
        // answered [0, -1, 1], newL is 2; a right side of 2 that answered [-1, 0] adds -1 and 2,
        // giving [0, -1, 1, -1, 2].
        int32_t newL = left->GetNumCols();
        for (int32_t i = 0; i < nR; i++) {
            int32_t m = rightInfo->HasMapping() ? *rightInfo->Mapping().At(i) : i;
            info->Mapping().Append(m < 0 ? -1 : m + newL);
        }
        std::vector<int32_t> mapping = MappingOf(info);
        for (int more = outerRefIds.First(); more; more = outerRefIds.Next()) {
            int32_t id = *outerRefIds.Current();
            // These columns were recorded as used above, so they are renumbered like the
            // condition. An id outside the mapping stays as it is.
            if (id >= 0 && id < static_cast<int32_t>(mapping.size())) *outerRefIds.Current() = mapping[static_cast<size_t>(id)];
        }
        if (condition) SQLMapColumnRefs(condition.get(), mapping);
    }
    // Gives the caller back the entries that Split took out, renumbered or not. The old nL is
    // right here because the usage map keeps the old ids; only the mapping leads to the new ones.
    // After this rightInfo has no map and must not be read through it.
    SQLSimplifyInfo::MergeBack(nL, rightInfo.get(), info);
    SQLSimplifyTrace(this, name, info, "out");
    return self;
}

SQLRowSourcePtr SQLRSCompnrJoin::SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) {
    Own(self);
    // The company-number columns are read for every left row.
    if (info)
        for (int more = compnrColumnIds.First(); more; more = compnrColumnIds.Next())
            info->AddColumnUsage(*compnrColumnIds.Current(), ColumnUsageInfo{SQLAllLanguages(), 0});
    // The base method returns the same node it was given, so the members may still be used
    // afterwards. The ids must be recorded before this call and mapped after it.
    self = SQLRSJoin::SimplifyTree(std::move(self), info);
    if (info && info->HasMapping())
        for (int more = compnrColumnIds.First(); more; more = compnrColumnIds.Next())
            *compnrColumnIds.Current() = info->Mapped(*compnrColumnIds.Current());
    return self;
}

// The elements are owned one by one, and the reset frees only the array. The loop runs to count
// because SimplifyTree has already shortened the expression list when it calls this.
void SQLRSProject::DropDescriptors() {
    if (descriptors)
        for (int32_t i = 0; i < count; i++) delete descriptors[i];
    descriptors.reset();
}

// Two numberings meet here: info describes this node's outputs and receives their mapping, while
// childInfo collects the child columns that the remaining expressions read. If the parent uses
// outputs 0 and 2 of three, output 1 is removed and info gets [0, -1, 1].
SQLRowSourcePtr SQLRSProject::SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) {
    Own(self);
    SQLSimplifyTrace(this, "SQLRSProject", info, "in");
    SQLSimplifyInfo childInfo;
    // With distinct set, every expression stays, because dropping one would change which rows
    // count as duplicates.
    bool keepAll = !info || distinct == 1;
    SkipListIterator<int32_t, ColumnUsageInfo>* it = info ? &info->Iterator() : nullptr;
    int more = keepAll ? 0 : it->First();
    int32_t i = 0, j = 0;
    int removed = 0;
    // i counts old positions and advances past removed expressions too, while j numbers the
    // remaining ones. The walk relies on Next after RemoveCurrent reaching the expression that
    // followed the removed one.
    for (int e = expressions.First(); e; e = expressions.Next(), i++) {
        uint64_t languages = SQLAllLanguages();
        if (!keepAll) {
            ColumnUsageInfo* u = UsageAt(*it, more, i);
            if (!u) {
                expressions.RemoveCurrent();
                info->Mapping().Append(-1);
                removed = 1;
                continue;
            }
            languages = u->languages;
        }
        SQLSimplifyTreeVisitor v(&childInfo, languages);
        expressions.Current()->Get()->Accept(v);
        if (info) info->Mapping().Append(j);
        j++;
    }
    if (removed) DropDescriptors();
    // If the parent reads nothing, a constant keeps the projection from having no columns at all.
    // It gets no mapping entry, as no old column corresponds to it.
    if (expressions.Count() == 0) expressions.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCIntegerConst(0)));
    SQLRowSource* c = child.get();
    child = c->SimplifyTree(std::move(child), &childInfo);
    if (childInfo.HasMapping()) {
        std::vector<int32_t> mapping = MappingOf(&childInfo);
        for (int e = expressions.First(); e; e = expressions.Next()) SQLMapColumnRefs(expressions.Current()->Get(), mapping);
    }
    SQLSimplifyTrace(this, "SQLRSProject", info, "out");
    return self;
}

// The first m expressions pass child columns through and the rest are the extension. Unlike
// SQLRSProject this node drops no single outputs: it stays whole if an extension column is used,
// or else takes itself out of the tree.
SQLRowSourcePtr SQLRSProjectExtension::SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) {
    Own(self);
    SQLSimplifyTrace(this, "SQLRSProjectExtension", info, "in");
    SQLSimplifyInfo childInfo;
    int32_t m = passThrough;
    bool requested = info == nullptr;
    SkipListIterator<int32_t, ColumnUsageInfo>* it = info ? &info->Iterator() : nullptr;
    int more = info ? it->First() : 0;
    std::vector<char> visited;
    int32_t i = 0;
    for (int e = expressions.First(); e; e = expressions.Next(), i++) {
        uint64_t languages = SQLAllLanguages();
        if (info) {
            ColumnUsageInfo* u = UsageAt(*it, more, i);
            // Tested before the unused case is skipped, because the iterator may already stand on
            // a later key. With m = 3 and keys 1 and 4, the step made at i = 2 reaches 4 and sets
            // the flag.
            if (more && *it->Key() >= m) requested = true;
            if (!u) {
                visited.push_back(0);
                continue;
            }
            languages = u->languages;
        }
        SQLSimplifyTreeVisitor v(&childInfo, languages);
        expressions.Current()->Get()->Accept(v);
        visited.push_back(1);
    }
    if (requested) {
        // The node stays: its pass-through columns must stay readable below.
        i = 0;
        for (int e = expressions.First(); e; e = expressions.Next(), i++) {
            if (visited[static_cast<size_t>(i)] || i >= m) continue;
            SQLSimplifyTreeVisitor v(&childInfo, SQLAllLanguages());
            expressions.Current()->Get()->Accept(v);
        }
    }
    SQLRowSource* c = child.get();
    child = c->SimplifyTree(std::move(child), &childInfo);
    // No mapping is written to info on this path: the outputs keep their positions, and an empty
    // mapping tells the parent just that.
    if (requested) {
        if (childInfo.HasMapping()) {
            std::vector<int32_t> mapping = MappingOf(&childInfo);
            for (int e = expressions.First(); e; e = expressions.Next())
                SQLMapColumnRefs(expressions.Current()->Get(), mapping);
            DropDescriptors();
        }
        SQLSimplifyTrace(this, "SQLRSProjectExtension", info, "out");
        return self;
    }
    // Pass-through expression k is taken to be child column k. With m = 3, a child answer of [0,
    // -1, 1] and two extension expressions, the parent gets [0, -1, 1, -1, -1].
    SQLLogger& log = *SQLLogger::Instance();
    if (log.TraceOn(SQL_TRACE_SIMPLIFY)) log << String("*** No columns from extension are requested ***") << NewLine;
    // The parent reads the child's columns directly, renumbered as the
    // child answered.
    for (int32_t k = 0; k < expressions.Count(); k++)
        info->Mapping().Append(k < m ? childInfo.Mapped(k) : -1);
    SQLSimplifyTrace(this, "SQLRSProjectExtension", info, "out");
    // Comes last, after the trace that still needs this node. The caller has to store the returned
    // pointer in place of the old one.
    return RemoveSelf(std::move(self));
}
