// Roles and permissions: the process's role table that request 9 fills,
// the permission keys and levels of a table under a company number, the
// checks before table and row actions, the condition tokeniser and the
// evaluation tree of a condition's tokens.
#pragma once

#include <cstdint>

#include "platform/expr/expr.h"

struct AlHashTable;
struct al_stream;
struct dbs_cursor;
struct dbs_dd;
struct dbs_msg;
struct dbs_wire_in;

// Role types and their display names.
enum { DBS_ROLE_SESSION = 0, DBS_ROLE_TABLE = 1, DBS_ROLE_INSTALL = 2 };

// One permission entry; the entries of a group are chained by next, the
// groups stored under one table name by next_group.
struct dbs_perm {
    int16_t level;
    int16_t compnr;         // -1 for '*'
    char* cond_text;        // the condition as received, or null
    YyProgram program;      // its compiled program (names without "$_"), or 0
    char* key;              // the key as received
    dbs_perm* next;         // next entry of the same group
    dbs_perm* next_group;   // next group under the same table-name key
};

// An element of a role's permission table: a key and the group it names
// (for a table-name key the first of the groups chained by next_group).
struct dbs_perm_node {
    dbs_perm_node* link;
    char* key;
    dbs_perm* group;
    dbs_perm_node* all;     // every node of the role, for releasing
};

struct dbs_role {
    dbs_role* next;
    char* name;
    int32_t type;               // DBS_ROLE_*
    AlHashTable* perms;         // 221 buckets of dbs_perm_node
    dbs_perm_node* nodes;       // every node, chained by all
    dbs_role* link;             // link of the role-name table
};

enum { DBS_PERM_BUCKETS = 221, DBS_ROLE_BUCKETS = 15, DBS_PERM_LEVEL_FIRST = 5, DBS_PERM_LEVEL_LAST = 14 };
enum : int32_t { DBS_E_ROLE_SYNTAX = 302, DBS_E_NOT_ALLOWED = 208, DBS_E_BAD_TOKEN = 217 };
enum : uint32_t { DBS_ROLE_TRACE_BIT = 0x20000000u };

// --- the role table ---------------------------------------------------------------
int dbs_role_table_init(void);                      // 0, or -1 (501)
int dbs_role_new(const char* name, dbs_role** out); // 0; -1 for a known name or no memory
void dbs_role_delete(dbs_role* role);               // unlinks and frees
void dbs_roles_clear(void);                         // every role of the table
int dbs_role_add_perm(const char* key, dbs_role* role, dbs_perm* group);  // 0, or -1 for a known key
dbs_role* dbs_role_first_next(int first);           // 1: the first role; else the next
dbs_role* dbs_role_first(void);                     // the first role; the walk's cursor stays
dbs_perm* dbs_role_find_perm(const dbs_role* role, const char* key);
void dbs_role_free(dbs_role* role);                 // the role's permissions and record
void hash_free_roles(dbs_role* role);               // the role's permission table only
void dbs_roles_print(int type);
typedef int (*dbs_role_printer)(const char* fmt, ...);
void dbs_roles_set_printer(dbs_role_printer fn);

// --- request 9 -------------------------------------------------------------------
// The receive function: each request replaces the role table.
void dbs_read_roles(dbs_msg* msg, dbs_wire_in* in);

// --- keys and checks ---------------------------------------------------------------
// The key of a lookup level (5 to 14) in a static buffer; null for a company
// number outside 0..999. Another level logs and gives the table name.
const char* get_perm_level_name(int32_t compnr, int level, const char* table);
dbs_perm* dbs_perm_lookup(int32_t compnr, int level, const char* table, const dbs_role* role);
// 0 when allowed; -1 with 208 when not.
int dbs_action_allowed(const char* table, const char* row, int32_t com_code, int32_t logical, int32_t physical);
int dbs_perm_check(const char* row, const dbs_cursor* cursor, int32_t com_code);
int dbs_perm_check_table(const dbs_dd* dd, int32_t com_code);
// 1 for a user of type 'S' (the installation's usertype resource).
int dbs_user_unchecked(void);

// --- conditions ------------------------------------------------------------------
// The text with "$_" after every identifier but "and"/"or", in a buffer of
// the caller's (free()); null without memory. The size it needs for a text
// of n bytes is dbs_role_tokens_size(n).
int32_t dbs_role_tokens_size(int32_t n);
char* dbs_role_tokenise(const char* text, int32_t n);

// An operand of a condition node.
enum { DBS_OPND_LONG = 1, DBS_OPND_DOUBLE = 2, DBS_OPND_TEXT = 4, DBS_OPND_NAME = 8, DBS_OPND_NODE = 16 };
struct dbs_role_node;
struct dbs_role_operand {
    int32_t kind;
    int64_t integer;            // DBS_OPND_LONG
    double dbl;                 // DBS_OPND_DOUBLE
    const char* text;           // DBS_OPND_TEXT, DBS_OPND_NAME (in the program)
    dbs_role_node* node;        // DBS_OPND_NODE
};
struct dbs_role_node {
    int32_t op;                 // the token; or and and as 0x122 and 0x10f
    dbs_role_operand left, right;
};
// The tree of tokens first..last (inclusive); null when the range holds no
// operator, or on an invalid operand (217) or no memory (501).
dbs_role_node* dbs_role_operands(const YyToken* first, const YyToken* last);
int handle_operands(dbs_role_node* node, const YyToken* first, const YyToken* split, const YyToken* last);
void dbs_role_tree_free(dbs_role_node* node);
