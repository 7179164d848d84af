// The settings getters over the driver descriptor and resources.
#include "sql/common/sqlsettings.h"

#include <cstdlib>

#include "dbs/desc/dbs_sql_caps.h"
#include "dbsbase/res/dbs_resources.h"

// Answers questions about the current driver by reading the global descriptor and resources
// through one shared object that holds no data of its own. Capability words pass through Yes,
// which turns them into 0 or 1, and words that name a lack are inverted, so 1 means supported.
// NewQueryHook is the one call that changes state: it refills the buffer that OneRowTableName
// returns.
SQLSettings* SQLSettings::Instance() {
    static SQLSettings* settings = new SQLSettings();
    return settings;
}

namespace {
// The result is exactly 0 or 1, which the getters computing 1 - Yes(...) need.
int Yes(int word) { return dbs_cap_yes_no(dbs_desc, word) != 0 ? 1 : 0; }
}  // namespace

int32_t SQLSettings::MaxStringLength() const { return dbs_cap_max_string_length(dbs_desc); }
int SQLSettings::HasParameterMarker() const { return dbs_cap_parameter_marker(dbs_desc) != nullptr ? 1 : 0; }
int SQLSettings::RawLengthsMix() const { return Yes(DBS_YN_RAW_LENGTHS_MIX); }
int SQLSettings::DerivedTablesSupported() const { return 1 - Yes(DBS_YN_NO_DERIVED_TABLES); }
int SQLSettings::OuterRefsInSetFunctions() const { return Yes(DBS_YN_OUTER_REFS_IN_SET_FUNCTIONS); }
int SQLSettings::IsNullColumnRefsOnly() const { return Yes(DBS_YN_ISNULL_COLREFS_ONLY); }
int SQLSettings::CrossJoinSupported() const { return 1 - Yes(DBS_YN_NO_CROSS_JOIN); }
int SQLSettings::FullJoinSupported() const { return 1 - Yes(DBS_YN_NO_FULL_JOIN); }
int SQLSettings::JoinsSupported() const { return 1 - Yes(DBS_YN_NO_JOIN); }
int SQLSettings::CastSplitCharParts() const { return Yes(DBS_YN_CAST_SPLIT_CHAR_PARTS); }
// Not a yes or no: a set word gives 1, a clear one gives 2.
int SQLSettings::NullPlacement() const { return Yes(DBS_YN_NULLS_SORT_FIRST) ? 1 : 2; }
int SQLSettings::RowLimitInStatement() const { return Yes(DBS_YN_ROW_LIMIT_IN_STATEMENT); }
// The raw resource, without the bits that SQLTraceMask adds from tt_sql_trace.
int32_t SQLSettings::TraceFlags() const { return dbs_res.zelk_sql_trace; }
int32_t SQLSettings::CacheRows() const { return dbs_res.zelk_sql_cacherows; }
int32_t SQLSettings::RdsFull() const { return dbs_res.rds_full; }
int32_t SQLSettings::MaxTablesJoined() const { return dbs_res.max_tables_joined; }
int SQLSettings::CompatRoles() const { return dbs_res.zelk_sql_compat_roles != 0 ? 1 : 0; }

int SQLSettings::UseColumnLengthForStrings() const {
    static const int answer = [] {
        const char* text = getenv("ZELK_SQL_CLB");
        // Only a value that atoi reads as nonzero gives 0. An unset variable, "0" and text without
        // a leading number all give 1.
        return text && atoi(text) != 0 ? 0 : 1;
    }();
    return answer;
}

char* SQLSettings::OneRowTableName() {
    // One buffer for all queries: each NewQueryHook call overwrites it, so a name needed longer
    // must be copied.
    static char buffer[256];
    return buffer;
}

void* SQLSettings::NewQueryHook(void* query) const {
    db_new_query_hook_fn hook = dbs_desc.slots.db_new_query_hook;
    // Cleared before the call, so a hook that writes nothing does not leave the name from an
    // earlier query.
    OneRowTableName()[0] = 0;  // a driver without the hook has no one-row table
    if (hook) hook(dbs_desc.sessions, static_cast<dbs_owner_head*>(query), OneRowTableName());
    return query;
}
