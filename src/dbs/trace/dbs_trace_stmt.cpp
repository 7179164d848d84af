// Event-trace wrappers of the row and statement slots: numbering, per-call
// timing, begin and end events, text and summary records.
#include <arpa/inet.h>
#include <time.h>

#include <cstring>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_deps.h"
#include "dbs/session/dbs_session.h"
#include "dbs/trace/dbs_trace.h"

namespace {

// ESCAPE at offset 0 marks a record with an eight-byte prefix: the elapsed microseconds stand at
// offset 4 and the real code follows at offset 8.
enum { REC_TYPE = 4, CODE_TEXT = 100, CODE_SUMMARY = 108, ESCAPE = 0x7fff };

struct saved_slots {
    db_exec_row_fn exec_row;
    db_stmt_open_fn open;
    db_stmt_execute_fn execute;
    db_stmt_fn fetch;
    db_stmt_fn brk;
    db_stmt_fn close;
};
saved_slots saved;
bool installed = false;
int32_t last_number = 0;
dbs_trace_rec* records = nullptr;
void* current_owner = nullptr;

int32_t level(void) { return dbs_deps.krev_level(DBS_KREV_SQL); }
int32_t threshold(void) { return dbs_deps.krev_threshold(DBS_KREV_SQL); }
bool timing(void) { return (level() & DBS_TRACE_SUMMARY) || threshold() >= 0; }

int64_t now_us(int32_t* sec = nullptr, int32_t* nsec = nullptr) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (sec) *sec = static_cast<int32_t>(ts.tv_sec);
    if (nsec) *nsec = static_cast<int32_t>(ts.tv_nsec);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Differences of wall-clock times turn negative when the system time is set back; they become 0. A
// value of 5000000000 becomes INT32_MAX instead of wrapping.
int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < 0 ? 0 : static_cast<int32_t>(v); }

// Payload builder in host order; the writer converts it.
struct payload {
    std::vector<char> bytes;
    void u16(int at, int32_t v) {
        grow(at + 2);
        uint16_t x = static_cast<uint16_t>(v);
        memcpy(&bytes[at], &x, 2);
    }
    void u32(int at, int32_t v) {
        grow(at + 4);
        memcpy(&bytes[at], &v, 4);
    }
    // A word the writer leaves as it stands: put in network order here.
    void net32(int at, int32_t v) {
        grow(at + 4);
        uint32_t x = htonl(static_cast<uint32_t>(v));
        memcpy(&bytes[at], &x, 4);
    }
    void text(int at, const char* t) {
        size_t n = strlen(t) + 1;
        grow(at + static_cast<int>(n));
        memcpy(&bytes[at], t, n);
    }
    // Only ever grows, filling with zeros, so fields may be set in whatever order, and gaps such
    // as bytes 2 and 3 behind a code go out as zero.
    void grow(int n) {
        if (static_cast<int>(bytes.size()) < n) bytes.resize(static_cast<size_t>(n), 0);
    }
    void write() { dbs_deps.krev_write(REC_TYPE, bytes.data(), static_cast<int>(bytes.size())); }
};

// Begin and end hooks: each chooses its behaviour on its first call.
void begin_choose(dbs_trace_rec* r, int event, int32_t number);
void end_choose(dbs_trace_rec* r, int event, int32_t number, int64_t elapsed);
void (*begin_hook)(dbs_trace_rec*, int, int32_t) = begin_choose;
void (*end_hook)(dbs_trace_rec*, int, int32_t, int64_t) = end_choose;

void begin_none(dbs_trace_rec*, int, int32_t) {}
void end_none(dbs_trace_rec*, int, int32_t, int64_t) {}

void begin_keep(dbs_trace_rec* r, int event, int32_t number) {
    // The slot comes from the event code, so an end must carry the same code as its begin. A
    // second begin with that code before the end overwrites the first.
    dbs_trace_begin& b = r->pending[(event % 100) % DBS_TRACE_PENDING];
    b.event = event;
    b.number = number;
    b.net_stmt_id = dbs_trace_net_stmt_id;
    b.used = true;
    now_us(&b.sec, &b.nsec);
}

void begin_stamp(dbs_trace_rec*, int event, int32_t number) { dbs_trace_stamp(event, number); }

// Without a threshold begin_stamp has already written the event, so the end adds only the text
// record, once, after the open: by then the name and the statement are filled in.
void end_text_on_open(dbs_trace_rec* r, int event, int32_t number, int64_t) {
    if (event == DBS_EV_OPEN && !r->text_written) dbs_trace_text_record(number);
}

void end_threshold(dbs_trace_rec* r, int event, int32_t number, int64_t elapsed) {
    dbs_trace_begin& b = r->pending[(event % 100) % DBS_TRACE_PENDING];
    // A fast call leaves no record: with threshold 500, an elapsed time of 499 drops the kept
    // begin and 500 writes it. The used mark is false when no begin was kept in this slot.
    if (b.used && elapsed >= threshold()) {
        if (!r->text_written) dbs_trace_text_record(number);
        // The begin record behind the escape: code, start time, number,
        // and the network statement id in hand at the begin.
        payload p;
        p.u16(0, ESCAPE);
        p.u32(4, clamp32(elapsed));
        p.u16(8, b.event);
        p.u32(12, b.sec);
        p.u32(16, b.nsec);
        p.u32(20, b.number);
        p.net32(24, b.net_stmt_id);
        p.u32(28, 0);
        p.write();
    }
    b = dbs_trace_begin{};
}

void begin_choose(dbs_trace_rec* r, int event, int32_t number) {
    // Must choose by the same tests as end_choose: begin_keep fills the slot that end_threshold
    // reads, and begin_stamp goes with end_text_on_open.
    if (!(level() & DBS_TRACE_EVENTS))
        begin_hook = begin_none;
    else if (threshold() >= 0)
        begin_hook = begin_keep;
    else
        begin_hook = begin_stamp;
    begin_hook(r, event, number);
}

void end_choose(dbs_trace_rec* r, int event, int32_t number, int64_t elapsed) {
    if (!(level() & DBS_TRACE_EVENTS))
        end_hook = end_none;
    else if (threshold() < 0)
        end_hook = end_text_on_open;
    else
        end_hook = end_threshold;
    end_hook(r, event, number, elapsed);
}

int32_t number_of(dbs_stmt_head* st) {
    // Zero means not numbered yet, as with a statement opened before the wrappers were installed;
    // it gets its number at its first traced call.
    if (st->trace_no == 0) st->trace_no = dbs_trace_next_number();
    return st->trace_no;
}

void begin_call(int32_t number, int event) {
    dbs_trace_rec* r = dbs_trace_entry(number);
    if (!r) return;
    if (timing()) r->start_us[event % 100] = now_us();
    begin_hook(r, event, number);
}

void write_summary(dbs_trace_rec* r, int32_t number) {
    int64_t largest = r->open_us;
    for (int k = 2; k <= 4; ++k) largest = r->calls[k].max > largest ? r->calls[k].max : largest;
    if (r->close_us > largest) largest = r->close_us;
    int32_t th = threshold();
    // The longest single call decides, not the sum of many short ones. If it took 0 microseconds
    // nothing is written; a threshold of 0 or below lets the rest through, and 500 drops a
    // statement whose longest call took 499.
    if (largest == 0 || !(th < 1 || largest >= th)) return;
    if (!r->text_written) dbs_trace_text_record(number);
    payload p;
    int at = 0;
    // Only a positive threshold adds the prefix, which moves the summary code from offset 0 to 8
    // and the first value from 4 to 12.
    if (th > 0) {
        p.u16(0, ESCAPE);
        p.u32(4, clamp32(largest));
        at = 8;
    }
    p.u16(at, CODE_SUMMARY);
    // Fifteen words: the number, the open time, four figures for each of kinds 2 to 4 (indexes 2
    // to 13), and the close time at index 14.
    int32_t values[15] = {number, r->open_us};
    int v = 2;
    for (int k = 2; k <= 4; ++k) {
        values[v++] = r->calls[k].count;
        values[v++] = clamp32(r->calls[k].total);
        values[v++] = r->calls[k].first;
        values[v++] = r->calls[k].max;
    }
    values[v] = r->close_us;
    for (int i = 0; i < 15; ++i) p.u32(at + 4 + 4 * i, values[i]);
    p.write();
}

void end_call(int32_t number, int event) {
    dbs_trace_rec* r = dbs_trace_entry(number);
    if (!r) return;
    int kind = event % 100;
    int64_t elapsed = 0;
    if (timing()) {
        r->end_us[kind] = now_us();
        elapsed = r->end_us[kind] - r->start_us[kind];
    }
    if (level() & DBS_TRACE_SUMMARY) {
        int32_t us = clamp32(elapsed);
        if (event == DBS_EV_OPEN) r->open_us = us;
        else if (event == DBS_EV_CLOSE) r->close_us = us;
        else {
            dbs_trace_figures& f = r->calls[kind];
            // The first time is taken only while the count is still 0: calls of 40, 25 and 60
            // microseconds give count 3, first 40, max 60 and total 125.
            if (f.count++ == 0) f.first = us;
            if (us > f.max) f.max = us;
            f.total += us;
        }
    }
    // May write the text record; text_written then keeps write_summary from writing it a second
    // time.
    end_hook(r, event, number, elapsed);
    if (event == DBS_EV_CLOSE) {
        if (level() & DBS_TRACE_SUMMARY) write_summary(r, number);
        // Comes last because the hook and the summary both read the entry. A later call with this
        // number would start a new, empty one.
        dbs_trace_entry_free(number);
    }
}

template <typename Call>
int traced(dbs_stmt_head* st, int event, Call call) {
    int32_t number = number_of(st);
    begin_call(number, event);
    int r = call();
    end_call(number, event);
    return r;
}

}  // namespace

int32_t dbs_trace_on = 0;
int32_t dbs_trace_net_stmt_id = 0;

int32_t dbs_trace_next_number(void) { return ++last_number; }

// Finds or makes: an unknown key gets a zeroed entry at the head of the list, so a mere lookup can
// allocate. Keys are statement numbers or owner addresses, and the list owns the entry until
// dbs_trace_entry_free.
dbs_trace_rec* dbs_trace_entry(intptr_t key) {
    for (dbs_trace_rec* r = records; r; r = r->next)
        if (r->key == key) return r;
    dbs_trace_rec* r = new dbs_trace_rec{};
    r->key = key;
    r->next = records;
    records = r;
    return r;
}

void dbs_trace_entry_free(intptr_t key) {
    for (dbs_trace_rec** p = &records; *p; p = &(*p)->next) {
        if ((*p)->key != key) continue;
        dbs_trace_rec* r = *p;
        *p = r->next;
        delete r;
        return;
    }
}

void dbs_trace_text_record(int32_t number) {
    dbs_trace_rec* r = dbs_trace_entry(number);
    const char* name = r->name ? r->name : "";
    const char* sql = (level() & DBS_TRACE_SQL_TEXT) && r->statement && r->statement->sql_text ? r->statement->sql_text : "";
    payload p;
    p.u16(0, CODE_TEXT);
    p.u32(4, static_cast<int32_t>(reinterpret_cast<intptr_t>(r->owner)));
    p.u32(8, number);
    // The terminating zero is counted: the name "abc" gives 4, so the SQL text begins at offset
    // 22.
    int name_len = static_cast<int>(strlen(name)) + 1;
    p.u32(12, 18 + name_len);  // where the SQL text starts
    p.u16(16, 0);
    p.text(18, name);
    p.text(18 + name_len, sql);
    p.write();
    r->text_written = true;
}

void dbs_trace_stamp(int32_t code, int32_t value) {
    int32_t sec, nsec;
    now_us(&sec, &nsec);
    payload p;
    p.u16(0, code);
    p.u32(4, value);
    p.u32(8, sec);
    p.u32(12, nsec);
    p.write();
}

void dbs_trace_set_owner(void* owner) { current_owner = owner; }
void dbs_trace_clear_owner(void) { current_owner = nullptr; }

int dbs_trace_exec_row(dbs_cursor* cursor, int32_t command, void* argument) {
    if (!saved.exec_row) return 0;
    int64_t start = now_us();
    int r = saved.exec_row(cursor, command, argument);
    // Row times are charged to the owner last given to dbs_trace_set_owner, in an entry keyed by
    // its address. After dbs_trace_clear_owner the call is passed on without being counted.
    if (current_owner) {
        int32_t us = clamp32(now_us() - start);
        dbs_trace_figures& f = dbs_trace_entry(reinterpret_cast<intptr_t>(current_owner))->rows;
        if (f.count++ == 0) f.first = us;
        if (us > f.max) f.max = us;
        f.total += us;
    }
    return r;
}

int dbs_trace_stmt_open(int32_t kind, dbs_owner_head* owner, dbs_stmt_head* statement) {
    // Taken before the open because the begin event already needs a number; the statement receives
    // it only after the saved open has returned.
    int32_t number = dbs_trace_next_number();
    begin_call(number, DBS_EV_OPEN);
    int r = saved.open ? saved.open(kind, owner, statement) : -1;
    statement->trace_no = number;
    dbs_trace_rec* rec = dbs_trace_entry(number);
    // Owner, statement and name must be filled before end_call, whose hook may write the text
    // record from them.
    rec->owner = owner;
    rec->statement = statement;
    // Updates and deletes are named after their table when its dictionary is at hand; everything
    // else takes the session's name. With neither, the name stays null and the text record carries
    // an empty string.
    bool by_table = kind == DBS_OWNER_UPDATE || kind == DBS_OWNER_DELETE;
    if (by_table && owner && owner->table && owner->table->dd)
        rec->name = owner->table->dd->tname;
    else if (statement->session)
        rec->name = statement->session->name;
    end_call(number, DBS_EV_OPEN);
    return r;
}

int dbs_trace_stmt_execute(dbs_stmt_head* st, int32_t count, int32_t* result) {
    return traced(st, DBS_EV_EXECUTE, [&] { return saved.execute ? saved.execute(st, count, result) : -1; });
}
int dbs_trace_stmt_fetch(dbs_stmt_head* st) {
    return traced(st, DBS_EV_FETCH, [&] { return saved.fetch ? saved.fetch(st) : -1; });
}
int dbs_trace_stmt_break(dbs_stmt_head* st) {
    return traced(st, DBS_EV_BREAK, [&] { return saved.brk ? saved.brk(st) : -1; });
}
int dbs_trace_stmt_close(dbs_stmt_head* st) {
    return traced(st, DBS_EV_CLOSE, [&] { return saved.close ? saved.close(st) : -1; });
}

int dbs_trace_installed(void) { return installed ? 1 : 0; }

void dbs_trace_install(void) {
    dbs_slots& s = dbs_desc.slots;
    bool on = level() != 0;
    // Acts only when the level goes between zero and nonzero. Without the installed test a second
    // call would save the wrappers as the originals, and each wrapper would then call itself.
    if (on && !installed) {
        saved = {s.db_exec_row, s.db_stmt_open, s.db_stmt_execute, s.db_stmt_fetch, s.db_stmt_break, s.db_stmt_close};
        // An empty slot stays empty, so its wrapper keeps answering its empty value.
        if (s.db_exec_row) s.db_exec_row = dbs_trace_exec_row;
        if (s.db_stmt_open) s.db_stmt_open = dbs_trace_stmt_open;
        if (s.db_stmt_execute) s.db_stmt_execute = dbs_trace_stmt_execute;
        if (s.db_stmt_fetch) s.db_stmt_fetch = dbs_trace_stmt_fetch;
        if (s.db_stmt_break) s.db_stmt_break = dbs_trace_stmt_break;
        if (s.db_stmt_close) s.db_stmt_close = dbs_trace_stmt_close;
        begin_hook = begin_choose;  // the settings changed: choose again
        end_hook = end_choose;
        installed = true;
        dbs_trace_on = 1;
    } else if (!on && installed) {
        s.db_exec_row = saved.exec_row;
        s.db_stmt_open = saved.open;
        s.db_stmt_execute = saved.execute;
        s.db_stmt_fetch = saved.fetch;
        s.db_stmt_break = saved.brk;
        s.db_stmt_close = saved.close;
        installed = false;
        dbs_trace_on = 0;
        dbs_trace_net_stmt_id = 0;
    }
}

void dbs_trace_setup(void) {
    // The direct call applies the settings already in force; the hook registered after it repeats
    // the work when they change.
    dbs_trace_install();
    dbs_deps.krev_set_change_hook(dbs_trace_install);
}
