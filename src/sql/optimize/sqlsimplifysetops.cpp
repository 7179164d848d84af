// SimplifyTree of the union, the grouping and the cloner: a grouping drops
// the outputs nobody uses; a union keeps every column of both children (so
// that their rows still line up and duplicates are still told apart) and
// hands the languages down; a cloner passes the info to its template.
#include <vector>

#include "sql/optimize/sqlcolumnrefs.h"
#include "sql/optimize/sqlsimplifyinfo.h"
#include "sql/rowsource/sqlrscloner.h"
#include "sql/rowsource/sqlrsgroup.h"
#include "sql/rowsource/sqlrsunion.h"

namespace {

// The info a union child gets: every one of its n columns used, with the
// parent's languages where the parent reads it (all of them under a UNION
// that removes duplicates), else none.
void FillUnionChildInfo(SQLSimplifyInfo* parent, int32_t n, bool distinct, SQLSimplifyInfo& child) {
    for (int32_t i = 0; i < n; i++) {
        ColumnUsageInfo u{0, 0};
        if (distinct || !parent) u.languages = SQLAllLanguages();
        else if (parent->IsUsed(i)) u = *parent->Map().Find(i);
        child.AddColumnUsage(i, u);
    }
}

}  // namespace

SQLRowSourcePtr SQLRSUnion::SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) {
    Own(self);
    SQLSimplifyTrace(this, "SQLRSUnion", info, "in");
    // Dropping a column on one side only would shift the other side's
    // columns; dropping one on both would change which rows are duplicates.
    int32_t n = left->GetNumCols();
    SQLSimplifyInfo leftInfo, rightInfo;
    FillUnionChildInfo(info, n, !all, leftInfo);
    FillUnionChildInfo(info, n, !all, rightInfo);
    SQLRowSource* c = left.get();
    left = c->SimplifyTree(std::move(left), &leftInfo);
    c = right.get();
    right = c->SimplifyTree(std::move(right), &rightInfo);
    SQLSimplifyTrace(this, "SQLRSUnion", info, "out");
    return self;
}

SQLRowSourcePtr SQLRSGroup::SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) {
    Own(self);
    SQLSimplifyTrace(this, "SQLRSGroup", info, "in");
    SQLSimplifyInfo childInfo;
    bool keepAll = !info;
    SkipListIterator<int32_t, ColumnUsageInfo>* it = info ? &info->Iterator() : nullptr;
    int more = keepAll ? 0 : it->First();
    int32_t i = 0, j = 0;
    bool removed = false;
    for (int s = specs->First(); s; s = specs->Next(), i++) {
        uint64_t languages = SQLAllLanguages();
        if (!keepAll) {
            if (more && *it->Key() < i) more = it->Next();
            if (!(more && *it->Key() == i)) {
                specs->RemoveCurrent();
                info->Mapping().Append(-1);
                removed = true;
                continue;
            }
            languages = it->Value()->languages;
        }
        SQLRSGroupSpec& spec = *specs->Current();
        if (spec.kind == SQL_GROUP_COLUMN) {
            childInfo.AddColumnUsage(spec.columnId, ColumnUsageInfo{SQLLanguagesOf(spec.language), 0});
        } else if (spec.kind == SQL_GROUP_SET_FUNCTION) {
            SQLSimplifyTreeVisitor v(&childInfo, languages);
            spec.argument->Accept(v);
        }
        if (info) info->Mapping().Append(j);
        j++;
    }
    if (specs->Count() == 0) specs->Append(SQLRSGroupSpec());  // COUNT(*): the groups still count
    if (removed) descriptors.clear();  // rebuilt for the remaining specs
    for (int more2 = columns->First(); more2; more2 = columns->Next())
        childInfo.AddColumnUsage(columns->Current()->columnId,
                                 ColumnUsageInfo{SQLLanguagesOf(columns->Current()->language), 0});

    SQLRowSource* c = child.get();
    child = c->SimplifyTree(std::move(child), &childInfo);
    if (childInfo.HasMapping()) {
        std::vector<int32_t> mapping;
        for (int32_t k = 0; k < childInfo.Mapping().Count(); k++) mapping.push_back(*childInfo.Mapping().At(k));
        for (int m = columns->First(); m; m = columns->Next())
            columns->Current()->columnId = childInfo.Mapped(columns->Current()->columnId);
        for (int m = specs->First(); m; m = specs->Next()) {
            SQLRSGroupSpec& spec = *specs->Current();
            if (spec.kind == SQL_GROUP_COLUMN) spec.columnId = childInfo.Mapped(spec.columnId);
            else if (spec.kind == SQL_GROUP_SET_FUNCTION) SQLMapColumnRefs(spec.argument.Get(), mapping);
        }
        descriptors.clear();
    }
    SQLSimplifyTrace(this, "SQLRSGroup", info, "out");
    return self;
}

SQLRowSourcePtr SQLRSCloner::SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) {
    Own(self);
    SQLSimplifyTrace(this, "SQLRSCloner", info, "in");
    SQLRowSource* t = tmpl.get();
    tmpl = t->SimplifyTree(std::move(tmpl), info);
    SQLSimplifyTrace(this, "SQLRSCloner", info, "out");
    return self;
}
