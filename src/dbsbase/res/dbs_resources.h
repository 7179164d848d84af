// The driver's own resource table: 26 keys with their defaults and 49
// reserved entries that the driver's profiling and statistics resources
// fill at init. Loaded from lib/defaults/db_resource and the file named by
// USR_DBS_RES, then clamped.
#pragma once

#include "platform/res/res.h"

// The values, one per key.
struct dbs_resource_values {
    char* locale;
    int zdb_max_session_schedule;
    int zdb_max_sessions;
    int rds_full;
    int tt_sql_trace;
    int dbslog;
    char* dbslog_name;
    int dbsinit;
    int max_sql_buffer;
    int max_sql_input_binds;
    int max_tables_joined;
    int cs_owner;
    int enable_refmsg;
    int use_binary_columns;
    int use_shm_info;
    int shm_max_dd_cache_size;
    int hint_idx_weight_equal;
    int hint_idx_weight_range;
    double hint_idx_weight_factor;
    char* concat_expr;
    int mle_join_type;
    int audit_mask;
    int zelk_sql_trace;
    int zelk_sql_cacherows;
    int zelk_sql_compat_roles;
    int round_floats_if_cast_to_double;
};
extern dbs_resource_values dbs_res;

enum {
    DBS_RESOURCE_KEYS = 26,
    DBS_RESOURCE_RESERVED = 49,
    DBS_RESOURCE_ENTRIES = DBS_RESOURCE_KEYS + DBS_RESOURCE_RESERVED,
};
// The table, ended by an entry with an empty name.
extern resource_desc dbs_resource_table[DBS_RESOURCE_ENTRIES + 1];

// Gives every key its default, loads the two files and clamps. client_root
// is the installation root that the init request names (NULL: none).
void dbs_load_resources(const char* client_root);
// The locale that the text conversion is set up for: the driver's
// resource locale, else the user's, else "ISO-8859-1".
const char* dbs_locale_name(void);
// Adds a resource to the reserved entries and gives it its default; with a
// callback it is changeable at run time. 0, or -1 (an internal error naming
// the resource, written out at once).
int dbs_set_resource(void* variable, int32_t flags, const char* default_text, const char* name,
                     res_notify_fn callback);
// A run-time command (name=value, name+bits, name-bits) on the table; the
// platform names resources in commands by their environment names
// ("DBSLOG+0200"), so only entries with RES_ENV change. 0 or -1.
int dbs_resource_command(const char* command);
// The listing, into the driver log under DEBUG.
void dbs_dump_resources(void);
// 1 when the root holds "/tmp/kvo" or "/temp/vqt", else 0.
int dbs_is_test_root(const char* root);
