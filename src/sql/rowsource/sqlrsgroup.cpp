// SQLRSGroup: consuming the child into groups, producing the group rows,
// the output descriptors and the grouping's rewrites.
#include "sql/rowsource/sqlrsgroup.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>

#include "sql/common/sqlcontainerex.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqllogger.h"
#include "sql/cond/sqlconnective.h"
#include "sql/exectree/sqlrowsource.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/expr/sqlfunction.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/rowsource/sqlrsrefuse.h"

// Rows are grouped at the first fetch after an Exec: Consume reads the child to its end and keeps
// one row per group, the keys first and the accumulators behind them. A single key column is found
// through a map by its 64-bit prefix while each key has one, and other keys through a sorted
// index; both lead to positions in groupRows. When that buffer passes its cache, the groups are
// written out as a run in key order, and fetching then merges the runs and combines equal keys.
// DoPrepare must come first, since it wires keys, arguments and buffers to the child's stores.
// Before that, the Push methods rewrite column numbers between the grouping's outputs and the
// child's columns.
#define GROUP_FILE "\\db\\lib\\sql\\rowsource\\sqlrsgroup"

namespace {

// nullable: 1 never NULL (COUNT), 2 may be NULL.
void IntegerDescriptor(ColumnDescriptor& d) { d.Init("", ZSQL_INTEGER, 0, 0, 1, TV_FALSE, 1); }
void RealDescriptor(ColumnDescriptor& d) { d.Init("", ZSQL_REAL, 0, 0, 1, TV_TRUE, 1); }

// A descriptor like source with an empty name and the given type, depth and nullable.
void Renamed(ColumnDescriptor& d, const ColumnDescriptor& source, int32_t type, int32_t depth, int nullable) {
    d.Init("", type, source.length, source.multiByte, source.lengthKind, nullable, depth);
}

// The descriptor of column c's value, or (language >= 0) of one language of
// it, a plain string. The copy keeps the name's ownership apart.
void LanguageDescriptor(ColumnDescriptor& d, const ColumnDescriptor& c, int32_t language) {
    d = c;
    if (language == -1) return;
    d.type = ZSQL_STRING;
    d.depth = 1;
}

// Entries whose prefixes differ in their low 32 bits alone (INTEGER keys),
// in the order of those bits: a counting pass over each digit of 11 bits
// that the entries do not all share, the digits counted in one read.
void SortByLowWord(std::vector<SQLRSHashedEntry>& v, std::vector<SQLRSHashedEntry>& to) {
    auto low = [](const SQLRSHashedEntry& e) { return static_cast<uint32_t>(e.first); };
    // Below 1024 entries a comparison sort is used, which spares clearing and summing 6144
    // counters. From here on v is not empty, which the look at v[0] further down relies on.
    if (v.size() < 1024) {
        std::sort(v.begin(), v.end(), [&low](const SQLRSHashedEntry& a, const SQLRSHashedEntry& b) { return low(a) < low(b); });
        return;
    }
    // Three digits cover the 32 bits as 11 + 11 + 10. The key 5000, for example, has the digits
    // 904, 2 and 0, because 5000 = 2 * 2048 + 904.
    const int digits = 3;
    std::vector<size_t> counts(static_cast<size_t>(digits) * 2048, 0);
    for (const SQLRSHashedEntry& e : v) {
        const uint32_t x = low(e);
        counts[x & 2047]++;
        counts[2048 + ((x >> 11) & 2047)]++;
        // The top digit has 10 bits, so it needs no mask and uses at most the first 1024 of its
        // 2048 counters.
        counts[4096 + (x >> 22)]++;
    }
    to.resize(v.size());
    // The lowest digit goes first. Each pass keeps the order of entries with equal digits, so the
    // order made by the lower digits survives; another order of passes would lose it.
    for (int d = 0; d < digits; d++) {
        size_t* start = &counts[static_cast<size_t>(d) * 2048];
        const int shift = d * 11;
        if (start[(low(v[0]) >> shift) & 2047] == v.size()) continue;  // one digit for all: the order stays
        // The counts become the start positions of their digits: counts 2, 0, 3 turn into 0, 2, 2.
        // The copying loop then advances each start as it places an entry.
        size_t at = 0;
        for (size_t c = 0; c < 2048; c++) {
            size_t count = start[c];
            start[c] = at;
            at += count;
        }
        for (const SQLRSHashedEntry& e : v) to[start[(low(e) >> shift) & 2047]++] = e;
        // After the swap the newest order is in v again, whatever number of passes was skipped, so
        // the caller reads v and treats the other vector as scratch room.
        v.swap(to);
    }
}

}  // namespace

// Orders a probe key against an indexed group. The entry's value holds the group's prefix, as
// AddGroup and IndexHashed store it, so differing prefixes settle the order without reading the
// group's row.
int SQLRSGroupCompare(const void* probe, const SortedListEntry* entry, void* context) {
    const SQLRSGroupCompareContext* ctx = static_cast<const SQLRSGroupCompareContext*>(context);
    if (ctx->prefixed) {
        uint64_t pa = static_cast<const SQLRSRowKey*>(probe)->prefix, pb;
        memcpy(&pb, entry->value, sizeof pb);
        // A prefix of 0 means that it is not known. It says nothing about the order, so the full
        // comparison decides then, as it does for equal prefixes of keys with several columns.
        if (pa && pb) {
            if (pa != pb) return pa < pb ? -1 : 1;
            if (ctx->columns == 1) return 0;  // a known prefix is the whole value
        }
    }
    return SQLRSCompareKeyRows(probe, entry, ctx->keyRows, ctx->columns, ctx->keys, ctx->nullsAfterData);
}

// Takes ownership of both lists. A null list becomes an empty one; with no grouping columns the
// whole input forms one group.
SQLRSGroup::SQLRSGroup(SQLRowSourcePtr c, SQLGroupColumns* cols, SQLGroupSpecList* s)
    : SQLRSUnary(std::move(c)), columns(cols ? cols : new SQLGroupColumns()), specs(s ? s : new SQLGroupSpecList()) {}

SQLRSGroup::~SQLRSGroup() {
    ClearRows();
    child.reset();
}

void SQLRSGroup::CollectOuterColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    child->CollectOuterColumnRefs(level, mode, refs);
}

// Without grouping columns the grouping gives its one row also when no row
// of the child passes (COUNT 0, the other set functions NULL).
bool SQLRSGroup::RejectsAllOnNullifiedCols(int32_t level, List<Interval<int>>& ranges) {
    if (!columns || columns->Count() == 0) return false;
    // With grouping columns a group exists only through a child row, so when the child rejects
    // every row the grouping has none either.
    return child->RejectsAllOnNullifiedCols(level, ranges);
}

void SQLRSGroup::ReplaceOuterColumnRefs(int32_t level, List<int>& cols, List<SQLParameter*>& parameters) {
    child->ReplaceOuterColumnRefs(level, cols, parameters);
}

// The caller's filters are not passed down, because they are written against the grouping's
// outputs and not the child's columns. Filters below start with a list of their own, and only
// after they have moved is the child asked to take over the grouping itself.
SQLRowSourcePtr SQLRSGroup::PushDownFilters(SQLRowSourcePtr self, SQLHints* hints, pSQLRSSCSearchCondList*) {
    Own(self);
    // The raw pointer is taken first because the call moves child into its own argument. The same
    // pattern recurs in the other rewrites.
    SQLRowSource* c = child.get();
    child = c->PushDownFilters(std::move(child), hints, nullptr);
    int accepted = 0;
    c = child.get();
    child = c->PushGroup(std::move(child), columns.get(), specs.get(), accepted);
    if (accepted) {
        columns.release();  // the subtree owns the lists now
        specs.release();
        return RemoveSelf(std::move(self));
    }
    return self;
}

void SQLRSGroup::OptimizeNode() {
    for (int more = specs->First(); more; more = specs->Next())
        if (specs->Current()->kind == SQL_GROUP_SET_FUNCTION) specs->Current()->argument->OptimizeSubqueries();
    child->OptimizeNode();
}

// Splits the condition into conjuncts and sends below those that read nothing but whole group
// columns: such a conjunct has one result for all rows of a group, so testing it before grouping
// removes the same groups. With GROUP BY a, the conjunct a > 5 goes below while COUNT(*) > 1 stays
// and is handed back in rest.
SQLRowSourcePtr SQLRSGroup::PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) {
    Own(self);
    std::vector<const SQLRSGroupSpec*> out;
    for (int more = specs->First(); more; more = specs->Next()) out.push_back(specs->Current());
    pSQLRSSCSearchCondList conjuncts, below, stay;
    condition.release()->CollectConjuncts(conjuncts);
    for (int more = conjuncts.First(); more; more = conjuncts.Next()) {
        SQLRSSCSearchCond* x = *conjuncts.Current();
        List<SQLRSSCColumnRef*> refs;
        x->CollectColumnRefs(0, 1, refs);
        // without GROUP BY columns the one group row comes even from no
        // rows: a condition without columns decides it here, above
        bool plain = refs.Count() > 0 || columns->Count() > 0;
        // One reference to a set function, to a single language of a column or to a number outside
        // the outputs keeps the whole conjunct above. A conjunct without references goes below if
        // there are grouping columns, since without rows there are no groups either.
        for (int m = refs.First(); m && plain; m = refs.Next()) {
            int32_t o = (*refs.Current())->GetColumnIndex();
            plain = o >= 0 && o < static_cast<int32_t>(out.size()) && out[static_cast<size_t>(o)]->kind == SQL_GROUP_COLUMN &&
                    out[static_cast<size_t>(o)]->language == -1;
        }
        if (!plain) {
            stay.Append(x);
            continue;
        }
        // The references change from output numbers to child columns. With outputs COUNT(*), a and
        // a being child column 4, a reference to 1 becomes 4.
        for (int m = refs.First(); m; m = refs.Next())
            (*refs.Current())->SetColumnIndex(out[static_cast<size_t>((*refs.Current())->GetColumnIndex())]->columnId);
        below.Append(x);
    }
    conjuncts.Clear();
    rest.reset(SQLRSJoinConjuncts(stay));
    if (below.Count() > 0) {
        SQLSearchCondPtr back;
        SQLRowSource* c = child.get();
        // What the child does not take already uses child column numbers, so it cannot join rest,
        // which uses output numbers. It becomes a filter directly over the child.
        child = c->PushFilter(std::move(child), SQLSearchCondPtr(SQLRSJoinConjuncts(below)), back);
        if (back) child.reset(new SQLRSFilter(std::move(child), std::move(back)));
    }
    return self;
}

// A grouping below a join (a peer's tree) has no filter or nullify of its own
// to give up: nothing is pulled.
SQLRowSourcePtr SQLRSGroup::PullFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition) {
    return SQLRSPullNoFilter(std::move(self), condition);
}

SQLRowSourcePtr SQLRSGroup::PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition) {
    return SQLRSPullNoNullify(std::move(self), columns, condition);
}

// Lets the grouping deliver its rows in the requested order. The sort columns become the leading
// group keys in their own order, so GROUP BY a, b with ORDER BY b groups by b, a, and walking the
// groups in key order is the sort. A return of 1 takes ownership of sorts; 0 leaves it with the
// caller.
int SQLRSGroup::PushSort(SQLSortSpecList* sorts, int& placement) {
    std::vector<const SQLRSGroupSpec*> out;
    for (int more = specs->First(); more; more = specs->Next()) out.push_back(specs->Current());
    // All sort columns are checked before anything is changed, so a refusal leaves the lists as
    // they were. An order by a set function's result is refused, because that value is known only
    // after grouping and is no key.
    for (int more = sorts->First(); more; more = sorts->Next()) {
        int32_t o = sorts->Current()->columnId;
        if (o < 0 || o >= static_cast<int32_t>(out.size()) || out[static_cast<size_t>(o)]->kind != SQL_GROUP_COLUMN)
            return 0;
    }
    std::unique_ptr<SQLGroupColumns> fresh(new SQLGroupColumns());
    for (int more = sorts->First(); more; more = sorts->Next()) {
        SQLSortSpec* s = sorts->Current();
        const SQLRSGroupSpec& g = *out[static_cast<size_t>(s->columnId)];
        fresh->Append(SQLRSGroupCol(g.columnId, g.language));
        // From here the sort specification names a child column, like the group columns do, and no
        // longer an output.
        s->columnId = g.columnId;
        for (int m = columns->First(); m; m = columns->Next())
            if (columns->Current()->columnId == g.columnId) columns->RemoveCurrent();
    }
    for (int m = columns->First(); m; m = columns->Next()) fresh->Append(*columns->Current());
    columns = std::move(fresh);
    sortSpecs.reset(sorts);
    // The changed placement goes back to the caller through the reference. Of the resulting
    // values, 1 clears nullsAfterData and any other sets it.
    if (placement == 4) placement = 2;
    nullsAfterData = placement == 1 ? 0 : 1;
    return 1;
}

// A grouping does not absorb another one: the lists stay with the caller, and both groupings
// remain in the tree.
SQLRowSourcePtr SQLRSGroup::PushGroup(SQLRowSourcePtr self, SQLGroupColumns*, SQLGroupSpecList*, int& accepted) {
    accepted = 0;
    return self;
}

// Narrows the grouping to the outputs that the caller's list reads, and the child to what those
// outputs and the keys read. On return the list holds plain column references with their former
// output numbers, in the order of the new outputs, so the caller can work out where each one went.
// distinct is cleared: the caller must remove duplicates itself.
SQLRowSourcePtr SQLRSGroup::PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) {
    Own(self);
    distinct = 0;
    // The descriptors must be built while specs and the child still have their former numbering,
    // since the references made below are described by them.
    if (descriptors.empty()) BuildDescriptors();
    int32_t outputs = specs->Count();
    std::vector<SQLRSGroupSpec> old;
    // The copies share their argument expressions with specs through the reference count; they are
    // not clones. That matters when the arguments are renumbered in step 5.
    for (int more = specs->First(); more; more = specs->Next()) old.push_back(*specs->Current());

    // 2. The caller's list names each needed output once.
    std::vector<int32_t> named;  // old output of each new entry, in list order
    std::vector<char> isNamed(static_cast<size_t>(outputs), 0);
    std::vector<RefPtr<SQLRSSCValueExpr>> appended;
    for (int more = list.First(); more; more = list.Next()) {
        // the outputs it reads, before the entry (and its references) is replaced
        List<SQLRSSCColumnRef*> refs;
        list.Current()->Get()->CollectColumnRefs(0, 1, refs);
        std::vector<int32_t> reads;
        for (int m = refs.First(); m; m = refs.Next()) reads.push_back((*refs.Current())->GetColumnIndex());
        bool replaced = false;
        // An expression gives way to the outputs it reads. If the first entry reads outputs 2 and
        // 0 and the second reads 2, the first becomes a reference to 2, the second is removed as
        // already named, and 0 is appended: named ends as 2, 0.
        for (int32_t o : reads) {
            if (o < 0 || o >= outputs || isNamed[static_cast<size_t>(o)]) continue;
            isNamed[static_cast<size_t>(o)] = 1;
            RefPtr<SQLRSSCValueExpr> ref(new SQLRSSCColumnRef(*descriptors[static_cast<size_t>(o)], o, 0));
            if (!replaced) {
                list.SetCurrent(ref);
                replaced = true;
            } else {
                appended.push_back(ref);
            }
        }
        if (!replaced) list.RemoveCurrent();
    }
    // Appending waits until the loop is over, so that the loop does not run into its own
    // additions.
    for (auto& r : appended) list.Append(r);
    for (int more = list.First(); more; more = list.Next())
        named.push_back(static_cast<SQLRSSCColumnRef*>(list.Current()->Get())->GetColumnIndex());

    // 3. The child's list: the child columns that the named outputs and the
    // group columns read, each once.
    int32_t childColumns = child->GetNumCols();
    std::vector<char> wanted(static_cast<size_t>(childColumns > 0 ? childColumns : 0), 0);
    std::vector<int32_t> childOrder;
    auto want = [&](int32_t c) {
        if (c < 0 || c >= childColumns || wanted[static_cast<size_t>(c)]) return;
        wanted[static_cast<size_t>(c)] = 1;
        childOrder.push_back(c);
    };
    for (int32_t o = 0; o < outputs; o++) {
        if (!isNamed[static_cast<size_t>(o)]) continue;
        const SQLRSGroupSpec& s = old[static_cast<size_t>(o)];
        if (s.kind == SQL_GROUP_COLUMN) {
            want(s.columnId);
        } else if (s.kind == SQL_GROUP_SET_FUNCTION) {
            List<SQLRSSCColumnRef*> refs;
            s.argument->CollectColumnRefs(0, 1, refs);
            for (int m = refs.First(); m; m = refs.Next()) want((*refs.Current())->GetColumnIndex());
        }
    }
    // The group columns are wanted even when no output shows them: SELECT COUNT(*) with GROUP BY a
    // still needs a to tell the groups apart.
    for (int m = columns->First(); m; m = columns->Next()) want(columns->Current()->columnId);
    SQLRSSCValueExprRefPtrList childList;
    for (int32_t c : childOrder)
        childList.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(*child->GetColumnDescriptor(c), c, 0)));

    // 4. The child takes the projection; where each child column went.
    int d = 0;
    SQLRowSource* ch = child.get();
    child = ch->PushProject(std::move(child), childList, d);
    std::vector<int32_t> position(static_cast<size_t>(childColumns > 0 ? childColumns : 0), -1);
    int32_t j = 0;
    // The positions are read from the list as it stands after the call, because a child may add or
    // rearrange entries, as a filter does for the columns of its condition.
    for (int more = childList.First(); more; more = childList.Next(), j++) {
        SQLRSSCValueExpr* e = childList.Current()->Get();
        if (!e->IsColumnRef()) continue;
        int32_t c = static_cast<SQLRSSCColumnRef*>(e)->GetColumnIndex();
        if (c >= 0 && c < childColumns) position[static_cast<size_t>(c)] = j;
    }
    // Translates a former child column into its new position. A column that the child did not keep
    // would leave a key or argument reading the wrong value, so it ends in an internal error.
    auto moved = [&](int32_t c) {
        if (c < 0 || c >= childColumns || position[static_cast<size_t>(c)] < 0)
            sql_internal_error(GROUP_FILE, __LINE__, "Unexpected message SQLRSGroup::PushProject");
        return position[static_cast<size_t>(c)];
    };

    // 5. The specifications and descriptors follow the caller's list.
    std::unique_ptr<SQLGroupSpecList> fresh(new SQLGroupSpecList());
    std::vector<std::unique_ptr<ColumnDescriptor>> freshDescriptors;
    std::set<SQLRSSCValueExpr*> renumbered;
    for (int32_t o : named) {
        SQLRSGroupSpec s = old[static_cast<size_t>(o)];
        if (s.kind == SQL_GROUP_COLUMN) {
            s.columnId = moved(s.columnId);
        } else if (s.kind == SQL_GROUP_SET_FUNCTION) {
            // Specifications can share one argument expression, and its references are changed in
            // place. The set makes sure that this happens once: if column 3 moved to 0, a second
            // pass would look up 0 as a former number and move it again.
            if (renumbered.insert(s.argument.Get()).second) {
                List<SQLRSSCColumnRef*> refs;
                s.argument->CollectColumnRefs(0, 1, refs);
                for (int m = refs.First(); m; m = refs.Next())
                    (*refs.Current())->SetColumnIndex(moved((*refs.Current())->GetColumnIndex()));
            }
        } else if (s.kind != SQL_GROUP_COUNT_ALL) {
            sql_internal_error(GROUP_FILE, __LINE__, "Unexpected type %d", static_cast<int>(s.kind));
        }
        fresh->Append(s);
        freshDescriptors.emplace_back(new ColumnDescriptor(*descriptors[static_cast<size_t>(o)]));
    }
    // When the caller needs no output, as when it just counts rows, one INTEGER column is put in
    // so that the grouping still has a column, and the list names it as output 0.
    if (named.empty()) {
        fresh->Append(SQLRSGroupSpec());
        freshDescriptors.emplace_back(new ColumnDescriptor());
        IntegerDescriptor(*freshDescriptors.back());
        list.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(*freshDescriptors.back(), 0, 0)));
    }
    specs = std::move(fresh);
    descriptors = std::move(freshDescriptors);

    // 6. The group columns read the child's new positions.
    for (int m = columns->First(); m; m = columns->Next()) columns->Current()->columnId = moved(columns->Current()->columnId);
    return self;
}

// The child combines with a table count of its own and without the conditions from above, which
// concern grouped rows. To the caller a combined grouping counts as one table, however many tables
// are joined beneath it.
SQLRowSourcePtr SQLRSGroup::CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& instance, int32_t& tables,
                                        pSQLRSSCSearchCondList*, int& combined) {
    Own(self);
    int32_t count = 0;
    SQLRowSource* c = child.get();
    child = c->CombineJoin(std::move(child), instance, count, nullptr, combined);
    if (combined) tables = 1;
    return self;
}

SQLRowSourcePtr SQLRSGroup::DoClone(SQLCloneMap* map) {
    SQLRowSourcePtr c = child->Clone(map);
    std::unique_ptr<SQLGroupColumns> cols(new SQLGroupColumns());
    for (int more = columns->First(); more; more = columns->Next()) cols->Append(*columns->Current());
    std::unique_ptr<SQLGroupSpecList> s(new SQLGroupSpecList());
    for (int more = specs->First(); more; more = specs->Next()) {
        SQLRSGroupSpec copy = *specs->Current();
        // The copied specification still points to the same argument. Cloning it through the map
        // gives the copy its own expression, so that preparing or renumbering one tree leaves the
        // other alone.
        if (copy.kind == SQL_GROUP_SET_FUNCTION) copy.argument = RefPtr<SQLRSSCValueExpr>(copy.argument->Clone(map));
        s->Append(copy);
    }
    return SQLRowSourcePtr(new SQLRSGroup(std::move(c), cols.release(), s.release()));
}

// Describes the outputs from the child's present columns. The result is built aside and moved in
// at the end, so an exception on the way leaves the earlier descriptors in place.
void SQLRSGroup::BuildDescriptors() {
    std::vector<std::unique_ptr<ColumnDescriptor>> d;
    for (int more = specs->First(); more; more = specs->Next()) {
        const SQLRSGroupSpec& s = *specs->Current();
        d.emplace_back(new ColumnDescriptor());
        ColumnDescriptor& out = *d.back();
        if (s.kind == SQL_GROUP_COLUMN) {
            if (s.columnId < 0 || s.columnId >= child->GetNumCols())
                throw SQLExInvalidExecTree(String("grouped column outside the child"));
            const ColumnDescriptor& c = *child->GetColumnDescriptor(s.columnId);
            LanguageDescriptor(out, c, s.language);
        } else if (s.kind == SQL_GROUP_SET_FUNCTION) {
            if (s.setFunction > SQL_SET_COUNT) sql_internal_error(GROUP_FILE, __LINE__, "Unexpected type");
            if (s.setFunction == SQL_SET_AVG) {
                RealDescriptor(out);
            } else if (s.setFunction == SQL_SET_COUNT) {
                IntegerDescriptor(out);
            } else {
                ColumnDescriptor a;
                s.argument->GetColumnDescriptor(a);
                // MIN, MAX and SUM have their argument's type, but are nullable even over a column
                // that is not: a group whose arguments are all NULL, or the single group over no
                // rows, gives NULL.
                Renamed(out, a, a.type, a.depth, TV_TRUE);
            }
        } else if (s.kind == SQL_GROUP_COUNT_ALL) {
            IntegerDescriptor(out);
        } else {
            sql_internal_error(GROUP_FILE, __LINE__, "Unexpected type %d", static_cast<int>(s.kind));
        }
    }
    descriptors = std::move(d);
}

ColumnDescriptor* SQLRSGroup::DoGetColumnDescriptor(int32_t i) {
    // The descriptors are made on demand, and again if their number no longer fits the
    // specifications. The index i is not checked here.
    if (descriptors.size() != static_cast<size_t>(specs->Count())) BuildDescriptors();
    return descriptors[static_cast<size_t>(i)].get();
}

int SQLRSGroup::DoPrepare(SQLPrepareContext& context) {
    // The child is prepared first, because the keys and arguments are bound to its stores and
    // descriptors below.
    child->Prepare(context);
    ClearRows();
    if (descriptors.size() != static_cast<size_t>(specs->Count())) BuildDescriptors();
    outputCount = specs->Count();
    output.Init(outputCount);

    // 2. Accumulators in specification order.
    accumulators.clear();
    std::vector<std::unique_ptr<ColumnDescriptor>> accDescriptors;
    auto addAccumulator = [&](int32_t kind, int32_t function, SQLRSSCValueExpr* arg, void (*describe)(ColumnDescriptor&),
                              const ColumnDescriptor* like) {
        accumulators.push_back({kind, function, arg, nullptr});
        accDescriptors.emplace_back(like ? new ColumnDescriptor(*like) : new ColumnDescriptor());
        if (describe) describe(*accDescriptors.back());
    };
    accOutputs.clear();
    size_t o = 0;
    for (int more = specs->First(); more; more = specs->Next(), o++) {
        const SQLRSGroupSpec& s = *specs->Current();
        if (s.kind == SQL_GROUP_COLUMN) continue;
        // Records where an output finds its value. For the outputs a, AVG(x), COUNT(*) the
        // accumulators are SUM(x), COUNT(x), COUNT(*), and the entries are {1, 0, true} and {2, 2,
        // false}.
        accOutputs.push_back({static_cast<int32_t>(o), static_cast<int32_t>(accumulators.size()),
                              s.kind == SQL_GROUP_SET_FUNCTION && s.setFunction == SQL_SET_AVG});
        if (s.kind == SQL_GROUP_COUNT_ALL) {
            addAccumulator(SQL_GROUP_COUNT_ALL, SQL_SET_COUNT, nullptr, IntegerDescriptor, nullptr);
            continue;
        }
        if (s.kind != SQL_GROUP_SET_FUNCTION)
            sql_internal_error(GROUP_FILE, __LINE__, "Unexpected type %d", static_cast<int>(s.kind));
        if (s.setFunction > SQL_SET_COUNT) sql_internal_error(GROUP_FILE, __LINE__, "Unexpected type");
        SQLRSSCValueExpr* arg = s.argument.Get();
        if (s.setFunction == SQL_SET_AVG) {
            // the running sum is SUM's, of the argument's type (held as REAL,
            // a sum spilled to the buffer's file would stop wrapping)
            ColumnDescriptor a, sum;
            arg->GetColumnDescriptor(a);
            Renamed(sum, a, a.type, a.depth, TV_TRUE);
            // AVG is kept as a sum and a count because partial averages from different runs could
            // not be combined. The count must directly follow the sum: Produce reads it at the
            // next position.
            addAccumulator(SQL_GROUP_SET_FUNCTION, SQL_SET_SUM, arg, nullptr, &sum);
            addAccumulator(SQL_GROUP_SET_FUNCTION, SQL_SET_COUNT, arg, IntegerDescriptor, nullptr);
        } else if (s.setFunction == SQL_SET_COUNT) {
            addAccumulator(SQL_GROUP_SET_FUNCTION, SQL_SET_COUNT, arg, IntegerDescriptor, nullptr);
        } else {
            addAccumulator(SQL_GROUP_SET_FUNCTION, s.setFunction, arg, nullptr, descriptors[o].get());
        }
    }
    int32_t n = static_cast<int32_t>(accumulators.size());
    initial.Init(n);
    working.Init(n);
    for (int32_t i = 0; i < n; i++) {
        // A count starts at 0 since it is incremented without a NULL check. The others start as
        // NULL, which means that no value has come yet and is also their result if none comes.
        if (accumulators[static_cast<size_t>(i)].setFunction == SQL_SET_COUNT) initial[i].SetInteger(0);
        else initial[i].SetNull();
    }

    // 3 and 4. Arguments and language keys over the child's row.
    keyExpressions.clear();
    keyStores.clear();
    keyOutput.clear();
    keyOrder.clear();
    std::vector<std::unique_ptr<ColumnDescriptor>> keyDescriptors;
    {
        // Level 0 references inside the arguments and language keys mean the child's row as long
        // as this object lives, so everything that asks for a value store belongs inside the
        // braces.
        SQLChildLevel level(context, child.get());
        for (auto& a : accumulators)
            if (a.argument) a.argumentStore = a.argument->GetValueStore(context);
        for (int more = columns->First(); more; more = columns->Next()) {
            const SQLRSGroupCol& g = *columns->Current();
            if (g.columnId < 0 || g.columnId >= child->GetNumCols())
                throw SQLExInvalidExecTree(String("group column outside the child"));
            // Finds the first output that shows this key. It stays -1 for a key that is grouped by
            // but not selected, and Produce then skips it.
            int32_t o = 0, found = -1;
            // A list has one current position, so this search may walk specs only because the
            // enclosing loop walks columns. Nesting two loops over the same list would disturb the
            // outer one.
            for (int m = specs->First(); m && found < 0; m = specs->Next(), o++)
                if (specs->Current()->kind == SQL_GROUP_COLUMN && specs->Current()->columnId == g.columnId &&
                    specs->Current()->language == g.language)
                    found = o;
            keyOutput.push_back(found);
            const ColumnDescriptor& c = *child->GetColumnDescriptor(g.columnId);
            keyDescriptors.emplace_back(new ColumnDescriptor());
            LanguageDescriptor(*keyDescriptors.back(), c, g.language);
            if (g.language == -1) {
                // A whole-column key is read straight from the child's store, so keyStores shows
                // the child's current row without any copying.
                keyStores.push_back(child->GetValueStoreAddr(g.columnId));
            } else {
                SQLRSSCMLOneLang* f = new SQLRSSCMLOneLang(g.language);
                // The vector owns the expression before anything else is done with it, so a
                // failure in the next steps does not leak it.
                keyExpressions.emplace_back(f);
                f->AddArgument(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(c, g.columnId, 0)));
                keyStores.push_back(f->GetValueStore(context));
            }
        }
    }
    keyRepeats.clear();
    {
        int32_t o = 0;
        for (int more = specs->First(); more; more = specs->Next(), o++) {
            const SQLRSGroupSpec& s = *specs->Current();
            if (s.kind != SQL_GROUP_COLUMN) continue;
            // An output that repeats a key already shown is filled from that first output. For
            // SELECT a, a with GROUP BY a, keyOutput is 0 and the repeat is {1, 0}. An output
            // column that matches no key would have no single value per group and is rejected.
            int32_t first = -1, i = 0;
            for (int m = columns->First(); m && first < 0; m = columns->Next(), i++)
                if (columns->Current()->columnId == s.columnId && columns->Current()->language == s.language)
                    first = keyOutput[static_cast<size_t>(i)];
            if (first < 0) throw SQLExInvalidExecTree(String("an output column that is not grouped"));
            if (first != o) keyRepeats.push_back({o, first});
        }
    }
    int32_t k = static_cast<int32_t>(keyStores.size());
    for (int32_t i = 0; i < k; i++) {
        int32_t dir = 0;
        // The i-th sort specification belongs to the i-th key because PushSort put the sort
        // columns in front. Keys behind them, and all keys without a sort, get direction 0.
        if (sortSpecs) {
            int32_t s = 0;
            for (int more = sortSpecs->First(); more; more = sortSpecs->Next(), s++)
                if (s == i) dir = sortSpecs->Current()->direction;
        }
        keyOrder.push_back({-1, dir});
    }
    {
        std::vector<const ColumnDescriptor*> d;
        for (auto& p : keyDescriptors) d.push_back(p.get());
        for (auto& p : accDescriptors) d.push_back(p.get());
        // Group rows and run rows have the same layout, k keys and then n accumulators, so a group
        // can be written to a run value by value. Without keys there is one group that is never
        // written out, hence no merge object.
        groupRows.reset(new SQLRSKeyRows(SQLRSNewBuffer(k + n, d.data()), k + n));
        runs.reset(k > 0 ? new SQLRSRunMerge(SQLRSNewBuffer(k + n, d.data()), k + n, MergeRunKeys, this) : nullptr);
        merged.Init(k + n);
        appendRow.assign(static_cast<size_t>(k + n > 0 ? k + n : 1), nullptr);
        // The row to append is a list of pointers: keys into the stores that show the current
        // child row, accumulators into working. It is set up once here and is right for each new
        // group without further filling.
        for (int32_t i = 0; i < k; i++) appendRow[static_cast<size_t>(i)] = keyStores[static_cast<size_t>(i)];
        for (int32_t i = 0; i < n; i++) appendRow[static_cast<size_t>(k + i)] = &working[i];
        current.assign(static_cast<size_t>(n > 0 ? n : 1), nullptr);
    }
    evaluated.clear();
    SQLRSSCValueExpr* last = nullptr;  // AVG's two accumulators share one argument
    for (auto& a : accumulators)
        if (a.argument && a.argument != last) {
            if (!SQLExprIsPassive(a.argument)) evaluated.push_back(a.argument);  // a column's store holds its value
            last = a.argument;
        }
    PlanPacked();
    prefixRows.SetPayloadWords(packable ? packedWords : 0);
    unpacked.Init(1 + n);
    packedRow.assign(static_cast<size_t>(1 + n), k == 1 ? keyStores[0] : nullptr);
    for (int32_t i = 0; i < n; i++) packedRow[static_cast<size_t>(1 + i)] = &initial[i];
    // The prefixes order ascending with NULLs last: only such a first key uses them.
    int prefixed = k > 0 && keyOrder[0].direction != 1 && nullsAfterData == 1;
    // The index keeps the address of this context, so the context has to stay in place as long as
    // the index and must be filled before the first comparison.
    compareContext = {groupRows.get(), k, keyOrder.data(), nullsAfterData, prefixed};
    index.reset(new SortedIndex(SQLRSGroupCompare, &compareContext));
    cursor.reset(new SortedIndex::Iterator(index.get()));
    cursorValid = 0;
    return 0;
}

// Nothing is grouped yet: the flag makes the first fetch consume the child. Rows buffered from an
// earlier run are dropped before the child starts again.
void SQLRSGroup::DoExec() {
    firstFetch = 1;
    childRows.Drop();
    child->Exec();
}

// Adds the child's current row to one group's accumulators. For x = 5, NULL, 3 the sum goes from
// NULL to 5, stays, and becomes 8, while COUNT(x) ends at 2 and COUNT(*) at 3.
void SQLRSGroup::Accumulate(SQLValueStore* const* acc) {
    for (size_t i = 0; i < accumulators.size(); i++) {
        const Accumulator& a = accumulators[i];
        SQLValueStore& x = *acc[i];
        if (a.kind == SQL_GROUP_COUNT_ALL) {
            // Counting in unsigned arithmetic makes a count beyond 2147483647 wrap around; adding
            // to the signed value would be undefined behaviour.
            x.SetInteger(static_cast<int32_t>(static_cast<uint32_t>(x.GetInteger()) + 1u));
            continue;
        }
        const SQLValueStore& v = *a.argumentStore;
        if (v.IsNull()) continue;
        if (a.setFunction == SQL_SET_COUNT) {
            x.SetInteger(static_cast<int32_t>(static_cast<uint32_t>(x.GetInteger()) + 1u));
            continue;
        }
        // The first value that is not NULL is taken as it is. This spares MIN and MAX a comparison
        // with NULL, which would not be TRUE, and gives SUM its starting value.
        if (x.IsNull()) {
            x.Copy(v);
            continue;
        }
        switch (a.setFunction) {
        case SQL_SET_MIN:
            if (v.Compare(x, LESS_THAN) == TV_TRUE) x.Copy(v);
            break;
        case SQL_SET_MAX:
            if (v.Compare(x, GREATER_THAN) == TV_TRUE) x.Copy(v);
            break;
        case SQL_SET_SUM: SQLValueStore::Add(v, x, x); break;
        // AVG does not get here, because DoPrepare split it into a sum and a count.
        default: sql_internal_error(GROUP_FILE, __LINE__, "Unexpected set funcion (AVG) in group buffer");
        }
    }
}

// Works on the stored row itself: the pointers lead past the k keys to the group's accumulators,
// so nothing has to be written back afterwards.
void SQLRSGroup::Update(SQLVSPosition at) {
    int32_t k = static_cast<int32_t>(keyStores.size()), n = static_cast<int32_t>(accumulators.size());
    SQLValueStore* row = groupRows->GetForUpdate(at) + k;
    for (int32_t i = 0; i < n; i++) current[static_cast<size_t>(i)] = &row[i];
    Accumulate(current.data());
}

// Reads the child to its end and leaves the grouping standing on its first result. Each row either
// updates the group it belongs to or starts a new one; without keys all rows update the single
// group.
void SQLRSGroup::Consume() {
    ClearRows();
    bool grouped = !keyStores.empty();
    int32_t n = static_cast<int32_t>(accumulators.size());
    if (!grouped) {
        // The single group is stored before any row is read, so an empty child still yields a row
        // with the starting values: 0 for counts and NULL for the rest.
        singleRow = groupRows->Append(initial.Stores());
        SQLRSRowKey key{singleRow, nullptr};
        uint64_t none = 0;
        index->Insert(&key, &none);
    }
    packing = hashed && packable;
    for (;;) {
        if (packing) {
            if (!ConsumePacked()) break;  // else packing stopped at this row
        } else if (!NextChildRow()) {
            break;
        }
        if (!grouped) {
            if (n > 0) Update(singleRow);
            continue;
        }
        // The position is -1 because this key is not stored yet; comparisons read it through
        // keyStores instead.
        SQLRSRowKey key{-1, keyStores.data(), SQLRSOrderPrefix(*keyStores[0])};
        if (hashed && !key.prefix) IndexHashed();  // a key that only a full comparison finds
        if (hashed) {
            // Every group has a one-column key known by its prefix: a miss is a new group.
            if (const SQLVSPosition* at = prefixRows.Find(key.prefix)) {
                if (n > 0) Update(*at);
                continue;
            }
        } else if (const SortedListEntry* found = index->LookupEntry(&key)) {
            // Without accumulators, as in a grouping that just removes duplicates, finding the
            // group is all there is to do.
            if (n > 0) {
                SQLVSPosition at;
                memcpy(&at, found->key, sizeof at);
                Update(at);
            }
            continue;
        }
        // A new group is built in working from the starting values and its first row, and
        // appendRow already points there. Skipping the reset would carry over values from the
        // group added before.
        for (int32_t i = 0; i < n; i++) working[i].Copy(initial[i]);
        Accumulate(working.Stores());
        AddGroup(key, appendRow.data());
    }
    firstFetch = 0;
    // If all groups stayed in memory, they are walked in key order, through the sorted map entries
    // or the index. Otherwise the groups still in memory become the last run, since the merge
    // reads nothing but runs.
    if (RunCount() == 0) {
        walkOrdered = hashed;
        if (hashed) {
            SortHashed();
            orderedAt = 0;
            cursorValid = !ordered.empty();
        } else {
            cursorValid = cursor->First();
        }
    } else {
        if (GroupCount() > 0) FlushRun();
        runs->Start();
    }
}

// Stores a group's row and registers its position. The result is the map's entry while hashing,
// and null when the group went into the sorted index.
uint64_t* SQLRSGroup::AddGroup(SQLRSRowKey& key, SQLValueStore* const* row) {
    // The check comes before the append, so the new group lands in the emptied buffer and belongs
    // to the next run. The same key may then occur in several runs, which NextMerged combines.
    if (groupRows->PastFileCache()) FlushRun();
    try {
        // While packing, just the key values of the row are appended; otherwise keys and
        // accumulators are.
        key.position = packing ? groupRows->Append(row, static_cast<int32_t>(keyStores.size())) : groupRows->Append(row);
        if (hashed) return prefixRows.Insert(key.prefix, key.position);
        index->Insert(&key, &key.prefix);
        return nullptr;
    } catch (const SQLException&) {
        throw;  // temporary-file and data errors reach the statement
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        sql_internal_error(GROUP_FILE, __LINE__, "Unexpected exception");
    }
}

// Puts the map's entries into output order. The result holds pointers into the map, so it must be
// used before the map is changed or cleared.
void SQLRSGroup::SortHashed() {
    std::vector<SQLRSHashedEntry>& all = sorting[0];  // kept: the room stays for the next execution
    all.clear();
    all.reserve(static_cast<size_t>(prefixRows.Count()));
    const uint64_t* null = nullptr;
    prefixRows.ForEachEntry([&all, &null](const uint64_t* e) {
        // The NULL group is kept out of the sort, which looks at the low 32 bits alone and could
        // place it among the values.
        if (SQLRSPrefixMap::Prefix(e) == SQL_RS_NULL_PREFIX) null = e;
        else all.emplace_back(SQLRSPrefixMap::Prefix(e), e);
    });
    // The comparator's order over prefixes that are whole values: the key's
    // direction over the values, NULLs after them when nullsAfterData says
    // so and the key ascends, or it says otherwise and the key descends.
    SortByLowWord(all, sorting[1]);
    const bool descending = !keyOrder.empty() && keyOrder[0].direction == 1;
    // With nullsAfterData set, the keys 3, NULL, 1 come out as 1, 3, NULL when ascending and as
    // NULL, 3, 1 when descending; a cleared flag puts the NULL at the other end in both cases.
    const bool nullLast = (nullsAfterData == 1) != descending;
    ordered.clear();
    ordered.reserve(all.size() + 1);
    if (null && !nullLast) ordered.push_back(null);
    if (descending)
        for (auto e = all.rbegin(); e != all.rend(); ++e) ordered.push_back(e->second);
    else
        for (const SQLRSHashedEntry& e : all) ordered.push_back(e.second);
    if (null && nullLast) ordered.push_back(null);
}

// Moves the groups from the map to the sorted index once a key turns up that its prefix does not
// identify. Packed accumulators are unpacked first, because the updates that follow go to the rows
// in groupRows.
void SQLRSGroup::IndexHashed() {
    UnpackAll();
    prefixRows.ForEach([this](uint64_t prefix, SQLVSPosition row) {
        // The values pointer is null because the key is already stored: its row position stands
        // for it, and its prefix goes along as the entry's value.
        SQLRSRowKey key{row, nullptr, prefix};
        index->Insert(&key, &prefix);
    });
    prefixRows.Clear();
    hashed = 0;
}

// Writes the groups in memory as one run in key order and empties the memory for further groups.
// The merge depends on that order, since it compares just the front rows of the runs.
void SQLRSGroup::FlushRun() {
    int32_t width = static_cast<int32_t>(keyStores.size() + accumulators.size());
    std::vector<SQLValueStore*> row(static_cast<size_t>(width > 0 ? width : 1));
    auto append = [&](SQLVSPosition at) {
        SQLValueStore* stored = groupRows->Get(at);
        for (int32_t i = 0; i < width; i++) row[static_cast<size_t>(i)] = &stored[i];
        runs->Append(row.data());
    };
    runs->BeginRun();
    if (hashed) {
        // While hashing the index is empty, and otherwise the map is, so of the two loops one does
        // the work.
        SortHashed();
        for (const uint64_t* e : ordered) {
            SQLValueStore* stored = HashedRow(e);
            for (int32_t i = 0; i < width; i++) row[static_cast<size_t>(i)] = &stored[i];
            runs->Append(row.data());
        }
        // These pointers lead into the map, which is cleared below, so they are dropped first.
        ordered.clear();
    }
    SortedIndex::Iterator it(index.get());
    for (int more = it.First(); more; more = it.Next()) {
        SQLVSPosition at;
        memcpy(&at, it.Entry()->key, sizeof at);
        append(at);
    }
    index->Clear();
    prefixRows.Clear();
    hashed = keyStores.size() == 1;
    groupRows->Clear();
}

// Uses the same directions and NULL placement as the index. If the two orders differed, equal keys
// would not meet at the front of the merge and a group would come out in pieces.
int SQLRSGroup::CompareRunKeys(const SQLValueStore* a, const SQLValueStore* b, const void* group) {
    const SQLRSGroup* g = static_cast<const SQLRSGroup*>(group);
    return SQLRSCompareKeyValues(a, b, static_cast<int32_t>(g->keyStores.size()), g->keyOrder.data(), g->nullsAfterData);
}

// Joins two partial results of one group. Counts are added, so 3 in one run and 2 in another give
// 5; for the others a NULL part contributes nothing. COUNT(*) takes the same branch, as its
// accumulator also carries the count function.
void SQLRSGroup::Combine(SQLValueStore* into, const SQLValueStore* later) {
    for (size_t i = 0; i < accumulators.size(); i++) {
        SQLValueStore& x = into[i];
        const SQLValueStore& y = later[i];
        if (accumulators[i].setFunction == SQL_SET_COUNT) {
            x.SetInteger(static_cast<int32_t>(static_cast<uint32_t>(x.GetInteger()) + static_cast<uint32_t>(y.GetInteger())));
            continue;
        }
        if (y.IsNull()) continue;
        if (x.IsNull()) {
            x.Copy(y);
            continue;
        }
        switch (accumulators[i].setFunction) {
        case SQL_SET_MIN:
            if (y.Compare(x, LESS_THAN) == TV_TRUE) x.Copy(y);
            break;
        case SQL_SET_MAX:
            if (y.Compare(x, GREATER_THAN) == TV_TRUE) x.Copy(y);
            break;
        // Only SUM remains here, because AVG was split into a sum and a count.
        default: SQLValueStore::Add(y, x, x); break;  // the later part on the left, as row by row
        }
    }
}

bool SQLRSGroup::NextMerged() {
    const SQLValueStore* top = runs->Top();
    if (!top) return false;
    int32_t k = static_cast<int32_t>(keyStores.size());
    int32_t width = k + static_cast<int32_t>(accumulators.size());
    // The front row is copied before Pop moves the merge on. The copy then serves both as the key
    // to compare with and as the place where the later parts are added.
    for (int32_t i = 0; i < width; i++) merged[i].Copy(top[i]);
    runs->Pop();
    while ((top = runs->Top()) && CompareRunKeys(top, merged.values.get(), this) == 0) {
        Combine(&merged[k], top + k);
        runs->Pop();
    }
    Produce(merged.values.get(), &merged[k]);
    return true;
}

void SQLRSGroup::ProduceEntry(const SortedListEntry* entry) {
    SQLVSPosition at;
    memcpy(&at, entry->key, sizeof at);
    ProduceRow(at);
}

void SQLRSGroup::ProduceRow(SQLVSPosition at) {
    const SQLValueStore* row = groupRows->Get(at);
    // Null pointers tell Produce that there is no key part or no accumulator part in the row.
    Produce(keyStores.empty() ? nullptr : row, accumulators.empty() ? nullptr : row + keyStores.size());
}

void SQLRSGroup::ProduceHashed(const uint64_t* entry) {
    if (packing) return ProducePacked(entry);
    const SQLValueStore* row = groupRows->Get(SQLRSPrefixMap::Row(entry));
    // The accumulators begin at 1, since a hashed group has exactly one key column.
    Produce(row, accumulators.empty() ? nullptr : row + 1);
}

// Fills the output row from a group's keys and accumulators, wherever they were stored. The keys
// go first because repeated columns are copied from the output itself.
void SQLRSGroup::Produce(const SQLValueStore* key, const SQLValueStore* acc) {
    if (key)
        for (size_t i = 0; i < keyOutput.size(); i++)
            if (keyOutput[i] >= 0) output[keyOutput[i]].Copy(key[i]);
    for (const auto& [at, first] : keyRepeats) output[at].Copy(output[first]);
    if (accumulators.empty()) return;
    for (const AccOutput& x : accOutputs) {
        SQLValueStore& out = output[x.output];
        if (!x.average) {
            out.Copy(acc[x.acc]);
            continue;
        }
        const SQLValueStore& sum = acc[x.acc];
        const SQLValueStore& count = acc[x.acc + 1];
        // Sum and count skip the same NULLs, so a sum that is not NULL comes with a count of at
        // least 1. The sum is converted before dividing: an integer sum of 7 over 2 values gives
        // 3.5 and not 3.
        if (sum.IsNull()) out.SetNull();
        else
            out.SetReal((sum.GetType() == ZSQL_REAL ? sum.GetReal() : static_cast<double>(sum.GetInteger())) /
                        static_cast<double>(count.GetInteger()));
    }
}

// Consume already stands on the first group, so the first fetch does not advance and each later
// one advances before producing. Once the end is reached cursorValid stays 0, and further fetches
// return 0 again.
int SQLRSGroup::DoFetch() {
    if (firstFetch) {
        Consume();
        if (RunCount() > 0) return NextMerged() ? 1 : 0;
    } else if (RunCount() > 0) {
        return NextMerged() ? 1 : 0;
    } else if (cursorValid) {
        cursorValid = walkOrdered ? ++orderedAt < ordered.size() : cursor->Next();
    }
    if (!cursorValid) return 0;
    if (walkOrdered) ProduceHashed(ordered[orderedAt]);
    else ProduceEntry(cursor->Entry());
    return 1;
}

// Forgets all groups and goes back to the starting mode, hashing for a single key column. The null
// checks are needed because the destructor and the first DoPrepare call this before the buffers
// exist.
void SQLRSGroup::ClearRows() {
    if (runs) runs->Clear();
    if (index) index->Clear();
    prefixRows.Clear();
    hashed = keyStores.size() == 1;
    packing = 0;
    ordered.clear();
    walkOrdered = 0;
    cursorValid = 0;
    if (groupRows) groupRows->Clear();
}

// Gives up the groups even in the middle of a walk. firstFetch is left alone, as the next DoExec
// sets it.
int SQLRSGroup::DoBreak() {
    ClearRows();
    childRows.Drop();
    for (auto& e : keyExpressions) e->Reset();
    for (SQLRSSCValueExpr* a : evaluated) a->Reset();  // a subquery's kept value or rows
    return child->Break();
}

void SQLRSGroup::DoPrint() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String("SQLRSGroup(") << NewLine << Indent << String("Group Columns:") << NewLine << Indent;
    for (int more = columns->First(); more; more = columns->Next()) {
        log << String("GroupCol(") << static_cast<int>(columns->Current()->columnId);
        if (columns->Current()->language != -1)
            log << String(", language=") << static_cast<int>(columns->Current()->language);
        log << String(")") << NewLine;
    }
    if (sortSpecs) {
        log << Unindent << String("Sort Column Ids:") << NewLine << Indent;
        for (int more = sortSpecs->First(); more; more = sortSpecs->Next()) {
            sortSpecs->Current()->Print();
            log << NewLine;
        }
        log << String("Sorts NULLs after data: ") << (nullsAfterData == 1) << NewLine;
    }
    log << Unindent << String("Group Specifications:") << NewLine << Indent;
    // The names are indexed by the set function's code, so their order has to follow those codes.
    // A code outside 0 to 4 is printed as a question mark.
    static const char* const names[] = {"MIN(", "MAX(", "SUM(", "AVG(", "COUNT("};
    for (int more = specs->First(); more; more = specs->Next()) {
        const SQLRSGroupSpec& s = *specs->Current();
        log << String("GroupSpec(");
        if (s.kind == SQL_GROUP_COLUMN) {
            log << static_cast<int>(s.columnId);
            if (s.language != -1) log << String(", language=") << static_cast<int>(s.language);
        } else if (s.kind == SQL_GROUP_SET_FUNCTION) {
            log << String(s.setFunction >= 0 && s.setFunction <= 4 ? names[s.setFunction] : "?(");
            s.argument->Print();
            log << String(")");
        } else {
            log << String("COUNT(*)");
        }
        log << String(")") << NewLine;
    }
    log << Unindent << String("Child: ");
    child->Print();
    log << Unindent << String(")") << NewLine;
}

// Child first, then the arguments, then this node, in the same order as the filter does it. Other
// kinds of specification carry no argument to visit.
void SQLRSGroup::AcceptChildren(SQLVisitor& visitor) {
    AcceptChild(visitor);
    for (int more = specs->First(); more; more = specs->Next())
        if (specs->Current()->kind == SQL_GROUP_SET_FUNCTION) specs->Current()->argument->Accept(visitor);
    visitor.Visit(this);
    StandForChild(visitor);
}
