// Failure rules: each overrides the next count calls of one ordinal whose
// own logged arguments (sim_args_own, sim_calllog.h: after the connection,
// for SQL the statement text) contain its pattern (an empty pattern
// matches every call). The oldest matching rule is taken first; a taken
// call does nothing but report the rule's result, status and message.
#pragma once

#include <cstdint>
#include <string>

#include "standins/informix/sim_state.h"

struct SimRule {
    int64_t id = 0;          // order of adding
    int32_t ordinal = 0;     // the call (onw.h, esql.h)
    std::string pattern;     // text the call's arguments must contain; empty: any
    int32_t count = 1;       // calls still to override (at least 1)
    bool has_result = false; // false: the call's own failure result
    int32_t result = 0;      // the result (for esql_connect and esql_disconnect: the SQL code)
    int32_t status = 1;      // the status word (administration calls)
    std::string message;     // the message text (esql: the communication area's text)
};

// Ordinals that rules can override.
bool sim_rule_ordinal_valid(int32_t ordinal);

// Takes the next rule for a call: 1 taken (counted down, deleted when
// spent), 0 none, -1 error.
int sim_rule_take(SimState* st, int32_t ordinal, const std::string& args, SimRule* rule);
bool sim_rule_add(SimState* st, const SimRule* rule);
