// Resources: named configuration values of a process, bound to program
// variables through tables of descriptors. Registering a table gives each
// resource its default; resource files ("name: value" lines) override them;
// run-time commands (name=value, name+bits, name-bits) change the resources
// marked changeable. Environment variables may override single resources.
#pragma once

#include <cstdint>

struct resource_desc;

// Conversion function (flag RES_CONV): called with the descriptor and the
// value text instead of the built-in conversion; negative on failure.
typedef int (*res_conv_fn)(resource_desc* desc, const char* value);
// Change notifier: called after each run-time change; negative on failure.
typedef int (*res_notify_fn)(void);

// One resource. A table is an array of these ended by an entry whose name
// is the empty text (and that is not a reserved slot).
struct resource_desc {
    const char* name;          // the resource name, compared exactly
    void* variable;            // where the value is stored; type by the flags
    int32_t flags;             // one type bit and behaviour bits (RES_*)
    int32_t max_length;        // char array: storage size, terminator included
    const char* default_text;  // value given at registration; null: none
    res_conv_fn convert;       // with RES_CONV: replaces the built-in conversion
    const char* env_name;      // with RES_ENV: overriding variable; null: name in upper case
    res_notify_fn notify;      // set by change_resource; called after run-time changes
};

// Flags. Types: exactly one of the first eleven (the C type of the variable
// in brackets); with RES_CONV and no type bit the conversion function does
// all the work.
enum : int32_t {
    RES_CHAR = 0x1,        // [char]
    RES_SHORT = 0x2,       // [short]
    RES_INT = 0x4,         // [int]
    RES_LONG = 0x8,        // [long]
    RES_FLOAT = 0x10,      // [float]
    RES_DOUBLE = 0x20,     // [double]
    RES_ARRAY = 0x40,      // [char[max_length]]
    RES_ALLOC = 0x80,      // [char*] a copy made with mal_strdup; the old one is kept
    RES_BYTE = 0x200,      // [unsigned char] a one-byte decimal number
    RES_ULONG = 0x100000,  // [unsigned long]
    RES_LONG2 = 0x200000,  // [long]
    RES_TYPE_MASK = RES_CHAR | RES_SHORT | RES_INT | RES_LONG | RES_FLOAT | RES_DOUBLE | RES_ARRAY |
                    RES_ALLOC | RES_BYTE | RES_ULONG | RES_LONG2,

    // Behaviour bits.
    RES_CONV = 0x100,          // conversion function
    RES_OCTAL = 0x400,         // numbers in octal
    RES_HEX = 0x800,           // numbers in hexadecimal
    RES_RAW = 0x1000,          // no escape decoding
    RES_ENV = 0x2000,          // the environment overrides
    RES_SET = 0x4000,          // set to other than its default, or by a command
    RES_RUNTIME = 0x8000,      // changeable at run time
    RES_RESERVED = 0x10000,    // empty slot that add_resource may fill
    RES_EXPORT = 0x20000,      // export the value after every set
    RES_EXPORT_SET = 0x40000,  // export after a set once RES_SET is on
    RES_EXPORTED = 0x80000,    // exported while RES_SET was off: environment no longer read
    RES_SECRET = 0x400000,     // the value never appears in traces or messages
};

enum {
    RES_MAX_TABLES = 5,      // tables registered at a time
    RES_LINE_MAX = 1023,     // characters of a resource-file line
    RES_TEXT_SIZE = 1024,    // bytes of a buffer for a value as text, a class or an env name
    RES_COMMAND_MAX = 1023,  // characters of a name or a value in a run-time command
};

// Registration: a table already registered is left alone; every entry with a
// default that is not yet set gets it. A sixth table is refused (logged).
void register_resource_table(resource_desc* table);

// Loads a resource file: "@path" is a local path, any other name is relative
// to the installation root. With a table, only that table is searched (the
// registered ones are set aside and restored). The number of lines whose
// resource was set, or -1 (no program name, the file cannot be opened).
int load_resource_file(const char* name, resource_desc* table);
// The same with the registered tables, creating undefined resources for the
// names that none declares.
int load_resource_file_all(const char* name);

// Sets a resource by name (registered tables, then the undefined resources);
// 0 or -1.
int set_resource_by_name(const char* name, const char* value, int conversion);
// Sets a resource from a value text; 0 or -1.
int set_resource(resource_desc* desc, const char* value, int conversion);

// Copies desc into the first reserved slot of table (null: of the registered
// tables). 0 (also when the name exists, ignored) or -1 (no slot left).
int add_resource(const resource_desc* desc, resource_desc* table);
// Marks a resource changeable at run time and keeps its notifier; 0 or -1.
int change_resource(const char* name, res_notify_fn notify, resource_desc* table);
// Applies run-time commands separated by white space (table null: the
// registered tables); 0, or -1 when a command failed.
int update_resources(const char* commands, resource_desc* table);

// The current value of the named resource as text; buffer holds
// RES_TEXT_SIZE bytes. 1 known, 0 not in this table, -1 unknown type or a
// value too long for the buffer.
int resource_table_to_text(const resource_desc* table, const char* name, char* buffer);
// The same over every registered table and the undefined resources; -1 also
// for an unknown name.
int resource_to_text(char* buffer, const char* name);
// Writes every registered resource with its default to the error stream.
void print_resources(void);

// The environment name of a resource with RES_ENV into buffer
// (RES_TEXT_SIZE bytes): its length plus one, or 0.
int resource_env_name(const resource_desc* desc, char* buffer);
// The value of that environment variable, or null.
const char* resource_env_value(const resource_desc* desc);

// The class of a program: its name without '.' and '*', lower-cased, into
// buffer (RES_TEXT_SIZE bytes). buffer, or null for a longer name.
char* resource_class(const char* progname, char* buffer);
// Lower-cases text in place; returns it.
char* lower_text(char* text);
