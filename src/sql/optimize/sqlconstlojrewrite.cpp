// The rewrites of SQLRSConstLeftOuterJoin: the condition into the child as
// a filter, the projection through it, and the combination with the fetch
// below it.
#include <vector>

#include "sql/exectree/sqldbinstance.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/optimize/sqlcolumnrefs.h"
#include "sql/cond/sqlconnective.h"
#include "sql/rowsource/sqlrsconstleftouterjoin.h"
#include "sql/rowsource/sqlrsfilter.h"

// Moves a constant left outer join towards the fetch below it. PushDownFilters first lets
// CombineJoin offer the join to the child's fetch; if that succeeds, the push-down goes on in the
// node that replaces this one. Otherwise the child is pushed down alone and then takes the join
// condition as a filter, which leaves this node without a condition. PushProject narrows the
// child, and while a condition is still held here it keeps the columns that condition reads and
// renumbers its references to match.
SQLRowSourcePtr SQLRSConstLeftOuterJoin::PushDownFilters(SQLRowSourcePtr self, SQLHints* hints,
                                                         pSQLRSSCSearchCondList* filters) {
    Own(self);
    SQLDatabaseInstance* instance = nullptr;
    int32_t tables = 0;
    int combined = 0;
    SQLRowSourcePtr r = CombineJoin(std::move(self), instance, tables, filters, combined);
    delete instance;
    if (combined) {
        SQLRowSource* x = r.get();
        return x->PushDownFilters(std::move(r), hints, nullptr);
    }
    SQLRowSource* c = child.get();
    child = c->PushDownFilters(std::move(child), hints, nullptr);
    if (condition) {
        SQLSearchCondPtr rest;
        c = child.get();
        child = c->PushFilter(std::move(child), std::move(condition), rest);
        if (rest) child.reset(new SQLRSFilter(std::move(child), std::move(rest)));
    }
    return r;
}

SQLRowSourcePtr SQLRSConstLeftOuterJoin::PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list,
                                                     int& distinct) {
    Own(self);
    distinct = 0;
    int32_t n = child->GetNumCols();
    {
        // only columns go below: a value computed there (a constant, a
        // COALESCE) would be NULL in the row of NULLs; the caller computes
        // it from the columns it reads, which the list names instead
        std::vector<char> named(static_cast<size_t>(n), 0);
        SQLRSSCValueExprRefPtrList columns;
        std::vector<SQLRSSCColumnRef*> reads;
        for (int more = list.First(); more; more = list.Next()) {
            SQLRSSCColumnRef* r = SQLAsOwnColumnRef(list.Current()->Get());
            if (r) {
                if (r->GetColumnIndex() >= 0 && r->GetColumnIndex() < n) named[static_cast<size_t>(r->GetColumnIndex())] = 1;
                columns.Append(*list.Current());
                continue;
            }
            List<SQLRSSCColumnRef*> refs;
            SQLOwnColumnRefs(list.Current()->Get(), refs);
            for (int m = refs.First(); m; m = refs.Next()) reads.push_back(*refs.Current());
        }
        // Runs after the whole list is scanned, so a column that also stands there plainly is not
        // added twice: column 2 and COALESCE(column 0, column 2) become columns 2 and 0.
        for (SQLRSSCColumnRef* r : reads) {
            const int32_t id = r->GetColumnIndex();
            if (id < 0 || id >= n || named[static_cast<size_t>(id)]) continue;
            named[static_cast<size_t>(id)] = 1;
            columns.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(*GetColumnDescriptor(id), id, 0)));
        }
        // no columns at all: one, so that the child puts no constant in
        // their place
        if (columns.Count() == 0 && n > 0)
            columns.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(*GetColumnDescriptor(0), 0, 0)));
        list.Clear();
        for (int more = columns.First(); more; more = columns.Next()) list.Append(*columns.Current());
    }
    // The condition is evaluated on the child's output, so columns that only it reads are appended
    // behind the caller's. The caller sees them in the list as well.
    if (condition) {
        std::vector<char> named(static_cast<size_t>(n), 0);
        for (int more = list.First(); more; more = list.Next()) {
            SQLRSSCColumnRef* r = SQLAsOwnColumnRef(list.Current()->Get());
            if (r && r->GetColumnIndex() >= 0 && r->GetColumnIndex() < n) named[static_cast<size_t>(r->GetColumnIndex())] = 1;
        }
        List<SQLRSSCColumnRef*> refs;
        SQLOwnColumnRefs(condition.get(), refs);
        for (int more = refs.First(); more; more = refs.Next()) {
            int32_t id = (*refs.Current())->GetColumnIndex();
            if (id < 0 || id >= n || named[static_cast<size_t>(id)]) continue;
            named[static_cast<size_t>(id)] = 1;
            list.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(*GetColumnDescriptor(id), id, 0)));
        }
    }
    int d = 0;
    SQLRowSource* c = child.get();
    child = c->PushProject(std::move(child), list, d);
    if (condition) {
        // Built from the list as the child left it, because the child may change the entries. With
        // n = 4 and the list {2, 0}, position is {1, -1, 0, -1}, and a reference to column 2 in
        // the condition becomes 0.
        std::vector<int32_t> position(static_cast<size_t>(n), -1);
        int32_t j = 0;
        for (int more = list.First(); more; more = list.Next(), j++) {
            SQLRSSCColumnRef* r = SQLAsOwnColumnRef(list.Current()->Get());
            if (r && r->GetColumnIndex() >= 0 && r->GetColumnIndex() < n) position[static_cast<size_t>(r->GetColumnIndex())] = j;
        }
        SQLMapColumnRefs(condition.get(), position);
    }
    // Comes last because the descriptor lookups above still use the old column numbers.
    DropDescriptors();
    return self;
}

SQLRowSourcePtr SQLRSConstLeftOuterJoin::CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& instance,
                                                     int32_t& tables, pSQLRSSCSearchCondList* filters, int& combined) {
    Own(self);
    // Refuses before the child is asked, so the child, instance and tables stay as they were.
    if (keptWithLayer) {
        combined = 0;
        return self;
    }
    int childCombined = 0;
    int32_t count = 0;
    SQLDatabaseInstance* own = nullptr;
    SQLRowSource* c = child.get();
    child = c->CombineJoin(std::move(child), own, count, filters, childCombined);
    combined = 0;
    if (!childCombined) {
        delete own;
        return self;
    }
    int32_t maxTables = own->GetMaxTablesJoined();
    // A limit of 0 or less means no limit. With a limit of 4, a child of 4 tables is refused, as
    // the constant side would make 5; the child keeps its own combined form below this node.
    if (maxTables > 0 && count + 1 > maxTables) {
        delete own;
        return self;
    }
    combined = 1;
    tables = count + 1;  // the constant side counts as one table
    // Ownership passes to the caller here; the refusals above delete the instance themselves.
    instance = own;
    if (own->CreatesJoins()) {
        SQLRowSourcePtr k = std::move(child);
        SQLRowSource* x = k.get();
        // The new join takes over both the child and the condition, so nothing of them is left
        // here when self is reset. No member may be read after that reset, as this node may be
        // gone.
        SQLRowSourcePtr result = x->CreateConstLeftOuterJoin(std::move(k), condition.release());
        self.reset();
        return result;
    }
    // The child's filter joins the condition: a row it rejects is no match.
    // (Nullifying such rows would give NULL rows beside the matches, or
    // several NULL rows in place of one.)
    SQLSearchCondPtr pulled;
    c = child.get();
    child = c->PullFilter(std::move(child), pulled);
    if (pulled)
        condition = condition ? SQLSearchCondPtr(new SQLRSSCAnd(condition.release(), pulled.release()))
                              : std::move(pulled);
    // Taken only after PullFilter, which can put another node in the child's place; the join has
    // to be created on the node that remains.
    SQLRowSourcePtr k = std::move(child);
    SQLRowSource* x = k.get();
    SQLRowSourcePtr result = x->CreateConstLeftOuterJoin(std::move(k), condition.release());
    self.reset();
    return result;
}
