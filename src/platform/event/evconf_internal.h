// The event filter configuration's state and the helpers its files share.
#pragma once

#include <string>
#include <vector>

#include "platform/event/evconf.h"

// One instance (no threads). The filter list is the default filter and then
// the filters of [OUTPUT]; it only grows.
struct evconf_state {
    bool has_default;                    // evconf_read_defaults ran
    evconf_filter default_filter;
    std::vector<evconf_filter> filters;  // read from [OUTPUT], in key order
    std::vector<int> matched;            // indices into filters of the last check; -1 the default
    int default_level;                   // of an empty or unknown level word
    void* pointer;                       // evconf_set_pointer
};
extern evconf_state evconf;

// "<root>/lib/evconf.ini".
std::string evconf_file_name(void);
// The value of a key into buffer (EVCONF_VALUE_SIZE bytes); a value too long
// is reported on the output stream and read as "".
void evconf_value(const char* section, const char* key, char* buffer);
// The non-empty values of record1 .. record9 of a section.
std::vector<std::string> evconf_records(const char* section);
// Whether the filter's only destination is "null".
inline bool evconf_only_null(const evconf_filter& f) {
    return f.dests.size() == 1 && f.dests[0].id == EVCONF_DEST_NULL;
}
