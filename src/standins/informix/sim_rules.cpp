// Failure rules of the simulated server.
#include "standins/informix/sim_rules.h"

#include <sqlite3.h>

#include <cassert>

namespace {

// sim_rule_add refuses a rule for an ordinal that is not listed here. The order has no effect, as
// the search goes through the list from the start.
const int32_t RULE_ORDINALS[] = {1, 6, 7, 8, 14, 15, 17, 18, 22, 26, 27, 31, 407, 871, 64, 66, 259};

}  // namespace

bool sim_rule_ordinal_valid(int32_t ordinal) {
    for (int32_t o : RULE_ORDINALS) {
        if (o == ordinal) return true;
    }
    return false;
}

// Finds the oldest matching rule, copies it to *rule, then counts it down in the table. If the
// countdown fails, the result is -1 although *rule is already filled, so use it only after a 1.
int sim_rule_take(SimState* st, int32_t ordinal, const std::string& args, SimRule* rule) {
    // instr looks for plain text with its case, so % and _ in a pattern are ordinary characters.
    // SQLite gives a new row an id above the largest one present, so the lowest id is the oldest
    // of the waiting rules even when the id of a spent one is used again.
    sqlite3_stmt* stmt = sim_prepare(st,
                                     "SELECT id, pattern, count, result, status, message FROM failure_rules "
                                     "WHERE ordinal=?1 AND (pattern='' OR instr(?2, pattern) > 0) "
                                     "ORDER BY id LIMIT 1",
                                     {ordinal, args});
    if (!stmt) return -1;
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) {
        sqlite3_finalize(stmt);
        if (rc == SQLITE_DONE) return 0;
        st->error = std::string("State query failed: ") + sqlite3_errmsg(st->db);
        return -1;
    }
    rule->id = sqlite3_column_int64(stmt, 0);
    rule->ordinal = ordinal;
    // The texts must be copied before sqlite3_finalize frees them. Both columns are NOT NULL in
    // the schema.
    rule->pattern = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    rule->count = sqlite3_column_int(stmt, 2);
    // The type is asked before the value is read, because reading can convert the column. For NULL
    // the next line yields 0, which means nothing while has_result is false.
    rule->has_result = sqlite3_column_type(stmt, 3) != SQLITE_NULL;
    rule->result = sqlite3_column_int(stmt, 3);
    rule->status = sqlite3_column_int(stmt, 4);
    rule->message = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 5));
    sqlite3_finalize(stmt);
    // sim_rule_add refuses counts below 1 and a spent rule is deleted, so no row is left with a
    // count of 0.
    assert(rule->count >= 1);
    // With a count of 2, the first call stores 1 and the second deletes the row. rule->count keeps
    // the value from before the countdown.
    bool ok = rule->count > 1 ? sim_exec(st, "UPDATE failure_rules SET count=count-1 WHERE id=?1", {rule->id})
                              : sim_exec(st, "DELETE FROM failure_rules WHERE id=?1", {rule->id});
    return ok ? 1 : -1;
}

// Ignores rule->id; the database assigns the number.
bool sim_rule_add(SimState* st, const SimRule* rule) {
    if (!sim_rule_ordinal_valid(rule->ordinal) || rule->count < 1) {
        st->error = "A failure rule needs an ordinal that can fail and a count of at least 1";
        return false;
    }
    // NULL stands for "no result given", which sim_rule_take reads back as has_result false. That
    // keeps a given result of 0 distinct from none.
    SimValue result = rule->has_result ? SimValue(rule->result) : SimValue(static_cast<const char*>(nullptr));
    return sim_exec(st, "INSERT INTO failure_rules(ordinal, pattern, count, result, status, message) "
                        "VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
                    {rule->ordinal, rule->pattern, rule->count, result, rule->status, rule->message});
}
