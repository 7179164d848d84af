// The recording fake driver: one function per slot, each recording its
// arguments and answering from the current fake's script.
#include "support/fakedriver/fake_driver.h"

#include <cassert>
#include <cstring>
#include <stdexcept>

#include "dbsbase/err/dbs_errno.h"

namespace zt {
namespace {

// Stands in for the database driver so that tests can see what the framework asks of it.
// Constructing a FakeDriver saves dbs_desc.slots, installs fake_slots and sets this pointer, the
// only way the plain slot functions can find the object. A slot function turns its arguments into
// integers and hands them to take(), which records the call and picks the answer. The destructor
// puts the saved table back. The slot table and the list of names are both positional and must
// keep the member order of dbs_slots.
FakeDriver* current = nullptr;

// Brings a pointer or an integer to the one type that FakeCall stores. The choice has to be made
// by if constexpr: static_cast refuses a pointer and reinterpret_cast refuses an int32_t, and only
// the discarded branch of a template is left uninstantiated.
template <typename T>
intptr_t a(T v) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<intptr_t>(v);
    else
        return static_cast<intptr_t>(v);
}

// Keeps the arguments in parameter order, so arg(i) of the record is parameter i of the slot,
// counted from 0.
template <typename... T>
FakeAnswer call(const char* slot, T... args) {
    assert(current);
    return current->take(FakeCall{slot, {a(args)...}});
}

// For slots that return int. It drops the pointer and count of the answer, so a slot that needs
// one of those uses call() itself.
template <typename... T>
int rcall(const char* slot, T... args) {
    return call(slot, args...).result;
}

int s_init_server(dbs_server_desc* d) { return rcall("db_init_server", d); }
int s_exit_server(dbs_server_desc* d) { return rcall("db_exit_server", d); }
int s_driver_command(dbs_server_desc* d, int32_t id, char** buffer, uint16_t* count) {
    return rcall("db_driver_command", d, id, buffer, count);
}
int s_logon_session(dbs_session* s) { return rcall("db_logon_session", s); }
int s_close_session(dbs_session* s) { return rcall("db_close_session", s); }
int s_open_session(dbs_session* s) { return rcall("db_open_session", s); }
int s_set_session_attr(dbs_session* s) { return rcall("db_set_session_attr", s); }
int s_logoff_session(dbs_session* s) { return rcall("db_logoff_session", s); }
int s_transaction(dbs_session* s, int32_t command) { return rcall("db_transaction", s, command); }
// Records four values for three parameters: arg(2) is what the cell held at the time of the call,
// arg(3) its address. A null arg also records 0 as its value, so only arg(3) tells it from a cell
// holding 0. A handler or effect answers by writing through ptr<int32_t>(3).
int s_table_action(dbs_cursor* c, int32_t command, int32_t* arg) {
    // The argument's value, and its cell for a slot that answers through it.
    return rcall("db_table_action", c, command, arg ? *arg : 0, arg);
}
int s_single_row(dbs_session* s) { return rcall("create_single_row_table", s); }
int s_column_change(dbs_column* o, dbs_column* n) { return rcall("db_column_change_possible", o, n); }
int s_index_change(dbs_index* o, dbs_index* n) { return rcall("db_index_change_possible", o, n); }
int s_alter_table(dbs_session* s, void* list, int32_t mode) { return rcall("db_alter_table", s, list, mode); }
int s_exec_cursor_row(dbs_cursor* c) { return rcall("db_exec_cursor_row", c); }
int s_detach_cursor(dbs_cursor* c) { return rcall("db_detach_cursor", c); }
int s_attach_cursor(dbs_cursor* c) { return rcall("db_attach_cursor", c); }
int s_close_cursor(dbs_cursor* c) { return rcall("db_close_cursor", c); }
int s_exec_row(dbs_cursor* c, int32_t command, void* arg) { return rcall("db_exec_row", c, command, arg); }
int s_stmt_open(int32_t kind, dbs_owner_head* owner, dbs_stmt_head* st) { return rcall("db_stmt_open", kind, owner, st); }
int s_stmt_close(dbs_stmt_head* st) { return rcall("db_stmt_close", st); }
int s_stmt_execute(dbs_stmt_head* st, int32_t count, int32_t* result) {
    FakeAnswer ans = call("db_stmt_execute", st, count, result);
    // Runs after take(), so it overwrites whatever a handler or effect wrote to the cell, and it
    // does so for failing results too. With count 5, an answer without a count reports 5 and
    // with_count(0) reports 0.
    if (result) *result = ans.count >= 0 ? ans.count : count;
    return ans.result;
}
int s_stmt_fetch(dbs_stmt_head* st) { return rcall("db_stmt_fetch", st); }
int s_stmt_break(dbs_stmt_head* st) { return rcall("db_stmt_break", st); }
int s_operator_support(int32_t op, void* l, void* r) { return rcall("db_operator_support", op, l, r); }
int s_dd_defined(dbs_session* s, dbs_dd* dd, int32_t* work) { return rcall("db_dd_defined", s, dd, work); }
// The slot returns nothing, so a scripted result is lost here, but the answer's err and effect
// still work.
void s_new_query_hook(dbs_session* sessions, dbs_owner_head* owner, char* text) {
    call("db_new_query_hook", sessions, owner, text);
}
int s_map_column(dbs_column* client, dbs_column* record) { return rcall("db_map_column", client, record); }
int s_select_column_hook(void* type_ref) { return rcall("db_select_column_hook", type_ref); }
int s_op155(void* st, void* e) { return rcall("db_write_subexpr_op155", st, e); }
int s_op154(void* st, void* e) { return rcall("db_write_subexpr_op154", st, e); }
int s_op158(void* st, void* e) { return rcall("db_write_subexpr_op158", st, e); }
int s_expr_cb(void* st, void* op, int (*writer)(void*, void*)) {
    return rcall("db_write_expr_cb", st, op, reinterpret_cast<void*>(writer));
}
int s_node_r(void* st, void* n) { return rcall("db_write_node_r", st, n); }
// Null unless a scripted answer carries with_pointer(): handlers and default answers supply no
// pointer.
void* s_select_prefix(void* st, void* b) { return call("db_select_prefix", st, b).pointer; }
int s_like(void* st, void* l, void* r) { return rcall("db_write_like", st, l, r); }
int s_special_column(void* st, void* n) { return rcall("db_write_special_column", st, n); }
int s_flagged_expr(void* st, void* n) { return rcall("db_write_flagged_expr", st, n); }
int s_column_ref(void* st, void* n) { return rcall("db_write_column_ref", st, n); }
int s_for_update(void* st, int32_t f) { return rcall("db_write_for_update", st, f); }
void* s_prepare_query_hook(void* node, int32_t mem) { return call("db_prepare_query_hook", node, mem).pointer; }
int s_align(int32_t type, int32_t offset) { return rcall("db_align", type, offset); }
int s_dd_prepare(dbs_session* s, void* d, int32_t* work) { return rcall("db_dd_prepare", s, d, work); }
int s_blob_append(dbs_session* s, dbs_dd* dd, dbs_column* c, const char* loc, int32_t len, const void* data) {
    return rcall("db_blob_append", s, dd, c, loc, len, data);
}
int s_blob_size(dbs_session* s, dbs_dd* dd, dbs_column* c, const char* loc, int32_t* size) {
    return rcall("db_blob_size", s, dd, c, loc, size);
}
int s_blob_read(dbs_session* s, dbs_dd* dd, dbs_column* c, const char* loc, int32_t off, int32_t len, void* buf,
                int32_t* size) {
    return rcall("db_blob_read", s, dd, c, loc, off, len, buf, size);
}
int s_blob_clear(dbs_session* s, dbs_dd* dd, dbs_column* c, const char* loc) {
    return rcall("db_blob_clear", s, dd, c, loc);
}

// Filled by position. Neighbours with the same signature, such as s_op155 and s_op154, can be
// swapped without a compile error, and a missing last entry would just be null. The name each
// function passes to rcall() or call() must also match slot_names(), because scripts are looked up
// by that text.
const dbs_slots fake_slots = {
    s_init_server,   s_exit_server,     s_driver_command,  s_logon_session,     s_close_session,
    s_open_session,  s_set_session_attr, s_logoff_session, s_transaction,       s_table_action,
    s_single_row,    s_column_change,   s_index_change,    s_alter_table,       s_exec_cursor_row,
    s_detach_cursor, s_attach_cursor,   s_close_cursor,    s_exec_row,          s_stmt_open,
    s_stmt_close,    s_stmt_execute,    s_stmt_fetch,      s_stmt_break,        s_operator_support,
    s_dd_defined,    s_new_query_hook,  s_map_column,      s_select_column_hook, s_op155,
    s_op154,         s_op158,           s_expr_cb,         s_node_r,            s_select_prefix,
    s_like,          s_special_column,  s_flagged_expr,    s_column_ref,        s_for_update,
    s_prepare_query_hook, s_align,      s_dd_prepare,      s_blob_append,       s_blob_size,
    s_blob_read,     s_blob_clear,
};

// Position of a slot in dbs_slots. An unknown name throws, which answer(), script() and on() use
// purely as a spelling check; otherwise a mistyped name would be stored and never matched.
int index_of(const std::string& slot) {
    const auto& names = FakeDriver::slot_names();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == slot) return static_cast<int>(i);
    throw std::invalid_argument("no driver slot named " + slot);
}

// Views the struct as an array of pointers, which holds only while each member of dbs_slots is a
// single pointer.
void** slot_array(dbs_slots* s) { return reinterpret_cast<void**>(s); }

}  // namespace

const std::vector<std::string>& FakeDriver::slot_names() {
    static const std::vector<std::string> names = {
        "db_init_server", "db_exit_server", "db_driver_command", "db_logon_session", "db_close_session",
        "db_open_session", "db_set_session_attr", "db_logoff_session", "db_transaction", "db_table_action",
        "create_single_row_table", "db_column_change_possible", "db_index_change_possible", "db_alter_table",
        "db_exec_cursor_row", "db_detach_cursor", "db_attach_cursor", "db_close_cursor", "db_exec_row",
        "db_stmt_open", "db_stmt_close", "db_stmt_execute", "db_stmt_fetch", "db_stmt_break",
        "db_operator_support", "db_dd_defined", "db_new_query_hook", "db_map_column", "db_select_column_hook",
        "db_write_subexpr_op155", "db_write_subexpr_op154", "db_write_subexpr_op158", "db_write_expr_cb",
        "db_write_node_r", "db_select_prefix", "db_write_like", "db_write_special_column",
        "db_write_flagged_expr", "db_write_column_ref", "db_write_for_update", "db_prepare_query_hook",
        "db_align", "db_dd_prepare", "db_blob_append", "db_blob_size", "db_blob_read", "db_blob_clear",
    };
    // The two checks compare the struct and this list with DBS_SLOT_COUNT. They catch an added or
    // lost slot, not a wrong order.
    static_assert(sizeof(dbs_slots) / sizeof(void*) == DBS_SLOT_COUNT);
    assert(names.size() == DBS_SLOT_COUNT);
    return names;
}

FakeDriver::FakeDriver() {
    assert(!current && "one fake driver at a time");
    saved_ = dbs_desc.slots;
    // DbsClean::reset() clears this table, so a DbsClean in the same test has to be declared
    // before the fake: it then resets first and is destroyed last.
    dbs_desc.slots = fake_slots;
    current = this;
}

FakeDriver::~FakeDriver() {
    // The whole table is assigned, so slots set to null by empty() come back as well.
    dbs_desc.slots = saved_;
    current = nullptr;
}

// Replaces an earlier default for the slot. A handler set with on() takes precedence over it.
void FakeDriver::answer(const std::string& slot, int result, int32_t err) {
    index_of(slot);
    defaults_[slot] = FakeAnswer(result, err);
}

// Appends: answers of a second call queue up behind those not yet used.
void FakeDriver::script(const std::string& slot, std::vector<FakeAnswer> answers) {
    index_of(slot);
    auto& q = scripts_[slot];
    for (auto& ans : answers) q.push_back(std::move(ans));
}

// Replaces the slot's earlier handler. The handler supplies the result only; to report an error
// number it must set dbs_errno itself.
void FakeDriver::on(const std::string& slot, std::function<int(const FakeCall&)> fn) {
    index_of(slot);
    handlers_[slot] = std::move(fn);
}

// Changes the live table, not fake_slots, and lasts until the fake ends. Calls can no longer be
// recorded for that slot.
void FakeDriver::empty(const std::string& slot) { slot_array(&dbs_desc.slots)[index_of(slot)] = nullptr; }

// Covers the calls since the last clear_calls(). The name is not checked here or in count(): a
// mistyped one gives an empty result or 0.
std::vector<FakeCall> FakeDriver::calls(const std::string& slot) const {
    std::vector<FakeCall> out;
    for (const FakeCall& c : calls_)
        if (c.slot == slot) out.push_back(c);
    return out;
}

int FakeDriver::count(const std::string& slot) const {
    int n = 0;
    for (const FakeCall& c : calls_) n += c.slot == slot;
    return n;
}

std::vector<std::string> FakeDriver::sequence() const {
    std::vector<std::string> out;
    for (const FakeCall& c : calls_) out.push_back(c.slot);
    return out;
}

// Picks the first source that has something: script, handler, default, then a plain 0. With the
// script {{-1, 507}, {0}} the first call returns -1 and sets dbs_errno to 507, the second returns
// 0, and the third falls through to the handler or default.
FakeAnswer FakeDriver::take(FakeCall call) {
    // Recorded before answering, so a handler or effect that asks for count() finds its own call
    // included.
    calls_.push_back(call);
    FakeAnswer ans;
    auto q = scripts_.find(call.slot);
    if (q != scripts_.end() && !q->second.empty()) {
        ans = std::move(q->second.front());
        // Taken off the queue before the effect runs, so an effect that leads to the same slot
        // again gets the next answer.
        q->second.pop_front();
    } else if (auto h = handlers_.find(call.slot); h != handlers_.end()) {
        ans.result = h->second(call);
    } else if (auto d = defaults_.find(call.slot); d != defaults_.end()) {
        ans = d->second;
    }
    // An err of 0 leaves the old value standing, so a success after a failure does not clear
    // dbs_errno. The effect comes afterwards and can still change it.
    if (ans.err) dbs_errno = ans.err;
    if (ans.effect) ans.effect(call);
    return ans;
}

}  // namespace zt
