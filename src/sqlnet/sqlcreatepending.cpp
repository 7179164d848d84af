// The builders of the node kinds read by the tree reader's generic grammar:
// sort, group, the joins, union and the scalar subquery build their row
// sources here, delete and update their execution trees, text content and
// pass-through functions their expressions.
#include "sqlnet/sqlcreatepending.h"

#include "sql/common/sqlexception.h"
#include "sql/expr/sqlscalarsubquery.h"
#include "sql/rowsource/sqlrsconstleftouterjoin.h"
#include "sql/rowsource/sqlrsgroup.h"
#include "sql/rowsource/sqlrsjoin.h"
#include "sql/rowsource/sqlrssort.h"
#include "sql/rowsource/sqlrsunion.h"
#include "sqlnet/sqlnwtokentype.h"
#include "sqlnet/sqltreecheck.h"
#include "sql/expr/sqltextcontent.h"
#include "sql/qdb/sqletqdbchange.h"
#include "sql/schema/sqlschema.h"
#include <cstring>
#include "sql/qdb/sqlrsqdbfetch.h"

namespace {

// Does not return, so the builders can use it as the end of a failing branch; operands held by
// unique_ptr are freed as the exception passes.
[[noreturn]] void Invalid(const char* what) {
    throw SQLExInvalidExecTree(String("Invalid execution tree: ") + String(what));
}

// Valid columns run from 0 to the child's width less one: a child of three columns admits 0, 1 and
// 2. The reader has already refused negative numbers for the wire items, but the upper bound needs
// the finished child.
void RequireColumn(SQLRowSource& child, int32_t column, const char* what) {
    if (column < 0 || column >= child.GetNumCols()) Invalid(what);
}

}  // namespace

// Arguments that went over to a group node were set to null by SQLNetBuildGroup, and deleting null
// does nothing. What is left after a failure is freed here.
SQLNetGroupSpecs::~SQLNetGroupSpecs() {
    for (int more = First(); more; more = Next()) delete Current()->argument;
}

// Turns the wire keys into the sort's own specifications. The child must be present, as its width
// is consulted for each key.
SQLRowSourcePtr SQLNetBuildSort(SQLRowSourcePtr child, SQLNetSortKeys& keys) {
    std::unique_ptr<SQLSortSpecList> specs(new SQLSortSpecList());
    for (int more = keys.First(); more; more = keys.Next()) {
        const SQLNetSortKey& k = *keys.Current();
        RequireColumn(*child, k.column, "a sort key outside its row");
        specs->Append(SQLSortSpec(k.column, k.language, k.descending ? 1 : 0));
    }
    // The child moves in as an owner, but the specifications go in as a plain pointer, so specs
    // must keep them until the constructor has returned.
    SQLRowSourcePtr sort(new SQLRSSort(std::move(child), specs.get(), 1));
    specs.release();  // the sort took them
    return sort;
}

// Builds the grouping columns first, because each plain output column is then looked up among
// them.
SQLRowSourcePtr SQLNetBuildGroup(SQLRowSourcePtr child, SQLNetGroupColumns& columns, SQLNetGroupSpecs& specs) {
    std::unique_ptr<SQLGroupColumns> cols(new SQLGroupColumns());
    for (int more = columns.First(); more; more = columns.Next()) {
        const SQLNetGroupColumn& c = *columns.Current();
        RequireColumn(*child, c.column, "a group column outside its row");
        cols->Append(SQLRSGroupCol(c.column, c.language));
    }
    std::unique_ptr<SQLGroupSpecList> list(new SQLGroupSpecList());
    for (int more = specs.First(); more; more = specs.Next()) {
        SQLNetGroupSpec& s = *specs.Current();
        switch (s.kind) {
        case 0: {
            RequireColumn(*child, s.column, "a group column outside its row");
            int grouped = 0;
            // Both the column and the language must agree. If the grouping is on column 2 in
            // language 1, an output of column 2 in language 0 is refused. The loop ends at the
            // first match.
            for (int c = cols->First(); c && !grouped; c = cols->Next())
                grouped = cols->Current()->columnId == s.column && cols->Current()->language == s.language;
            // Without grouping columns nothing can match, so such a group may output only set
            // functions and COUNT(*).
            if (!grouped) Invalid("an output column that is not grouped");
            list->Append(SQLRSGroupSpec(s.column, s.language));
            break;
        }
        case 1:
            // Append precedes the reset to null. If Append throws, the argument still belongs to
            // specs and is freed with it.
            list->Append(SQLRSGroupSpec(s.argument, s.setFunction));
            s.argument = nullptr;  // the group entry holds it now
            break;
        // Kind 2, COUNT(*), has neither a column nor an argument.
        default: list->Append(SQLRSGroupSpec()); break;
        }
    }
    // Both lists are passed as plain pointers and are released only after the group exists.
    SQLRowSourcePtr group(new SQLRSGroup(std::move(child), cols.get(), list.get()));
    cols.release();  // the group took both lists
    list.release();
    return group;
}

SQLRowSourcePtr SQLNetBuildConstLeftOuterJoin(SQLRowSourcePtr child, SQLSearchCondPtr condition) {
    return SQLRowSourcePtr(new SQLRSConstLeftOuterJoin(std::move(child), std::move(condition)));
}

// The condition may be null, since ReadJoin reads it as optional; left, right and condition all
// change owner by move.
SQLRowSourcePtr SQLNetBuildJoin(int joinType, SQLRowSourcePtr left, SQLRowSourcePtr right,
                                SQLSearchCondPtr condition) {
    return SQLRowSourcePtr(new SQLRSJoin(joinType, std::move(left), std::move(right), std::move(condition)));
}

SQLRowSourcePtr SQLNetBuildUnion(SQLRowSourcePtr left, SQLRowSourcePtr right, int all) {
    // Compared before the moves below, which leave left and right empty. Only the number of
    // columns is looked at here, not their types.
    if (left->GetNumCols() != right->GetNumCols()) Invalid("union children of different widths");
    return SQLRowSourcePtr(new SQLRSUnion(std::move(left), std::move(right), all));
}

SQLValueExprPtr SQLNetBuildScalarSubquery(SQLRowSourcePtr subquery) {
    // An expression needs a column to take its value from.
    if (subquery->GetNumCols() < 1) Invalid("a scalar subquery without columns");
    return SQLValueExprPtr(new SQLRSSCScalarSubquery(std::move(subquery)));
}

void SQLNetRequireTextContent() {
    SQLSchema* schema = nullptr;
    try {
        // Only the existence of the schema matters, so the result is not used beyond being
        // released.
        schema = SQLSchemaCache::Get("ttqtx010", 0);
    } catch (SQLSchemaExNotExists&) {
        // Only the not-exists exception is turned into error 513; others pass through unchanged.
        throw SQLExZDBError(513);  // the agent asks the peer for the text table's dictionary
    }
    // Gives back the hold that Get took on the schema.
    schema->Release();
}

SQLValueExprPtr SQLNetBuildTextContent(SQLValueExprPtr key, SQLValueExprPtr language, int32_t compnr) {
    // Tested before the node is built, so on refusal key and language still own their expressions
    // and free them.
    if (compnr < 0 || compnr > 999) Invalid("a text content of a company number outside 0 to 999");
    SQLValueExprPtr node(new SQLRSSCTextContent(key.get(), language.get(), compnr));
    key.release();  // the node took both
    language.release();
    return node;
}

// Takes over args from the caller, which keeps no owner for it.
SQLValueExprPtr SQLNetBuildPTFunc(const unsigned char* name, int32_t length, pSQLRSSCValueExprList* args) {
    if (length < 0 || length > 255) {
        // Invalid throws, so the list has to be deleted before the call.
        DeleteExprList(args);
        Invalid("a pass-through function name longer than 255 bytes");
    }
    char text[256];
    // The name in the request carries no terminator. At most 255 bytes are copied, and the one
    // byte left in text takes the zero.
    memcpy(text, name, size_t(length));
    text[length] = 0;
    return SQLValueExprPtr(new SQLRSSCPTFunc(text, args));
}

namespace {

// The column references of the statement get the table's descriptors, and
// the recorded nodes are validated, as for a query over the table.
void CheckOverTable(const char* name, int32_t compnr, SQLRSSCSearchCond* where, pSQLRSSCValueExprList* values,
                    SQLTreeChecks& checks) {
    // Serves here as the row source the columns are looked up in; nothing is fetched from it in
    // this function.
    SQLRSQDBFetch table(name, compnr, nullptr);
    SQLRSLookupColDescsVisitor visitor(&checks);
    // The conditions of a delete or update have no row source above them in the tree, so the table
    // is pushed by hand before they are visited.
    visitor.Push(&table);
    if (where) where->Accept(visitor);
    // A delete passes null here, as it sets no values.
    if (values)
        for (int more = values->First(); more; more = values->Next()) (*values->Current())->Accept(visitor);
}

}  // namespace

std::unique_ptr<SQLExecTree> SQLNetBuildDelete(const char* name, int32_t compnr, SQLSearchCondPtr where,
                                               SQLTreeChecks& checks) {
    // Runs before the tree is created, while where still owns the condition, so a failed check
    // frees it.
    CheckOverTable(name, compnr, where.get(), nullptr, checks);
    std::unique_ptr<SQLExecTree> tree(new SQLETQDBDelete(name, compnr, where.get()));
    where.release();  // the tree took it
    return tree;
}

std::unique_ptr<SQLExecTree> SQLNetBuildUpdate(const char* name, int32_t compnr, List<int32_t>& columns,
                                               pSQLRSSCValueExprList* values, SQLSearchCondPtr where,
                                               SQLTreeChecks& checks) {
    // The values arrive as a plain pointer that this function must free on failure; where looks
    // after itself.
    try {
        CheckOverTable(name, compnr, where.get(), values, checks);
        // The last step that can fail. Once the tree holds the values, nothing further throws, so
        // the catch below cannot delete them a second time.
        std::unique_ptr<SQLExecTree> tree(new SQLETQDBUpdate(name, compnr, columns, values, where.get()));
        where.release();  // the tree took the condition and the values
        return tree;
    } catch (...) {
        DeleteExprList(values);
        throw;
    }
}
