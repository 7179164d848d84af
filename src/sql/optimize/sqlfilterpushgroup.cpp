// SQLRSFilter::PushGroup: a filter below a grouping that reads only
// grouping columns moves above the grouping when the subtree below it takes
// the grouping over (a grouping without grouping columns keeps it below); a
// grouping column it reads that is not output is output for it, and a
// projection above the filter drops it again.
#include <vector>

#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/optimize/sqlcolumnrefs.h"
#include "sql/optimize/sqlsimplifyinfo.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsgroupspec.h"
#include "sql/rowsource/sqlrsproject.h"

SQLRowSourcePtr SQLRSFilter::PushGroup(SQLRowSourcePtr self, SQLGroupColumns* columns, SQLGroupSpecList* specs,
                                       int& accepted) {
    Own(self);
    accepted = 0;
    // Without grouping columns the grouping gives its one row also when the
    // filter lets no row through: the filter stays below it.
    if (!condition || !columns || !specs || columns->Count() == 0) return self;
    SQLSimplifyInfo used;
    SQLSimplifyTreeVisitor v(&used, SQLAllLanguages());
    condition->Accept(v);

    // Each child column's place in the group output: -1 neither grouped nor
    // output, -2 grouped but not output.
    int32_t n = child->GetNumCols();
    std::vector<int32_t> position(static_cast<size_t>(n > 0 ? n : 0), -1);
    int32_t p = 0;
    for (int more = specs->First(); more; more = specs->Next(), p++) {
        const SQLRSGroupSpec& s = *specs->Current();
        if (s.kind == SQL_GROUP_COLUMN && s.columnId >= 0 && s.columnId < n) position[static_cast<size_t>(s.columnId)] = p;
    }
    int32_t groupLanguage = -1;
    bool firstColumn = true;
    for (int more = columns->First(); more; more = columns->Next()) {
        const SQLRSGroupCol& g = *columns->Current();
        if (firstColumn) groupLanguage = g.language;
        firstColumn = false;
        if (g.columnId >= 0 && g.columnId < n && position[static_cast<size_t>(g.columnId)] == -1)
            position[static_cast<size_t>(g.columnId)] = -2;
    }

    int32_t originalSpecs = specs->Count();
    bool ok = true;
    SkipListIterator<int32_t, ColumnUsageInfo>& it = used.Iterator();
    for (int more = it.First(); more && ok; more = it.Next()) {
        int32_t c = *it.Key();
        if (c < 0 || c >= n || position[static_cast<size_t>(c)] == -1) {
            ok = false;
            break;
        }
        bool multiLanguage = child->GetColumnDescriptor(c)->type == ZSQL_ML_STRING;
        if (multiLanguage) {
            const ColumnUsageInfo& u = *it.Value();
            uint64_t own = SQLLanguagesOf(groupLanguage);
            if (u.langInd || (groupLanguage >= 0 && (u.languages & SQLAllLanguages() & ~own))) {
                ok = false;
                break;
            }
        }
        if (position[static_cast<size_t>(c)] == -2) {
            specs->Append(SQLRSGroupSpec(c, multiLanguage ? groupLanguage : -1));
            position[static_cast<size_t>(c)] = specs->Count() - 1;
        }
    }
    if (ok) {
        const bool added = specs->Count() > originalSpecs;
        SQLRowSource* k = child.get();
        child = k->PushGroup(std::move(child), columns, specs, accepted);
        if (accepted) {
            SQLMapColumnRefs(condition.get(), position);
            if (!added) return self;
            // the columns output for the condition only go again above it
            auto* list = new SQLRSSCValueExprRefPtrList();
            for (int32_t i = 0; i < originalSpecs; i++)
                list->Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(*GetColumnDescriptor(i), i, 0)));
            return SQLRowSourcePtr(new SQLRSProject(std::move(self), list, 0));
        }
    }
    // Not taken: the specs appended for the condition go again.
    int32_t k = 0;
    for (int more = specs->First(); more; more = specs->Next(), k++)
        if (k >= originalSpecs) specs->RemoveCurrent();
    accepted = 0;
    return self;
}
