// The audit table itself: its entries, request 14 in and out, lookups by
// level, and the dump.
#include "dbs/audit/audit_cols.h"

#include <cstdlib>
#include <cstring>

#include "dbs/audit/audit_internal.h"
#include "dbsbase/wire/dbs_wire.h"
#include "platform/container/hash.h"
#include "platform/text/snprintf.h"

namespace {

// Keeps the audit rules in a hash table under text keys such as table:company:column and answers
// how strongly a column or table is logged. Rules arrive from the client through audit_cols_recv
// or from the file reader through the audit_table functions; either way the table must be made
// before entries are added. The state is one process-wide struct: the hash finds entries by key,
// while a second list through the field all reaches each of them for release. Lookups build keys
// from the most specific to the most general and combine what they find.
struct audit_entry {
    audit_entry* link;
    char* key;
    int32_t level;
    audit_entry* all;  // every entry, for releasing
};

struct audit_state {
    AlHashTable* table;
    audit_entry* entries;
    // Comes from the rule file when that was read, or from the client with request 14.
    int32_t mtime;
    int loaded;
};
audit_state audit;

const char* level_text(int32_t level) {
    static const char* const texts[] = {"log never", "some column logged", "log when changed", "log always"};
    return level >= 0 && level <= 3 ? texts[level] : "???";
}

// The highest level stored under key (duplicates included), or -1.
int32_t key_level(const char* key) {
    // A null key is what audit_cols_key gives for a company number outside 0..999. The -1 lies
    // below AUDIT_NEVER, so it cannot lift a caller's maximum.
    if (!audit.table || !key) return -1;
    int32_t best = -1;
    for (auto* e = static_cast<audit_entry*>(hash_lookup_ptr(audit.table, key)); e;
         e = static_cast<audit_entry*>(hash_next_dup_ptr(audit.table, e)))
        if (e->level > best) best = e->level;
    return best;
}

}  // namespace

int audit_table_make(void) {
    if (audit.table) return 0;
    audit_entry sample = {};
    // The sample only shows the hash where link and key lie within an entry; it is gone when this
    // function returns.
    audit.table = hash_create(HASH_KEY_PTR, &sample.link, &sample.key, &sample, AUDIT_BUCKETS, nullptr);
    return audit.table ? 0 : -1;
}

// Does not look for an existing key, so adding the same key twice leaves two entries and key_level
// takes the higher one. The hash must exist already.
int audit_table_add(const char* key, int32_t level) {
    auto* e = static_cast<audit_entry*>(calloc(1, sizeof(audit_entry)));
    if (e) e->key = strdup(key);
    if (!e || !e->key) {
        free(e);
        return -1;
    }
    e->level = level;
    e->all = audit.entries;
    audit.entries = e;
    hash_insert(audit.table, e);
    return 0;
}

// A level can go up but not down: a key stored with 3 stays at 3 when a later line gives 2.
int audit_table_raise(const char* key, int32_t level) {
    auto* e = static_cast<audit_entry*>(hash_lookup_ptr(audit.table, key));
    if (!e) return audit_table_add(key, level);
    if (level > e->level) e->level = level;
    return 0;
}

int audit_table_has(const char* key) { return audit.table && hash_lookup_ptr(audit.table, key) ? 1 : 0; }
void audit_table_set_mtime(int32_t mtime) { audit.mtime = mtime; }
void audit_table_set_loaded(void) { audit.loaded = 1; }

void audit_cols_reset(void) {
    for (audit_entry* e = audit.entries; e;) {
        // Read before the entry is freed, since the list runs through the entries themselves.
        audit_entry* next = e->all;
        free(e->key);
        free(e);
        e = next;
    }
    if (audit.table) hash_destroy(audit.table);
    audit = audit_state{};
}

int audit_cols_recv(dbs_wire_in* in) {
    int32_t mtime = dbs_wire_i32(in);
    int result = audit_table_make();
    char key[AUDIT_KEY_SIZE];
    // An empty key ends the list. After a failure the loop still reads on to that end, so that the
    // rest of the payload is not left in the stream.
    while (!in->eof && dbs_wire_string(in, key, sizeof key) > 0) {
        int32_t level = dbs_wire_i32(in);
        if (in->refused) {  // a key longer than any lookup builds
            in->refused = 0;
            result = -1;
            continue;
        }
        // The eof test keeps out an entry whose level was cut off.
        if (result == 0 && !in->eof && audit_table_add(key, level) != 0) result = -1;
    }
    if (in->eof) return -1;
    if (audit.table) {
        audit.mtime = mtime;
        audit.loaded = 1;
    }
    return result;
}

void audit_cols_send(al_stream* out) {
    dbs_wire_put_i32(out, audit.mtime);
    if (audit.table) {
        int32_t index = 0;
        for (auto* e = static_cast<audit_entry*>(hash_next(audit.table, nullptr, &index)); e;
             e = static_cast<audit_entry*>(hash_next(audit.table, e, &index))) {
            dbs_wire_put_string(out, e->key);
            dbs_wire_put_i32(out, e->level);
        }
    }
    // The empty key that audit_cols_recv stops at; it is sent even without a table, so the
    // receiver gets a complete, empty list.
    dbs_wire_put_string(out, "");
}

void audit_cols_dump(FILE* out) {
    fprintf(out, "Auditcols entries:\n");
    if (!audit.table) return;
    int32_t index = 0;
    for (auto* e = static_cast<audit_entry*>(hash_next(audit.table, nullptr, &index)); e;
         e = static_cast<audit_entry*>(hash_next(audit.table, e, &index)))
        fprintf(out, "  Key: %-*s  %s\n", 30, e->key, level_text(e->level));
}

// For table ttabc123, company 7 and column abc, level 1 gives ttabc123:007:abc, level 3
// ttabc123:007, level 5 ttabc:007, level 7 tt:007 and level 9 *:007; each even level puts * in
// place of the company.
const char* audit_cols_key(char* buffer, int32_t compnr, int level, const char* table, const char* column) {
    if (compnr < 0 || compnr > 999 || !table) return nullptr;
    int c = static_cast<int>(compnr);
    const char* col = column ? column : "";
    switch (level) {
        case 1: al_snprintf(buffer, AUDIT_KEY_SIZE, "%s:%03d:%s", table, c, col); break;
        case 2: al_snprintf(buffer, AUDIT_KEY_SIZE, "%s:*:%s", table, col); break;
        case 3: al_snprintf(buffer, AUDIT_KEY_SIZE, "%s:%03d", table, c); break;
        case 4: al_snprintf(buffer, AUDIT_KEY_SIZE, "%s:*", table); break;
        case 5: al_snprintf(buffer, AUDIT_KEY_SIZE, "%.*s:%03d", 5, table, c); break;
        case 6: al_snprintf(buffer, AUDIT_KEY_SIZE, "%.*s:*", 5, table); break;
        case 7: al_snprintf(buffer, AUDIT_KEY_SIZE, "%.*s:%03d", 2, table, c); break;
        case 8: al_snprintf(buffer, AUDIT_KEY_SIZE, "%.*s:*", 2, table); break;
        case 9: al_snprintf(buffer, AUDIT_KEY_SIZE, "*:%03d", c); break;
        case 10: al_snprintf(buffer, AUDIT_KEY_SIZE, "*:*"); break;
        default: return nullptr;
    }
    return buffer;
}

int audit_cols_level(const char* table, int32_t compnr, const char* column) {
    char key[AUDIT_KEY_SIZE];
    int32_t best = 0;
    // Takes the highest level of all matching keys, not the first match, so a specific 'log never'
    // does not switch off a general rule. Without a column the two column levels are skipped, and
    // the search ends early once nothing higher can come.
    for (int level = column ? 1 : 3; level <= 10 && best < AUDIT_ALWAYS; ++level) {
        int32_t l = key_level(audit_cols_key(key, compnr, level, table, column));
        if (l > best) best = l;
    }
    // AUDIT_SOME_COLUMN gives 0 here: it only says that some column of the table has a rule, not
    // the one asked for.
    return best == AUDIT_ALWAYS ? 2 : best == AUDIT_CHANGED ? 1 : 0;
}

// AUDIT_SOME_COLUMN counts here, so a table with rules for single columns is found without knowing
// their names.
int audit_cols_table_audited(const char* table, int32_t compnr) {
    char key[AUDIT_KEY_SIZE];
    for (int level = 3; level <= 10; ++level)
        if (key_level(audit_cols_key(key, compnr, level, table, nullptr)) > 0) return 1;
    return 0;
}

int32_t audit_cols_mtime(void) { return audit.mtime; }
int audit_cols_loaded(void) { return audit.loaded && audit.table ? 1 : 0; }
