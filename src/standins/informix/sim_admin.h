// What infsim does with the simulated server's state: write the default
// state, print the state, change the server and its accounts, and add
// failure rules. Each gives true, or false with *error.
#pragma once

#include <string>
#include <vector>

#include "standins/informix/sim_rules.h"

// Replaces the whole state by the default state.
bool sim_admin_init(std::string* error);
// The state as text, one item a line ("server: ...", "dbspace: ...").
bool sim_admin_show(std::string* text, std::string* error);
// Changes one setting: words[0] is the key, the rest its values:
//   mode N | mode_known 0|1 | version MAJOR.MINOR | warmup N | warmup_left N
//   server NAME | host NAME | port PORT (1 to 65535) or a known SERVICE
//   admin LOGIN PASSWORD | account USER PASSWORD | dba LOGIN 0|1
bool sim_admin_set(const std::vector<std::string>& words, std::string* error);
// Adds a failure rule.
bool sim_admin_fail(const SimRule& rule, std::string* error);
