// SQLSubqueryInputs: what a correlated subquery reads that can change
// between its runs (the stores of the enclosing rows' columns it refers to
// and of the parameters that no join of it binds),
// and their values at its last run, so that a run with the same values may
// keep that run's answer. Unknown, and never the same, when a fetch leaf of
// the subquery reads an enclosing row itself or a cloner or company-number
// join stands in it.
#pragma once

#include <cstdint>
#include <vector>

#include "sql/exectree/sqlrowsource.h"
#include "sql/value/sqlvaluestore.h"

class SQLSubqueryInputs {
public:
    // The inputs of the prepared subquery (its column references bound).
    void Find(SQLRowSource* subquery);
    // The inputs hold the values of the last Keep: NULL, or integers,
    // reals or texts of the same bytes.
    bool Same() const;
    // Keeps the inputs' values (unless one is of another type).
    void Keep();
    void Forget() { kept = false; }

private:
    // An input's value as kept: NULL, or an integer, real or text.
    struct Value {
        bool null = true;
        int type = 0;
        int32_t i = 0;
        double d = 0;
        std::vector<char> s;
    };
    bool known = false;
    bool kept = false;
    std::vector<const SQLValueStore*> stores;
    std::vector<Value> values;  // one per store, valid while kept
};
