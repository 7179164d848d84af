// The driver resource table, its loading, clamps and run-time changes.
#include "dbsbase/res/dbs_resources.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "dbsbase/err/detail_error.h"
#include "platform/res/res_main.h"

// Keeps the driver's settings in one struct and a table that ties each resource name to its field,
// type flags and default text. dbs_load_resources fills the fields in a fixed order: defaults, the
// shared file, the user's file, then the corrections, which therefore hold whatever the files
// said. Later, dbs_set_resource puts further resources into the table and dbs_resource_command
// changes values by a text command. Other code reads the fields of dbs_res directly, so the table
// stores their addresses and not copies.
dbs_resource_values dbs_res;

namespace {

constexpr int32_t INT = RES_INT, OCT = RES_INT | RES_OCTAL, TEXT = RES_ALLOC, DBL = RES_DOUBLE, E = RES_ENV;
constexpr dbs_resource_values& v = dbs_res;

// Being constexpr over addresses of static storage, these entries are built before any dynamic
// initialisation runs, so other static constructors already find the table filled.
constexpr resource_desc key(const char* name, void* variable, int32_t flags, const char* dflt) {
    return {name, variable, flags, 0, dflt, nullptr, nullptr, nullptr};
}
// The empty name alone would look like the end of the table; the flag makes the walks go on past
// the slot.
constexpr resource_desc slot() { return {"", nullptr, RES_RESERVED, 0, nullptr, nullptr, nullptr, nullptr}; }

const char* const test_fragments[] = {"/tmp/kvo", "/temp/vqt"};

void load_user_file(void) {
    const char* name = getenv("USR_DBS_RES");
    // Unset and empty mean the same: no user file.
    if (!name || !*name) return;
    // A path of its own; a relative one is taken below the installation root.
    std::string file = name[0] == '/' ? std::string("@") + name : std::string(name);
    load_resource_file(file.c_str(), dbs_resource_table);
}

// A value out of range becomes outside, not the nearest bound: with 0, 3, 0 a 7 turns into 0 and
// not 3.
void clamp(int* value, int low, int high, int outside) {
    if (*value < low || *value > high) *value = outside;
}

}  // namespace

// The end entry must stay last and without RES_RESERVED, because every walk over the table stops
// at an empty name that lacks that flag.
resource_desc dbs_resource_table[DBS_RESOURCE_ENTRIES + 1] = {
    key("locale", &v.locale, TEXT, ""),
    key("zdb_max_session_schedule", &v.zdb_max_session_schedule, INT | E, "-1"),
    key("zdb_max_sessions", &v.zdb_max_sessions, INT | E, "-1"),
    key("rds_full", &v.rds_full, INT | E, "-1"),
    key("tt_sql_trace", &v.tt_sql_trace, OCT | E, "-1"),
    key("dbslog", &v.dbslog, OCT | E, "-1"),
    key("dbslog_name", &v.dbslog_name, TEXT | E, "dbs.log"),
    key("dbsinit", &v.dbsinit, OCT | E, "1"),
    key("max_sql_buffer", &v.max_sql_buffer, INT | E, "32000"),
    key("max_sql_input_binds", &v.max_sql_input_binds, INT | E, "512"),
    key("max_tables_joined", &v.max_tables_joined, INT | E, "-1"),
    key("cs_owner", &v.cs_owner, OCT, "0"),
    key("enable_refmsg", &v.enable_refmsg, INT | E, "0"),
    key("use_binary_columns", &v.use_binary_columns, INT | E, "0"),
    key("use_shm_info", &v.use_shm_info, INT | E, "1"),
    key("shm_max_dd_cache_size", &v.shm_max_dd_cache_size, INT | E, "16777216"),
    key("hint_idx_weight_equal", &v.hint_idx_weight_equal, INT | E, "1"),
    key("hint_idx_weight_range", &v.hint_idx_weight_range, INT | E, "1"),
    key("hint_idx_weight_factor", &v.hint_idx_weight_factor, DBL | E, "1"),
    key("concat_expr", &v.concat_expr, TEXT | E, ""),
    key("mle_join_type", &v.mle_join_type, INT | E, "0"),
    key("audit_mask", &v.audit_mask, OCT | E, "0"),
    key("zelk_sql_trace", &v.zelk_sql_trace, OCT | E, "0"),
    key("zelk_sql_cacherows", &v.zelk_sql_cacherows, INT | E, "-1"),
    key("zelk_sql_compat_roles", &v.zelk_sql_compat_roles, INT | E, "0"),
    key("round_floats_if_cast_to_double", &v.round_floats_if_cast_to_double, INT | E, "1"),
    slot(), slot(), slot(), slot(), slot(), slot(), slot(), slot(), slot(), slot(),
    slot(), slot(), slot(), slot(), slot(), slot(), slot(), slot(), slot(), slot(),
    slot(), slot(), slot(), slot(), slot(), slot(), slot(), slot(), slot(), slot(),
    slot(), slot(), slot(), slot(), slot(), slot(), slot(), slot(), slot(), slot(),
    slot(), slot(), slot(), slot(), slot(), slot(), slot(), slot(), slot(),
    {"", nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr},
};

static_assert(sizeof dbs_resource_table / sizeof dbs_resource_table[0] == DBS_RESOURCE_ENTRIES + 1,
              "26 keys, 49 reserved entries and the end entry");

// Entries already marked RES_SET are passed over by the default loop, so a value set earlier is
// not put back to its default.
void dbs_load_resources(const char* client_root) {
    // Defaults first: loading sets what the files name, nothing else.
    for (resource_desc* d = dbs_resource_table; d->name && (d->name[0] || (d->flags & RES_RESERVED)); ++d)
        if (!(d->flags & RES_RESERVED) && d->default_text && !(d->flags & RES_SET))
            set_resource(d, d->default_text, 1);
    load_resource_file("lib/defaults/db_resource", dbs_resource_table);
    load_user_file();
    // From here on the fields are written directly and not through set_resource, so the flags of
    // their entries stay as they were. A test root switches use_shm_info off even when a file
    // turned it on.
    if (dbs_is_test_root(client_root)) dbs_res.use_shm_info = 0;
    if (dbs_res.hint_idx_weight_equal < 0) dbs_res.hint_idx_weight_equal = 0;
    if (dbs_res.hint_idx_weight_range < 0) dbs_res.hint_idx_weight_range = 0;
    // The factor is held within 0 to 1: -0.5 becomes 0 and 2.5 becomes 1.
    if (dbs_res.hint_idx_weight_factor < 0) dbs_res.hint_idx_weight_factor = 0;
    if (dbs_res.hint_idx_weight_factor > 1) dbs_res.hint_idx_weight_factor = 1;
    clamp(&dbs_res.mle_join_type, 0, 3, 0);
}

// The default for locale is an empty text, so the first test checks the content as well as the
// pointer. The result points at the resource's own storage or a literal, not at a copy for the
// caller to free.
const char* dbs_locale_name(void) {
    if (dbs_res.locale && *dbs_res.locale) return dbs_res.locale;
    return main_res.locale[0] ? main_res.locale : "ISO-8859-1";
}

// The fragments match anywhere in the path, so "/data/tmp/kvo12" counts as a test root too. A null
// root does not.
int dbs_is_test_root(const char* root) {
    if (!root) return 0;
    for (const char* f : test_fragments)
        if (strstr(root, f)) return 1;
    return 0;
}

// Each step runs only if the one before it succeeded: add the entry, find it in the table, set its
// default, register the callback. Any failure ends in the one internal error at the bottom.
int dbs_set_resource(void* variable, int32_t flags, const char* default_text, const char* name,
                     res_notify_fn callback) {
    resource_desc desc = {name, variable, flags, 0, default_text, nullptr, nullptr, nullptr};
    bool ok = name && *name && add_resource(&desc, dbs_resource_table) == 0;
    resource_desc* d = nullptr;
    if (ok) {
        // The descriptor above is a local, so the entry to work on is looked up again in the table
        // itself.
        for (d = dbs_resource_table; d->name && (d->name[0] || (d->flags & RES_RESERVED)); ++d)
            if (!(d->flags & RES_RESERVED) && strcmp(d->name, name) == 0) break;
        // The search stops on the end entry when the name is absent, which the empty name shows.
        // Comparing the variable catches a name that belongs to another one: "dbslog" with a
        // foreign address finds the built-in entry and fails.
        ok = d->name && d->name[0] && d->variable == variable;
    }
    // Without a default text the variable keeps the value it has.
    if (ok && default_text) ok = set_resource(d, default_text, 1) == 0;
    if (ok && callback) ok = change_resource(name, callback, dbs_resource_table) == 0;
    if (ok) return 0;
    return dbs_internal_error(__FILE__, __LINE__, DBS_UNEXPECTED | DBS_FLUSH_NOW, 1, DBS_ARG_TEXT,
                              name ? name : "");
}

int dbs_resource_command(const char* command) {
    // Any result that is not negative is reported as plain 0.
    return update_resources(command, dbs_resource_table) < 0 ? -1 : 0;
}
