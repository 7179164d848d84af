// Company numbers: mapping sets of logical onto physical company numbers
// per table, module or package prefix; request 13; the sets kept in the
// shared segment under their specification text, so that every driver
// process started with the same specification finds its set there.
#pragma once

#include <cstdint>

struct dbs_msg;
struct dbs_wire_in;

enum : uint16_t { COMPNR_MAP_MAGIC = 0xC0DA, COMPNR_ROOT_MAGIC = 0xB501 };
enum : int32_t { DBS_E_COMPNR_MAP = 401, COMPNR_MAX = 999, COMPNR_SPEC_MAX = 255 };

struct compnr_pair {
    int16_t logical;
    int16_t physical;
};
// The logical-to-physical pairs in the order they were added.
struct compnr_pairs {
    int16_t capacity;
    int16_t count;
    compnr_pair pair[1];  // capacity entries
};
// One physical number that others are mapped onto, and those numbers.
struct compnr_phys {
    int16_t physical;
    compnr_phys* next;
    int16_t capacity;
    int16_t count;
    int16_t* logicals;
};
struct compnr_map {
    uint16_t magic;       // COMPNR_MAP_MAGIC
    compnr_pairs* pairs;  // or null
    compnr_phys* phys;    // or null
};
// One entry of a mapping set: a key (8, 5 or 2 characters) and its record.
struct compnr_entry {
    char* key;
    compnr_map* map;
    compnr_entry* next;
};

// The mapping record of a table (never null; the default maps nothing).
const compnr_map* c_compnr_lookup(const char* table);
int32_t c_compnr_physical(int32_t number, const compnr_map* map);
int32_t c_compnr_logicals(const compnr_map* map, int32_t number, const int16_t** out);
int c_compnr_is_self(const compnr_map* map, int32_t number);
// 0 when the process has a set or finds the set that the init text names in the
// shared segment; else -1.
int c_compnr_init(const char* specification);
// Adds the pair (logical, physical): 0, or -1 with 401 (a conflict or a
// number outside 0..999) or 501.
int c_compnr_add(int32_t physical, compnr_map* map, int32_t logical);
// The text of the last conflict.
const char* c_compnr_error_text(void);
void c_compnr_print(const compnr_entry* set);
void c_compnr_dump(void);
// The process's set (null before the first), and whether it is the shared copy.
const compnr_entry* c_compnr_set(void);
int c_compnr_set_is_shared(void);

// Puts the mapping into the dictionary's services (dbs_dd_svc).
void dbs_compnr_bind(void);

void dbs_recv_compnr(dbs_msg* msg, dbs_wire_in* in);
int dbs_exec_compnr(dbs_msg* msg);

// Bounds of the waits on another process (milliseconds; settings, so tests
// need not wait out production bounds): a root being created, the busy flag.
extern int32_t compnr_wait_ms;
