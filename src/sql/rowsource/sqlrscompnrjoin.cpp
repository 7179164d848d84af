// SQLRSCompnrJoin: construction around the cloner, the shared parameters,
// clone and dump.
#include "sql/rowsource/sqlrscompnrjoin.h"

#include "sql/common/sqllogger.h"
#include "sql/optimize/sqljoinhooks.h"
#include "sql/rowsource/sqlrscloner.h"

// Joins left rows to a right side selected by integer parameters that left columns supply.
// Construction pairs each column id with its parameter in parallel lists, and projection, cloning
// and the dump depend on that pairing. A join and its clones share one parameter record, but each
// join holds its own setting, whose address its cloner reads at execution.
SQLRSCompnrJoin::SQLRSCompnrJoin(int type, SQLRowSourcePtr l, SQLRowSourcePtr r, SQLSearchCondPtr c,
                                 const intList& ids, std::shared_ptr<SQLCompnrParameters> p, int32_t s)
    : SQLRSCompnrJoin(type, std::move(l), std::move(r), std::move(c), ids, std::move(p), s, true) {}

SQLRSCompnrJoin::SQLRSCompnrJoin(int type, SQLRowSourcePtr l, SQLRowSourcePtr r, SQLSearchCondPtr c,
                                 const intList& ids, std::shared_ptr<SQLCompnrParameters> p, int32_t s, bool wrap)
    : SQLRSJoin(type, std::move(l), std::move(r), std::move(c)), compnr(std::move(p)), setting(s) {
    // The loop below stops at the shorter list, so unequal counts would leave a column or a
    // parameter unpaired.
    assert(compnr && compnr->list.Count() == ids.Count());
    // The cloner gets the member's address, not its value: a change made through Setting() reaches
    // the next execution's key.
    if (wrap) right = SQLCompnrJoinWrapRight(compnr->list, std::move(right), &setting);
    intList& columns = const_cast<intList&>(ids);  // walked with its cursor only
    int morep = compnr->list.First();
    for (int more = columns.First(); more && morep; more = columns.Next(), morep = compnr->list.Next()) {
        SQLParameter* parameter = *compnr->list.Current();
        // The cloner builds its key from the first four bytes of each value, which suits an
        // integer.
        parameter->Declare(ZSQL_INTEGER, 0, 1);
        compnrColumnIds.Append(*columns.Current());
        // Both lists grow in step: ids 2 and 5 append 2, 5 here and their two parameters, in that
        // order, to parameters.
        outerRefIds.Append(*columns.Current());
        parameters.Append(parameter);
    }
}

SQLRSCompnrJoin::~SQLRSCompnrJoin() {
    // The company-number parameters belong to the shared record.
    for (int more = parameters.First(); more; more = parameters.Next()) {
        // Matched by pointer and taken out before the base destructor runs, since the record
        // deletes them itself when its last holder goes.
        SQLParameter* p = *parameters.Current();
        for (int m = compnr->list.First(); m; m = compnr->list.Next())
            if (*compnr->list.Current() == p) {
                parameters.RemoveCurrent();
                break;
            }
    }
}

SQLRowSourcePtr SQLRSCompnrJoin::PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) {
    self = SQLRSJoin::PushProject(std::move(self), list, distinct);
    // The company-number columns moved with the outer references.
    compnrColumnIds.Clear();
    // Walks ids and parameters in step and keeps the ids whose parameter is in the shared record.
    // With pairs (4, A), (1, P0), (3, P1) and only P0 and P1 in the record, the result is 1, 3.
    int moreId = outerRefIds.First();
    for (int more = parameters.First(); more && moreId; more = parameters.Next(), moreId = outerRefIds.Next())
        for (int m = compnr->list.First(); m; m = compnr->list.Next())
            if (*compnr->list.Current() == *parameters.Current()) compnrColumnIds.Append(*outerRefIds.Current());
    return self;
}

SQLRowSourcePtr SQLRSCompnrJoin::DoClone(SQLCloneMap* map) {
    SQLRowSourcePtr l = left->Clone(map);
    SQLRowSourcePtr r = right->Clone(map);
    SQLSearchCondPtr c(condition ? condition->Clone(map) : nullptr);
    // Passes false for wrap because the copied right side already has its cloner; a second one
    // would nest them.
    SQLRSCompnrJoin* join = new SQLRSCompnrJoin(joinType, std::move(l), std::move(r), std::move(c), compnrColumnIds,
                                                compnr, setting, false);
    // The cloned cloner reads this join's setting, not the original's.
    if (join->right->GetKind() == SQL_RS_CLONER) static_cast<SQLRSCloner*>(join->right.get())->SetSetting(&join->setting);
    return SQLRowSourcePtr(join);
}

void SQLRSCompnrJoin::PrintColumns(SQLRSJoin* join) {
    SQLRSCompnrJoin* self = static_cast<SQLRSCompnrJoin*>(join);
    SQLLogger& log = *SQLLogger::Instance();
    int morep = self->compnr->list.First();
    for (int more = self->compnrColumnIds.First(); more && morep;
         more = self->compnrColumnIds.Next(), morep = self->compnr->list.Next()) {
        log << String("ColumnId: ") << static_cast<int>(*self->compnrColumnIds.Current()) << String(" Parameter: ");
        (*self->compnr->list.Current())->Print();
        log << NewLine;
    }
}

void SQLRSCompnrJoin::DoPrint() { PrintBody("SQLRSCompnrJoin", PrintColumns); }
