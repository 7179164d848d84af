// SQLPrepareContext: tells column references where the rows of their level
// live while a tree is prepared. Row sources push the value stores of
// their child (one level per nesting) and pop them again; at most ten
// levels, checked.
#pragma once

#include <cstdint>

class SQLRowSource;
class SQLValueStore;

class SQLPrepareContext {
public:
    enum { LEVELS = 10 };

    SQLPrepareContext();  // kind 16, query id 0, not network: the text-content tree
    SQLPrepareContext(int32_t kind, int32_t queryId, uint8_t network);
    SQLPrepareContext(const SQLPrepareContext& other);  // levels copied, stores shared
    SQLPrepareContext& operator=(const SQLPrepareContext&) = delete;
    ~SQLPrepareContext();

    // Takes the array of n store pointers; a push past ten levels is an
    // invalid tree (SQLExInvalidExecTree).
    void Push(SQLValueStore** stores, int32_t n);
    void Pop();  // frees the top array
    void PushSource(SQLRowSource* source);
    void PopSource();

    int32_t TopLevel() const { return topLevel; }
    // The stores and count of level (absolute index), or NULL when the level
    // does not exist.
    SQLValueStore** LevelStores(int32_t level) const;
    int32_t LevelCount(int32_t level) const;
    SQLRowSource* LevelSource(int32_t level) const;

    int32_t kind;
    int32_t queryId;
    uint8_t network;

private:
    SQLValueStore** levelStores[LEVELS];
    SQLRowSource* levelSources[LEVELS];
    int32_t levelCounts[LEVELS];
    int32_t topLevel;   // -1 when empty
    int32_t topSource;  // -1 when empty
};
