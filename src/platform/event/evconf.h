// The event filter configuration: lib/evconf.ini under the installation
// root names filters that select events by level, category or id range, by
// program and by product user, and the destinations that should receive
// them. The reader traces every step on the output stream; the sending step
// only prints the routing.
//
// The file is an initialization file: "[section]" lines and "key=value"
// lines, names compared ignoring case, ';' starting a comment line, values
// trimmed and one pair of enclosing quotes removed. Sections:
//   [defaults]  level, record1 .. record9        the default filter
//   [OUTPUT]    filter01 .. filter99             names of filter sections
//   [<filter>]  prog, user, level, event, dest, record1 .. record9
// Lists are split at tabs, blanks, ',', ';' and '.'; a list beginning with
// '!' excludes what it names (an empty list excludes nothing).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum {
    EVCONF_VALUE_SIZE = 1024,  // bytes of a value read from the file
    EVCONF_FILTER_KEYS = 99,   // filter01 .. filter99
    EVCONF_RECORD_KEYS = 9,    // record1 .. record9
};

// Destination ids.
enum {
    EVCONF_DEST_NULL = 0,
    EVCONF_DEST_DEFAULT = 1,
    EVCONF_DEST_DEFSCREEN = 2,
    EVCONF_DEST_DEFLOG = 3,
    EVCONF_DEST_LOG = 4,
    EVCONF_DEST_SCREEN = 5,
    EVCONF_DEST_FILE = 6,
    EVCONF_DEST_COMMAND = 7,
};

// A range of event codes, both ends included.
struct evconf_range {
    int32_t from;
    int32_t to;
};

// A destination of a filter.
struct evconf_dest {
    int id;            // EVCONF_DEST_*
    std::string name;  // its name as the destination table writes it
};

// One filter.
struct evconf_filter {
    std::string name;                  // the section name ("DEFAULT" for the default filter)
    int level;                         // the lowest level that passes
    bool exclude;                      // the event list is an exclusion list
    std::vector<evconf_range> ranges;  // the event list
    std::vector<evconf_dest> dests;    // at least one
    std::vector<std::string> records;  // output records, in key order
};

// Reads a key of a section of the configuration file into buffer (size
// bytes; "" when the file, section or key is missing). The value's length,
// or -1 (value "") when it does not fit.
int evconf_read_key(const char* key, const char* section, char* buffer, int size);

// Builds the default filter "DEFAULT" from [defaults]: its level (at most
// WARNING) also becomes the default level; all events; destination
// "default"; the nine records.
void evconf_read_defaults(void);
// Reads the filters of [OUTPUT] that apply to the running program and the
// product user; read the defaults first.
void evconf_read_filters(void);
// The filters that apply to an event of the code and level: their number,
// the matched list filled. A matching filter whose only destination is
// "null" drops the event (0).
int EvCnfCheck(int32_t code, int level);
// Prints where the text would be sent by the filters of the last check.
void evconf_send(const char* text);

// Sets the event channel's destination to 1, 2 or 3 (other values change
// nothing); answers kind.
int evconf_set_destination(int kind);
// Remembers a value that nothing reads.
void evconf_set_pointer(void* value);

// A level word (DEBUG .. FATAL, abbreviated in any case) or number (clamped
// to 0 to 4); the default level for an empty or unknown word.
int evconf_level(const char* text);
// Whether the filter's event list selects the code.
bool evconf_event_selected(const evconf_filter* filter, int32_t code);
