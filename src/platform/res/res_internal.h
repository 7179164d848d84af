// Inside the resource code: the registered tables, the undefined resources,
// the search scope, traces and the helpers that setting and the run-time
// commands share.
#pragma once

#include "platform/res/res.h"

// The search scope: the registered tables in registration order, then the
// undefined resources (left out while a load or an update with a table of
// its own runs).
enum { RES_SCOPE_MAX = RES_MAX_TABLES + 1 };
int res_scope(resource_desc** tables, bool with_undefined);

// The registered tables set aside for a load or update with a given table;
// the table is then the only one searched.
struct res_saved {
    resource_desc* tables[RES_MAX_TABLES];
    int count;
    bool undefined_hidden;
};
void res_set_aside(res_saved* saved, resource_desc* table);
void res_restore(const res_saved* saved);

// Whether names that no table declares become undefined resources.
extern bool res_accept_undefined;

// End entry and reserved slot of a table.
inline bool res_is_end(const resource_desc* d) {
    return !(d->flags & RES_RESERVED) && (!d->name || !d->name[0]);
}
inline bool res_is_slot(const resource_desc* d) { return (d->flags & RES_RESERVED) != 0; }

// The entry named name in table (reserved slots skipped), or null.
resource_desc* res_find_in_table(const resource_desc* table, const char* name);
// By name, or by environment name (only entries with RES_ENV), over the scope.
resource_desc* res_find(const char* name);
resource_desc* res_find_env(const char* env_name);
// A new undefined resource (allocated text, no value yet), or null.
resource_desc* res_add_undefined(const char* name);

// Writes a trace line to the error stream while debug_level has 0x800.
void res_trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The value as traces and messages may show it.
const char* res_shown(const resource_desc* d, const char* value);
// "yes"/"true" -> "1", "no"/"false" -> "0" in any case, except for char
// arrays and allocated texts.
const char* res_bool_word(const resource_desc* d, const char* value);

// Number resources (short, int and the three longs) as unsigned bits.
bool res_is_number(const resource_desc* d);
// The base of the flags: 8, 16 or 10.
int res_base(const resource_desc* d);
// Reads the number at the start of text: false (logged) when there is none.
bool res_parse_number(const resource_desc* d, const char* text, int base, unsigned long* out);
unsigned long res_get_number(const resource_desc* d);
void res_put_number(resource_desc* d, unsigned long value);
