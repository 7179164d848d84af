// A recording fake of the database-specific driver. While it lives it fills
// all 47 slots of dbs_desc; every call is recorded with its arguments, and
// each slot answers from a script the test sets up (then its default
// answer, 0 unless changed). The slots it replaced come back when it ends.
//
//   zt::FakeDriver fake;
//   fake.script("db_table_action", {{-1, 507}, {0}});    // fail once with 507, then succeed
//   fake.script("db_stmt_execute", {zt::FakeAnswer(0).with_count(0)});  // no row changed
//   fake.on("db_exec_row", [](const zt::FakeCall& c) { return c.arg(1) == 13 ? -1 : 0; });
//   ... run the framework ...
//   EXPECT_EQ(fake.sequence(), (std::vector<std::string>{"db_table_action", "db_table_action"}));
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbsbase/desc/dbs_server_desc.h"

namespace zt {

// One recorded slot call: the slot's name and its arguments in order
// (integers as their values, pointers as their addresses; db_table_action
// records the value its argument pointer points to).
struct FakeCall {
    std::string slot;
    std::vector<intptr_t> args;

    intptr_t arg(size_t i) const { return i < args.size() ? args[i] : 0; }
    template <typename T>
    T* ptr(size_t i) const { return reinterpret_cast<T*>(arg(i)); }
};

// One answer: the slot's result, the dbs_errno it sets (0: left alone), the
// pointer a pointer-returning slot gives, and an optional effect run before
// the slot returns.
struct FakeAnswer {
    int result = 0;
    int32_t err = 0;
    void* pointer = nullptr;
    std::function<void(const FakeCall&)> effect;
    int32_t count = -1;  // db_stmt_execute: the result count it gives (-1: the count asked for)

    FakeAnswer() = default;
    FakeAnswer(int result_, int32_t err_ = 0) : result(result_), err(err_) {}
    FakeAnswer& with_effect(std::function<void(const FakeCall&)> fn) { return effect = std::move(fn), *this; }
    FakeAnswer& with_pointer(void* p) { return pointer = p, *this; }
    FakeAnswer& with_count(int32_t n) { return count = n, *this; }
};

class FakeDriver {
public:
    FakeDriver();
    ~FakeDriver();
    FakeDriver(const FakeDriver&) = delete;
    FakeDriver& operator=(const FakeDriver&) = delete;

    // The slot's answer once the script is used up.
    void answer(const std::string& slot, int result, int32_t err = 0);
    // Answers given in order by the next calls of the slot.
    void script(const std::string& slot, std::vector<FakeAnswer> answers);
    // A function that answers every call of the slot (after the script).
    void on(const std::string& slot, std::function<int(const FakeCall&)> fn);
    // Empties the slot (NULL), as a driver that does not fill it.
    void empty(const std::string& slot);

    const std::vector<FakeCall>& calls() const { return calls_; }
    std::vector<FakeCall> calls(const std::string& slot) const;
    int count(const std::string& slot) const;
    // The slot names in call order.
    std::vector<std::string> sequence() const;
    void clear_calls() { calls_.clear(); }

    // The slot names in their order in dbs_slots.
    static const std::vector<std::string>& slot_names();

    // Used by the slot functions: records the call and gives its answer.
    FakeAnswer take(FakeCall call);

private:
    dbs_slots saved_;
    std::vector<FakeCall> calls_;
    std::map<std::string, std::deque<FakeAnswer>> scripts_;
    std::map<std::string, FakeAnswer> defaults_;
    std::map<std::string, std::function<int(const FakeCall&)>> handlers_;
};

}  // namespace zt
