// The tree reader: the statement, the row sources and the shared pieces
// (counts, lists, table names, nesting).
#include "sqlnet/sqlcreaterstree.h"

#include <cstdio>
#include <cstring>

#include "platform/lang/data_lang.h"
#include "sql/common/sqlexception.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/expr/sqlfunction.h"
#include "sql/rowsource/sqlhints.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsprepare.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sqlnet/sqlcreatepending.h"
#include "sqlnet/sqlnetagentstatement.h"
#include "sqlnet/sqlnwtokentype.h"
#include "sqlnet/sqltokenstring.h"
#include "sqlnet/sqltreecheck.h"

namespace {

// Ends the reading of the tree: whatever was built so far is freed by its owners or by the catch
// blocks on the way out.
[[noreturn]] void Invalid(const char* what) {
    throw SQLExInvalidExecTree(String("Invalid execution tree: ") + String(what));
}

}  // namespace

void SQLNetUnknownToken(int token) {
    // The text with the longest 32-bit number needs 80 bytes, terminator included, and snprintf
    // would cut anything longer.
    char text[96];
    snprintf(text, sizeof text, "Database driver cannot handle SQL statement (unknown network token %d)", token);
    throw SQLExUnknownNetWorkToken(String(text));
}

// Keeps references only, so the request, the statement and the checks must outlive the reader.
// prepareHere starts at 1 because a Prepare is accepted at the root.
SQLCreateRSTree::SQLCreateRSTree(SQLTokenString& r, SQLNetAgentStatement& s, SQLTreeChecks& c)
    : request(r), statement(s), checks(c), depth(0), prepareHere(1) {}

SQLCreateRSTree::Depth::Depth(SQLCreateRSTree& r) : reader(r) {
    if (++reader.depth > MAX_DEPTH) {
        // The destructor does not run for an object whose constructor throws, so the count is
        // taken back by hand. Nesting of exactly MAX_DEPTH passes, and one level more is refused.
        reader.depth--;
        Invalid("nested too deep");
    }
}

// Gives the reader's methods the same exception as the free function.
void SQLCreateRSTree::UnknownToken(int token) { SQLNetUnknownToken(token); }

std::unique_ptr<SQLExecTree> SQLCreateRSTree::Build(SQLTokenString& request, SQLNetAgentStatement& statement) {
    // Collects the nodes to be checked while the tree is read. The records point into the tree and
    // last only as long as this call.
    SQLTreeChecks checks;
    SQLCreateRSTree reader(request, statement, checks);
    // Only peeked at: ReadRowSource reads the token of a row source itself, so it is consumed here
    // just for a delete or an update.
    int first = request.PeekToken();
    if (first == SQLNWTETDelete || first == SQLNWTETUpdate) {
        request.ReadToken();
        // Both end in builders that run the lookup visitor over their table, so the visit below is
        // for queries only.
        return first == SQLNWTETDelete ? reader.ReadDelete() : reader.ReadUpdate();
    }
    SQLRowSourcePtr root = reader.ReadRowSource();
    SQLRSLookupColDescsVisitor visitor(&checks);
    // Has to wait until the whole tree stands, because column references are read before the row
    // sources that describe their columns.
    root->Accept(visitor);
    return root;
}

// --- pieces -----------------------------------------------------------------------

int32_t SQLCreateRSTree::ReadCount(bool wide, int32_t min) {
    int32_t n = wide ? request.ReadBs4() : request.ReadBs2();
    // A two-byte count is signed: a peer's list of 32768 entries or more reads negative.
    if (n < min) Invalid(n < 0 && !wide ? "a count below its minimum (a list holds at most 32767 entries)"
                                        : "a count below its minimum");
    return n;
}

int32_t SQLCreateRSTree::ReadLanguage(bool wide, bool none) {
    int32_t language = wide ? request.ReadBs4() : request.ReadBs2();
    const int active = data_lang_active_count();  // -1 or 0: the base language only
    // With 4 active languages 0 to 3 pass; with none or -1 active only 0 does. DATA_LANG_UNDEFINED
    // passes in all cases, and -1 in addition where the caller allows "no language".
    if (language != DATA_LANG_UNDEFINED && !(none && language == -1) &&
        (language < 0 || language >= (active > 0 ? active : 1)))
        Invalid("a language index outside the data languages");
    return language;
}

// Use it wherever the grammar has no optional expression; a null token then ends the request
// instead of reaching a node as a null operand.
SQLValueExprPtr SQLCreateRSTree::ReadRequiredExpr() {
    SQLValueExprPtr e = ReadValueExpr();
    if (!e) Invalid("a missing operand");
    return e;
}

// The counterpart of ReadRequiredExpr for conditions.
SQLSearchCondPtr SQLCreateRSTree::ReadRequiredCond() {
    SQLSearchCondPtr c = ReadSearchCond();
    if (!c) Invalid("a missing condition");
    return c;
}

// Returns a list the caller must free with DeleteExprList or hand to a node. For n = 0 it is an
// empty list, not null.
pSQLRSSCValueExprList* SQLCreateRSTree::ReadExprList(int32_t n) {
    pSQLRSSCValueExprList* list = new pSQLRSSCValueExprList();
    try {
        for (int32_t i = 0; i < n; i++) {
            SQLValueExprPtr e = ReadRequiredExpr();
            // The expression is released only after Append succeeded, so at each moment either e
            // or the list owns it.
            list->Append(e.get());
            e.release();
        }
    } catch (...) {
        DeleteExprList(list);
        throw;
    }
    return list;
}

// Adds the arguments in wire order, at least one. They are handed over as RefPtr, so no release
// step is needed; if a read fails, the caller's owner of f cleans up.
void SQLCreateRSTree::ReadArguments(SQLRSSCFunction& f) {
    int32_t n = ReadCount(false, 1);
    for (int32_t i = 0; i < n; i++) f.AddArgument(RefPtr<SQLRSSCValueExpr>(ReadRequiredExpr().release()));
}

void SQLCreateRSTree::ReadTableName(char name[9], int32_t* compnr) {
    const unsigned char* bytes;
    int32_t n;
    request.ReadMemory(&bytes, &n);
    if (n < 1) Invalid("an empty table name");
    // Clearing all nine bytes gives the terminator for names of any length up to eight.
    memset(name, 0, 9);
    // ReadMemory has taken the whole item, but only eight bytes are kept: a name of ten bytes
    // loses its last two, and a name of three is followed by zeros.
    memcpy(name, bytes, static_cast<size_t>(n < 8 ? n : 8));
    *compnr = request.ReadBs2();
    if (*compnr < 0 || *compnr > 999) Invalid("a company number outside 0 to 999");
}

// --- row sources -------------------------------------------------------------------

SQLRowSourcePtr SQLCreateRSTree::ReadSubquery() {
    // A subquery is a tree of its own, so a Prepare is allowed at its root even where the
    // surrounding row source no longer allows one. The outer setting is put back on both ways out.
    int32_t outer = prepareHere;
    prepareHere = 1;
    try {
        SQLRowSourcePtr subquery = ReadRowSource();
        prepareHere = outer;
        return subquery;
    } catch (...) {
        prepareHere = outer;
        throw;
    }
}

SQLRowSourcePtr SQLCreateRSTree::ReadRowSource() {
    Depth guard(*this);
    int token = request.ReadToken();
    // The permission for this node is saved first, because the next line overwrites the member for
    // the children.
    int32_t here = prepareHere;
    // Hints hand the permission on, other row sources withdraw it. Hints over Prepare over Project
    // is therefore accepted, while Project over Prepare is refused.
    prepareHere = token == SQLNWTRSHints ? here : 0;  // for the children
    // Tests the saved value; prepareHere is already 0 at this point for a Prepare.
    if (token == SQLNWTRSPrepare && !here) Invalid("a Prepare below another row source");
    switch (token) {
    case SQLNWTRSProject: return ReadProject();
    case SQLNWTRSPrepare: return ReadPrepare();
    case SQLNWTRSSort: return ReadSort();
    case SQLNWTRSGroup: return ReadGroup();
    case SQLNWTRSFilter: return ReadFilter();
    case SQLNWTRSConstLeftOuterJoin: return ReadConstLeftOuterJoin();
    case SQLNWTRSJoin: return ReadJoin();
    case SQLNWTRSTable: return ReadTable();
    case SQLNWTRSUnion: return ReadUnion();
    case SQLNWTRSHints: return ReadHints();
    default: UnknownToken(token);
    }
}

SQLRowSourcePtr SQLCreateRSTree::ReadProject() {
    // One token is consumed in either case; anything but SQLNWTDistinct counts as not distinct.
    int distinct = request.ReadToken() == SQLNWTDistinct ? 1 : 0;
    int32_t n = ReadCount(false, 1);
    std::unique_ptr<SQLRSSCValueExprRefPtrList> list(new SQLRSSCValueExprRefPtrList());
    // The output expressions come before the child on the wire. Each goes into a RefPtr held by
    // the list.
    for (int32_t i = 0; i < n; i++) list->Append(RefPtr<SQLRSSCValueExpr>(ReadRequiredExpr().release()));
    SQLRowSourcePtr child = ReadRowSource();
    // The list is passed as a plain pointer and stays owned here until the projection has been
    // constructed.
    SQLRowSourcePtr project(new SQLRSProject(std::move(child), list.get(), distinct));
    list.release();  // the projection took it
    return project;
}

// The child is read with prepareHere at 0, so a Prepare directly below a Prepare is refused.
SQLRowSourcePtr SQLCreateRSTree::ReadPrepare() { return SQLRowSourcePtr(new SQLRSPrepare(ReadRowSource())); }

SQLRowSourcePtr SQLCreateRSTree::ReadSort() {
    int32_t n = ReadCount(false, 1);
    SQLNetSortKeys keys;
    for (int32_t i = 0; i < n; i++) {
        SQLNetSortKey k;
        k.column = request.ReadBs2();
        // The true argument admits -1, a key without a language.
        k.language = ReadLanguage(false, true);
        k.descending = request.ReadToken() == SQLNWTDescending ? 1 : 0;
        // Only the lower bound can be tested now, as the child follows the keys. SQLNetBuildSort
        // tests the upper bound against the child's width.
        if (k.column < 0) Invalid("a sort key outside its row");
        keys.Append(k);
    }
    return SQLNetBuildSort(ReadRowSource(), keys);
}

SQLRowSourcePtr SQLCreateRSTree::ReadGroup() {
    // No grouping columns is valid; the output list read further down needs at least one entry.
    int32_t n = ReadCount(false, 0);
    SQLNetGroupColumns columns;
    for (int32_t i = 0; i < n; i++) {
        SQLNetGroupColumn c;
        c.column = request.ReadBs2();
        c.language = ReadLanguage(false, true);
        if (c.column < 0) Invalid("a group column outside its row");
        columns.Append(c);
    }
    int32_t m = ReadCount(false, 1);
    SQLNetGroupSpecs specs;
    for (int32_t i = 0; i < m; i++) {
        // Starts as kind 0 with column -1, so the column case has only to fill in column and
        // language, and COUNT(*) only its kind.
        SQLNetGroupSpec s{0, -1, 0, 0, nullptr};
        int token = request.ReadToken();
        switch (token) {
        case SQLNWTColumnId:
            s.column = request.ReadBs2();
            s.language = ReadLanguage(false, true);
            if (s.column < 0) Invalid("a group column outside its row");
            break;
        case SQLNWTCountStar: s.kind = 2; break;
        case SQLNWTCount: case SQLNWTMin: case SQLNWTMax: case SQLNWTSum: case SQLNWTAvg: {
            // Indexed by the distance from SQLNWTCount, so the five tokens must be consecutive in
            // the order of the comment. SQLNWTSum, at distance 3, gives 2.
            static const int functions[] = {4, 0, 1, 2, 3};  // COUNT, MIN, MAX, SUM, AVG
            s.kind = 1;
            s.setFunction = functions[token - SQLNWTCount];
            SQLValueExprPtr e = ReadRequiredExpr();
            s.argument = e.get();
            // Appended before e lets go: if Append throws, e frees the argument, and afterwards
            // the destructor of specs does. The continue then skips the common Append, which would
            // enter the argument twice.
            specs.Append(s);
            e.release();
            continue;
        }
        default: UnknownToken(token);
        }
        specs.Append(s);
    }
    // By now specs owns the arguments, so a failure while reading the child frees them.
    return SQLNetBuildGroup(ReadRowSource(), columns, specs);
}

SQLRowSourcePtr SQLCreateRSTree::ReadFilter() {
    // The condition precedes the child on the wire but follows it in the constructor. Reading both
    // into named owners keeps the wire order.
    SQLSearchCondPtr condition = ReadRequiredCond();
    SQLRowSourcePtr child = ReadRowSource();
    return SQLRowSourcePtr(new SQLRSFilter(std::move(child), std::move(condition)));
}

SQLRowSourcePtr SQLCreateRSTree::ReadConstLeftOuterJoin() {
    SQLSearchCondPtr condition = ReadRequiredCond();
    SQLRowSourcePtr child = ReadRowSource();
    return SQLNetBuildConstLeftOuterJoin(std::move(child), std::move(condition));
}

SQLRowSourcePtr SQLCreateRSTree::ReadJoin() {
    int joinType = request.SQLTokenToJoinType();
    // The only operand of a join that may be absent, so it is not read with ReadRequiredCond.
    SQLSearchCondPtr condition = ReadSearchCond();
    SQLRowSourcePtr left = ReadRowSource();
    SQLRowSourcePtr right = ReadRowSource();
    return SQLNetBuildJoin(joinType, std::move(left), std::move(right), std::move(condition));
}

SQLRowSourcePtr SQLCreateRSTree::ReadTable() {
    char name[9];
    int32_t compnr;
    ReadTableName(name, &compnr);
    int token = request.ReadToken();
    // The token after the table name is always present; this one means no further items belong to
    // the table.
    if (token == SQLNWTNoIndexHints) return SQLNetCreateTableLeaf(name, compnr, nullptr);
    if (token != SQLNWTIndexHints) UnknownToken(token);
    IndexHint hint;
    // Key parts beyond the count given, and any padding, are zero.
    memset(&hint, 0, sizeof hint);
    // A negative count is stored as 0, and the loop below then reads no parts; more than 4 is
    // refused before keyParts is written.
    int k = request.ReadBs1();
    if (k > 4) Invalid("an index hint of more than 4 key parts");
    hint.keyPartCount = k > 0 ? k : 0;
    for (int i = 0; i < k; i++) hint.keyParts[i] = static_cast<unsigned char>(request.ReadBs1());
    int direction = request.ReadToken();
    // Null means no direction (0), ascending is 1 and descending 2. Other tokens end the request.
    switch (direction) {
    case SQLNWTNull: hint.direction = 0; break;
    case SQLNWTAscending: hint.direction = 1; break;
    case SQLNWTDescending: hint.direction = 2; break;
    default: UnknownToken(direction);
    }
    // The hint is a local, so the pointer is good only during this call.
    return SQLNetCreateTableLeaf(name, compnr, &hint);
}

SQLRowSourcePtr SQLCreateRSTree::ReadUnion() {
    // The flag is a two-byte item, not a token; any non-zero value is brought to 1.
    int all = request.ReadBs2() != 0 ? 1 : 0;
    SQLRowSourcePtr left = ReadRowSource();
    SQLRowSourcePtr right = ReadRowSource();
    return SQLNetBuildUnion(std::move(left), std::move(right), all);
}

SQLRowSourcePtr SQLCreateRSTree::ReadHints() {
    SQLHints hints;
    // Hints come in any number and order up to the terminator; an empty set is valid.
    for (;;) {
        int token = request.ReadToken();
        if (token == SQLNWTTerminator) break;
        switch (token) {
        case SQLNWTHintsArrayFetchingEnabled: hints.SetArrayFetching(1); break;
        case SQLNWTHintsArrayFetchingDisabled: hints.SetArrayFetching(0); break;
        case SQLNWTHintsArrayFetchingSize: hints.SetArrayFetchingSize(request.ReadBs4()); break;
        case SQLNWTHintsOrdered: hints.SetOrdered(); break;
        case SQLNWTHintsStringHint: {
            const unsigned char* bytes;
            int32_t n;
            request.ReadMemory(&bytes, &n);
            // The item has no terminator on the wire, so the copy has one byte more than its
            // length.
            std::unique_ptr<char[]> copy(new char[n + 1]);
            memcpy(copy.get(), bytes, static_cast<size_t>(n));
            copy[n] = '\0';
            hints.SetString(copy.get());
            break;
        }
        case SQLNWTHintsRowModeAllRows: hints.SetRowMode(0); break;
        case SQLNWTHintsRowModeFirstRows: hints.SetRowMode(1); break;
        case SQLNWTHintsNoHints: hints.SetNoHints(); break;
        default: UnknownToken(token);
        }
    }
    // The child follows the terminator. It is read with the permission for a Prepare that this
    // node had itself.
    return SQLRowSourcePtr(new SQLRSHints(hints, ReadRowSource()));
}

// --- data-changing statements ---------------------------------------------------------

std::unique_ptr<SQLExecTree> SQLCreateRSTree::ReadDelete() {
    char name[9];
    int32_t compnr;
    ReadTableName(name, &compnr);
    // May be null, a delete without a condition.
    SQLSearchCondPtr where = ReadSearchCond();
    return SQLNetBuildDelete(name, compnr, std::move(where), checks);
}

std::unique_ptr<SQLExecTree> SQLCreateRSTree::ReadUpdate() {
    char name[9];
    int32_t compnr;
    ReadTableName(name, &compnr);
    int32_t n = ReadCount(false, 1);
    List<int32_t> columns;
    // Owned by hand until it goes to the builder, hence the try block around the reads.
    pSQLRSSCValueExprList* values = new pSQLRSSCValueExprList();
    SQLSearchCondPtr where;
    try {
        for (int32_t i = 0; i < n; i++) {
            int32_t column = request.ReadBs4();
            if (column < 0) Invalid("an update column outside the table");
            // Columns and values grow in step, so entry i of one belongs to entry i of the other.
            columns.Append(column);
            SQLValueExprPtr e = ReadRequiredExpr();
            values->Append(e.get());
            e.release();
        }
        where = ReadSearchCond();
    } catch (...) {
        DeleteExprList(values);
        throw;
    }
    // Stands outside the try on purpose: the builder deletes values itself when it fails, and the
    // catch above would delete them again.
    return SQLNetBuildUpdate(name, compnr, columns, values, std::move(where), checks);
}
