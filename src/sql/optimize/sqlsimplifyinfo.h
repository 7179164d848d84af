// The records of the tree simplification: which output columns of a node
// its parent uses (with the data languages of multi-language columns), the
// renumbering the node answers, and the visitor that records the columns an
// expression or condition reads. SQLRowSource::SimplifyTree runs once,
// top-down, before the push-downs of Optimize.
#pragma once

#include <cstdint>
#include <memory>

#include "sql/common/array.h"
#include "sql/common/skiplist.h"
#include "sql/common/sqlvisitor.h"

class SQLRowSource;
class SQLRSSCValueExpr;

// One used column: the data languages (bit i: language i, bit 63 the
// undetermined one) and whether the value's language itself is asked for.
struct ColumnUsageInfo {
    uint64_t languages;
    int32_t langInd;  // 0 or 1

    // Languages OR-ed; langInd stays 1 once it is 1.
    static ColumnUsageInfo Merge(const ColumnUsageInfo& stored, const ColumnUsageInfo& added);
    void Print() const;
};

// Bits 0 to n-1, n the number of data languages of the process.
uint64_t SQLAllLanguages();
// The languages that a language index reads: its own bit; every language
// for -1 (the whole value) and for an index that no set of 64 holds (a
// peer's tree may carry any index).
uint64_t SQLLanguagesOf(int32_t language);
// Every bit 0 to n-1 set, whatever the bits above.
bool SQLHasAllLanguages(uint64_t languages);

// The usage map's order: 1 when a > b, -1 when a < b, 0 when equal.
int UsageKeyCompare(const int32_t& a, const int32_t& b, void*);

template <class A, class R>
class UnaryFunction {
public:
    virtual R operator()(A value) = 0;
    virtual ~UnaryFunction() {}
};

// value + delta: shifts the ids of a usage map.
class Increment : public UnaryFunction<int, int> {
public:
    explicit Increment(int32_t delta) : delta(delta) {}
    int operator()(int value) override { return value + delta; }

private:
    int32_t delta;
};

typedef SkipList<int32_t, ColumnUsageInfo> SQLUsageMap;

// The information a parent hands to its child: the used columns, and the
// child's answer, the new id of each old output column (-1: removed;
// empty: nothing was renumbered).
class SQLSimplifyInfo {
public:
    SQLSimplifyInfo();
    SQLSimplifyInfo(const SQLSimplifyInfo&) = delete;
    SQLSimplifyInfo& operator=(const SQLSimplifyInfo&) = delete;
    ~SQLSimplifyInfo();

    void AddColumnUsage(int32_t id, const ColumnUsageInfo& usage);
    // The languages of the column; 0 when it is not used.
    uint64_t GetColumnUsage(int32_t id);
    bool IsUsed(int32_t id);
    // Moves the entries with id >= n into a new info, their ids lowered by n.
    SQLSimplifyInfo* Split(int32_t n);
    // Raises right's ids by n and appends them to left's map; right keeps
    // no map.
    static void MergeBack(int32_t n, SQLSimplifyInfo* right, SQLSimplifyInfo* left);
    void Print();
    void PrintUsage();

    SQLUsageMap& Map() { return *map; }
    SkipListIterator<int32_t, ColumnUsageInfo>& Iterator() { return *iterator; }
    IntArray& Mapping() { return mapping; }
    bool HasMapping() const { return mapping.Count() > 0; }
    // mapping[id]; id itself when there is no mapping or id lies outside it.
    int32_t Mapped(int32_t id) const;

private:
    explicit SQLSimplifyInfo(SQLUsageMap* map);

    std::unique_ptr<SQLUsageMap> map;  // null after MergeBack
    std::unique_ptr<SkipListIterator<int32_t, ColumnUsageInfo>> iterator;
    IntArray mapping;
};
typedef SQLSimplifyInfo SQLRSSimplifyInfo;

// Records the own-level columns that a condition or expression reads into
// a usage map, with the languages its value is used with. Subqueries met on
// the way are simplified as trees of their own.
class SQLSimplifyTreeVisitor : public SQLVisitor {
public:
    SQLSimplifyTreeVisitor(SQLSimplifyInfo* info, uint64_t languages) : info(info), languages(languages) {}

    int VisitMLArguments() override { return 0; }
    void Visit(SQLRSCloner*) override {}
    void Visit(SQLRSSCExists* e) override;
    void Visit(SQLRSSCInSubquery* e) override;
    void Visit(SQLRSSCColumnRef* r) override;
    void Visit(SQLRSSCMLOneLang* f) override;
    void Visit(SQLRSSCMLLangOf* f) override;
    void Visit(SQLRSSCMLCheckInLang* f) override;

private:
    void RecordArgument(SQLRSSCValueExpr* argument, int32_t languageIndex, int32_t langInd);

    SQLSimplifyInfo* info;  // not owned
    uint64_t languages;
};

// The entry and exit lines of a node's simplification (mask 0x1000):
// "[n]<class>: SQLRSSimplifyInfo (<address>) (<suffix>)" and the dump.
void SQLSimplifyTrace(SQLRowSource* node, const char* className, SQLSimplifyInfo* info, const char* suffix);
