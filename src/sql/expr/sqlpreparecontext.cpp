// The prepare context's level stack.
#include "sql/expr/sqlpreparecontext.h"

#include <cassert>

#include "sql/common/sqlexception.h"

// Keeps two separate stacks, one of value-store arrays and one of row sources, indexed by absolute
// nesting level. Push takes ownership of an array, and Pop or the destructor frees it; row sources
// and the stores themselves are only pointed to. Lookups outside the current depth give NULL or 0,
// so callers can ask for a level without testing first.
SQLPrepareContext::SQLPrepareContext() : SQLPrepareContext(16, 0, 0) {}

SQLPrepareContext::SQLPrepareContext(int32_t k, int32_t q, uint8_t n)
    : kind(k), queryId(q), network(n), levelStores(), levelSources(), levelCounts(), topLevel(-1), topSource(-1) {}

// Each context frees its own arrays, so the pointer arrays are duplicated; sharing them would free
// them twice.
SQLPrepareContext::SQLPrepareContext(const SQLPrepareContext& o) : SQLPrepareContext(o.kind, o.queryId, o.network) {
    for (int32_t i = 0; i <= o.topLevel; i++) {
        levelStores[i] = new SQLValueStore*[o.levelCounts[i] > 0 ? o.levelCounts[i] : 1];
        for (int32_t j = 0; j < o.levelCounts[i]; j++) levelStores[i][j] = o.levelStores[i][j];
        levelCounts[i] = o.levelCounts[i];
    }
    for (int32_t i = 0; i <= o.topSource; i++) levelSources[i] = o.levelSources[i];
    topLevel = o.topLevel;
    topSource = o.topSource;
}

SQLPrepareContext::~SQLPrepareContext() {
    // Popped levels were freed by Pop, so only the open ones remain.
    for (int32_t i = 0; i <= topLevel; i++) delete[] levelStores[i];
}

void SQLPrepareContext::Push(SQLValueStore** stores, int32_t n) {
    // With topLevel 9 all ten slots, 0 to 9, are taken.
    if (topLevel + 1 >= LEVELS) {
        // Ownership passed with the call, so the array is freed even when refused.
        delete[] stores;
        throw SQLExInvalidExecTree(String("more than 10 nested levels"));
    }
    topLevel++;
    levelStores[topLevel] = stores;
    levelCounts[topLevel] = n;
}

void SQLPrepareContext::Pop() {
    assert(topLevel >= 0);
    // Covers builds in which assert is compiled out.
    if (topLevel < 0) return;
    delete[] levelStores[topLevel];
    levelStores[topLevel] = nullptr;
    topLevel--;
}

void SQLPrepareContext::PushSource(SQLRowSource* source) {
    if (topSource + 1 >= LEVELS) throw SQLExInvalidExecTree(String("more than 10 nested levels"));
    levelSources[++topSource] = source;
}

void SQLPrepareContext::PopSource() {
    assert(topSource >= 0);
    if (topSource >= 0) levelSources[topSource--] = nullptr;
}

SQLValueStore** SQLPrepareContext::LevelStores(int32_t level) const {
    return level >= 0 && level <= topLevel ? levelStores[level] : nullptr;
}

int32_t SQLPrepareContext::LevelCount(int32_t level) const {
    return level >= 0 && level <= topLevel ? levelCounts[level] : 0;
}

SQLRowSource* SQLPrepareContext::LevelSource(int32_t level) const {
    return level >= 0 && level <= topSource ? levelSources[level] : nullptr;
}
