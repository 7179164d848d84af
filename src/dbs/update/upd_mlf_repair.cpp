// The repair of a table's shadow rows (DUB action 11): languages being
// deleted lose their shadow rows, languages being added and missing ones
// get them, shadow rows of unknown languages go. A run examines the rows
// of the table in groups; each call answers 600 with its report, the end
// of the table answers 110. One run at a time in the process; the run
// keeps the primary keys of the rows as they were when it began and reads
// each row again when its turn comes, so no statement stays open between
// requests (an open read would hold the session's snapshot of the
// database, and its writes would find the rows locked once another
// session committed).
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/session/dbs_session.h"
#include "dbs/timer/dbs_stmt.h"
#include "dbs/update/dbs_update.h"
#include "platform/lang/data_lang.h"

namespace {

// The mode bits combine. M_ADD inserts rows for languages being added without looking first,
// M_READ compares the shadow rows with the language list, and without M_CHANGE a run only reports.
// M_CONTINUE goes on with the open run instead of starting one.
enum { REPORT_SIZE = 1920, M_ADD = 0x1, M_READ = 0x4, M_CHANGE = 0x8, M_CONTINUE = 0x10 };
// OPT_SHADOWS is OPT_SCAN and OPT_KEYED together (0x40 | 0x8 = 0x48), and OPT_LOCK_UUID adds one
// more bit, 0x100, to that.
enum : uint32_t { OPT_SCAN = 0x40, OPT_KEYED = 0x8, OPT_SHADOWS = 0x48, OPT_LOCK_UUID = 0x148 };

// seen is set while one record's shadow rows are compared; an entry still unseen afterwards lacks
// its row.
struct lang_entry {
    std::string code;  // five characters
    char status;
    bool seen;
};

struct repair_run {
    bool open = false;
    const dbs_dd* dd = nullptr;
    // The primary keys of the table's rows when the run began, one after
    // another (each key_len bytes).
    std::vector<char> keys;
    // The keys all have the same length, so they need no separators. It stays 0 for a table
    // without rows, which is how the end is recognised then.
    size_t key_len = 0;
    // A byte offset into keys, not a row number; it grows by key_len for each row taken.
    size_t next = 0;
    // Counts the rows actually read again in this run, leaving out those deleted meanwhile.
    int32_t count = 0;
    // The 22 uuid bytes are copied in and the last byte stays zero, so it can be printed as a
    // string and passed as a key.
    char last_uuid[23] = {};
    std::string report;
    bool truncated = false;
};
repair_run run;

void report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void report(const char* fmt, ...) {
    if (run.truncated) return;
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The 15 bytes keep room for the 14-character marker and a terminator. With 1900 characters
    // collected, a text of 5 still fits, while one of 6 gives 1921 and is replaced by the marker.
    // After that every text is dropped until truncated is reset.
    if (run.report.size() + strlen(text) + 15 > REPORT_SIZE) {
        run.report += "...[truncated]";
        run.truncated = true;
        return;
    }
    run.report += text;
}

std::vector<lang_entry> languages() {
    std::vector<lang_entry> out;
    char code[DATA_LANG_CODE_SIZE];
    char status = 0;
    for (int i = 0; data_lang_next(code, &i, &status) == 1;) {
        // The base language has no shadow rows, so it is left out; should a shadow row carry its
        // code, that row counts as unknown.
        if (status == 'b') continue;
        std::string c(code, strnlen(code, 5));
        // Blank padding makes the codes comparable with the five bytes read from the shadow
        // table's language column.
        c.resize(5, ' ');
        out.push_back({c, status, false});
    }
    return out;
}

// Deletes the shadow rows matching key, whose bytes must follow the order of cols. It serves one
// row (uuid and language) as well as a whole language.
int shadow_delete(dbs_session_table* t, dbs_column** cols, int n, const char* key) {
    dbs_stmt* st = find_sql_stmt(nullptr, t->shadow, cols, n, 0, 4, OPT_KEYED);
    if (!st) return -1;
    int r = exec_stmt_profiled(key, t->shadow, st, nullptr, 0);
    stmt_break_keep(st);
    // Nothing to delete is the wanted state already, so it counts as success.
    if (r != 0 && dbs_errno == DBS_E_NOREC) return dbs_errno = 0, 0;
    return r;
}

int repair_add(dbs_session_table* t, const std::string& code, const char* row) {
    dbs_log_debug("\nMLF repair: Add a record for UUID %s LANG %s in table %s", run.last_uuid, code.c_str(), t->dd->tname);
    std::vector<char> shadow(size_t(server_row_bytes(t->shadow->dd)) + 1);
    // Position 0: an added row starts out with the base value whatever the language's status.
    mlf_shadow_row(t, row, code.c_str(), 0, shadow.data());
    // The indicators as the table row stores them.
    const dbs_dd* sd = t->shadow->dd;
    // mlf_shadow_row derived the indicators from the status bytes; they are now overwritten with
    // the five characters in the table's own indicator columns.
    for (int i = 0; i < sd->n_columns; ++i) {
        const dbs_column* s = &sd->columns[i];
        if ((s->flags & DBS_COL_TRIN) && s->mlf_shadow) memcpy(shadow.data() + s->offset, row + s->mlf_shadow->offset, 5);
    }
    dbs_stmt* st = find_sql_stmt(nullptr, t->shadow, nullptr, 0, 0, 2, 0x2);
    if (!st) return -1;
    int r = exec_stmt_profiled(nullptr, t->shadow, st, shadow.data(), 1);
    stmt_break_keep(st);
    // An existing row is accepted, which lets M_ADD insert blindly and a repair be repeated.
    if (r != 0 && dbs_errno == DBS_E_DUP) return dbs_errno = 0, 0;
    return r;
}

int repair_del(dbs_session_table* t, const std::string& code) {
    dbs_log_debug("\nMLF repair: Del a record for UUID %s LANG %.*s in table %s", run.last_uuid, 5, code.c_str(),
                  t->dd->tname);
    const dbs_dd* sd = t->shadow->dd;
    dbs_column* cols[2] = {sd->uuid_col, sd->lang_col};
    char key[27];
    memcpy(key, run.last_uuid, 22);
    memcpy(key + 22, code.data(), 5);
    return shadow_delete(t, cols, 2, key);
}

// Locks the record before its first change, reading it by its uuid: 0,
// 1 locked (skipped), -1.
int repair_lock(dbs_session_table* t, bool* locked) {
    // One lock serves all changes of a record, and a record that needs none is never locked.
    if (*locked) return 0;
    dbs_log_debug("\nMLF repair: lock record (UUID=%s) (table=%s)", run.last_uuid, t->dd->tname);
    dbs_column* uuid = t->dd->uuid_col;
    dbs_stmt* st = find_sql_stmt(nullptr, t, &uuid, 1, 0, 1, OPT_LOCK_UUID);
    if (!st) return -1;
    // The row is fetched only to obtain the lock; its contents are not used, and the repair goes
    // on with the row read by primary key.
    std::vector<char> row(size_t(server_row_bytes(t->dd)) + 1);
    int r = exec_stmt_profiled(run.last_uuid, t, st, row.data(), 0);
    if (r == 0) r = fetch_stmt_profiled(t, row.data(), st);
    stmt_break_keep(st);
    if (r == 0) return *locked = true, 0;
    // A lock held elsewhere is not an error: the record is skipped and the skip is put in the
    // report. Any other failure ends the run.
    if (dbs_errno != DBS_E_LOCKED) return -1;
    dbs_log_debug("\nMLF repair: skip record because LOCKED (uuid=%s)", run.last_uuid);
    report(" skip record because LOCKED");
    return 1;
}

// Repairs the shadow rows of one table row, whose uuid must already be in run.last_uuid. It
// returns 0 when there is nothing to report, 1 when the report has text, and -1 on failure.
int repair_one(dbs_session_table* t, const char* row, uint32_t mode) {
    dbs_log_debug("\nMLF repair: do_act_repair_mlf_one_record(table = %s, uuid = %s)", t->dd->tname, run.last_uuid);
    std::vector<lang_entry> langs = languages();
    // The report starts empty for each record, so a reply describes only the last record examined.
    run.report.clear();
    run.truncated = false;
    bool dry = !(mode & M_CHANGE), locked = false;
    // This pass writes nothing to the report, so records repaired by it alone do not end the
    // group. It comes before the read, which then finds the new rows and does not add them again.
    if ((mode & M_ADD) && !dry)
        for (lang_entry& l : langs) {
            if (l.status != '+') continue;
            if (int r = repair_lock(t, &locked)) return r;
            if (repair_add(t, l.code, row) != 0) return -1;
        }
    if (mode & M_READ) {
        const dbs_dd* sd = t->shadow->dd;
        dbs_column* uuid = sd->uuid_col;
        dbs_stmt* st = find_sql_stmt(nullptr, t->shadow, &uuid, 1, 0, 1, OPT_SHADOWS);
        if (!st) {
            dbs_log_debug("FATAL ERROR: cannot get sql statement to select translations from shadow table");
            return -1;
        }
        std::vector<std::string> found;
        std::vector<char> shadow(size_t(server_row_bytes(sd)) + 1);
        int r = exec_stmt_profiled(run.last_uuid, t->shadow, st, shadow.data(), 0);
        while (r == 0 && (r = fetch_stmt_profiled(t->shadow, shadow.data(), st)) == 0)
            found.emplace_back(shadow.data() + sd->lang_col->offset, 5);
        // The codes are collected first and the read is ended before any row is deleted or
        // inserted.
        stmt_break_keep(st);
        if (r != 0 && dbs_errno != DBS_E_ENDFILE && dbs_errno != DBS_E_NOREC) {
            dbs_log_debug("\nFATAL ERROR: error retrieving records from shadow table (dbs_errno = %d)", int(dbs_errno));
            return -1;
        }
        // Suppose de is being added, fr is active and nl is being deleted, and the shadow rows
        // found are fr, nl and xx. Then fr stays, nl and the unknown xx are deleted, and the loop
        // after this one adds de.
        for (const std::string& code : found) {
            lang_entry* l = nullptr;
            for (lang_entry& e : langs)
                if (e.code == code) l = &e;
            if (l) l->seen = true;
            if (l && l->status != '-') continue;
            if (l) report(" del [%s]", code.c_str());
            else report(" del unknown [%.*s]", 5, code.c_str());
            // A dry run has put the same text in the report as a real one would, but stops before
            // the lock and the change.
            if (dry) continue;
            if (int v = repair_lock(t, &locked)) return v;
            if (repair_del(t, code) != 0) return -1;
        }
        for (lang_entry& l : langs) {
            if (l.seen || l.status == '-') continue;
            report(l.status == '+' ? " add [%s]" : " add missing [%s]", l.code.c_str());
            if (dry) continue;
            if (int v = repair_lock(t, &locked)) return v;
            if (repair_add(t, l.code, row) != 0) return -1;
        }
    }
    // The read normally ends with an end-of-data code, which must not be taken for an error.
    dbs_errno = 0;
    return run.report.empty() ? 0 : 1;
}

int start_run(dbs_session_table* t, uint32_t mode, bool* changed) {
    // Whatever run was open before, even for another table, is dropped here.
    run = repair_run{};
    run.dd = t->dd;
    const dbs_dd* sd = t->shadow->dd;
    int deleting = 0, adding = 0;
    for (const lang_entry& l : languages()) {
        if (l.status == '-') {
            if (mode & M_CHANGE) {
                dbs_session* s = t->session;
                // Each further language being deleted first commits the work of the one before.
                // With three such languages there is a commit before the second and the third, and
                // the last deletion stays in the open transaction.
                if (deleting && (s->flags & (DBS_SES_TRANS | DBS_SES_TABLE_LOCK))) {
                    if (dbs_transaction_action(s, D_COMMIT) != 0) return -1;
                    s->flags &= ~DBS_SES_TRANS_BITS;
                }
                dbs_log_debug("\nMLF repair: deleting all records for 'being deleted' language %s", l.code.c_str());
                dbs_column* lang = sd->lang_col;
                if (shadow_delete(t, &lang, 1, l.code.c_str()) != 0) return -1;
            }
            report(deleting++ ? " [%s]" : " delete data language [%s]", l.code.c_str());
            *changed = true;
        }
    }
    for (const lang_entry& l : languages())
        if (l.status == '+') {
            report(adding++ ? " [%s]" : " add data language [%s]", l.code.c_str());
            *changed = true;
        }
    // After the deletions the whole table is read once, just to collect its primary keys.
    dbs_stmt* st = find_sql_stmt(nullptr, t, nullptr, 0, 0, 1, OPT_SCAN);
    if (!st) return -1;
    std::vector<char> row(size_t(server_row_bytes(t->dd)) + 1);
    int r = exec_stmt_profiled(nullptr, t, st, row.data(), 0);
    std::vector<char> key(row.size());
    while (r == 0 && (r = fetch_stmt_profiled(t, row.data(), st)) == 0) {
        int32_t n = pack_primary_key(t->dd, row.data(), key.data());
        if (n <= 0) {  // no primary index: 215 is set
            r = -1;
            break;
        }
        run.key_len = size_t(n);
        run.keys.insert(run.keys.end(), key.data(), key.data() + run.key_len);
    }
    stmt_break_keep(st);
    // The loop also ends on an error, so the code tells the normal end of the table from a failed
    // read.
    if (r != 0 && dbs_errno != DBS_E_ENDFILE && dbs_errno != DBS_E_NOREC) return -1;
    dbs_errno = 0;
    // Set only once all keys are in, so a start that failed cannot be continued.
    run.open = true;
    return 0;
}

}  // namespace

int do_act_repair_mlf(dbs_cursor* cursor, uint32_t flags) {
    if (dbs_no_references_mode()) return 0;
    dbs_session_table* t = cursor->table;
    // The low half of the flags is the mode and the high half the group size: 0x0032000c asks for
    // 50 rows with M_READ and M_CHANGE.
    uint32_t mode = flags & 0xffff;
    int32_t group = int32_t(flags >> 16);
    dbs_log_debug("\nfunction: do_act_repair_mlf(table = %s groupsize = %d mode = 0%o)", t->dd->tname, int(group), mode);
    run.report.clear();
    run.truncated = false;
    if (!t->shadow || !t->dd->uuid_col) return dbs_errno = DBS_E_STATE, -1;
    bool changed = false;
    if (!(mode & M_CONTINUE)) {
        if (start_run(t, mode, &changed) != 0) {
            run.open = false;
            return -1;
        }
    } else if (!run.open || run.dd != t->dd) {
        // A continuation needs an open run and the very same dictionary record; a table whose
        // record was replaced has to start again.
        dbs_log_debug("MLF repair: ILLEGAL STATE: continuation requested, but no statement open");
        return dbs_errno = DBS_E_STATE, -1;
    }
    int result = 0;
    // When languages are being added or deleted, the first call answers with that list alone and
    // examines no rows; they follow with M_CONTINUE.
    if (changed) {
        result = 1;
    } else {
        std::vector<char> row(size_t(server_row_bytes(t->dd)) + 1), key(row.size());
        for (int32_t n = 0; n < group && result == 0; ++n) {
            // Less than a whole key left means all rows are done; the zero length covers a table
            // that was empty at the start.
            if (run.next + run.key_len > run.keys.size() || run.key_len == 0) {
                run.open = false;
                dbs_errno = DBS_E_ENDFILE;
                result = -1;
                break;
            }
            memcpy(key.data(), run.keys.data() + run.next, run.key_len);
            run.next += run.key_len;
            if (read_row_by_key(t, key.data(), row.data(), 0) != 0) {
                if (dbs_errno != DBS_E_NOREC) {
                    run.open = false;
                    return -1;
                }
                dbs_errno = 0;  // gone since the run began
                // A vanished row uses up a place in the group but is not counted.
                continue;
            }
            memcpy(run.last_uuid, row.data() + t->dd->uuid_col->offset, 22);
            run.count++;
            int r = repair_one(t, row.data(), mode);
            if (r < 0) {
                run.open = false;
                return -1;
            }
            // The first record with a report ends the group early, because the reply has room for
            // one record's report only.
            if (r == 1) break;
        }
    }
    // Only the end of the table leaves its own code here; a finished group and a reported record
    // both give DBS_E_CASCADE.
    dbs_upd_error.code = result == -1 ? dbs_errno : DBS_E_CASCADE;
    dbs_upd_detail_clear();
    dbs_upd_detail_printf("%-10d %.*s -%s", int(run.count), 22, run.last_uuid, run.report.c_str());
    dbs_upd_error.detail = dbs_upd_detail;
    memcpy(dbs_upd_error.table, t->dd->tname, 9);
    dbs_log_debug("\nMLF repair: returning from do_act_repair_mlf. ret = %d, dbs_errno = %d, detail_error.extra = %s", result,
                  int(dbs_errno), dbs_upd_detail);
    // Progress travels as an error too: returning -1 with a filled error record makes the
    // dispatcher keep that code and the reply carry the detail text to the client.
    dbs_errno = DBS_E_DUB;
    return -1;
}
