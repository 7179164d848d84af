// The product registry and installation discovery. Each installation is a
// key "SOFTWARE\Zelk\<name>" of the registry store (platform/host/
// registry_store.h), holding the installation root ("QHV"), its type
// ("InstallType"), the environment of its processes (subkey "Environment")
// and per-program processor affinities (subkey "ProcessAffinity").
//
// The machine scope stands in for HKEY_LOCAL_MACHINE, the user scope for
// HKEY_CURRENT_USER. There is one registry view: the view flags (2 64-bit,
// 4 32-bit) are accepted and change nothing, and no process runs under
// WOW64. Operations report 1 (or a result) on success and 0 (or NULL) on
// failure, with errno set through al_set_error.
#pragma once

#include <cstddef>
#include <cstdint>

// Registry flags word.
enum {
    REG_FLAG_USER_FIRST = 1,  // read the user scope first, then the machine scope
    REG_FLAG_VIEW64 = 2,      // the 64-bit view
    REG_FLAG_VIEW32 = 4,      // the 32-bit view
};

enum {
    REG_NAME_SIZE = 256,      // installation name cache, with its NUL
    REG_ROOT_SIZE = 256,      // installation root cache, with its NUL
    REG_KEY_PATH_SIZE = 512,  // a key path, with its NUL
    REG_MULTI_MAX = 2047,     // largest multi-string value in bytes
};

// A registry key: a scope's root (empty path) or a key below it.
struct reg_key {
    int scope;                     // REG_SCOPE_MACHINE or REG_SCOPE_USER
    char path[REG_KEY_PATH_SIZE];  // full path from the scope's root, '\'-joined
};

// The two root keys.
extern const reg_key reg_local_machine;
extern const reg_key reg_current_user;
#define REG_LOCAL_MACHINE (&reg_local_machine)
#define REG_CURRENT_USER (&reg_current_user)

// Frees a key opened by this layer; the root keys and NULL are ignored.
void reg_close_key(const reg_key* key);

// The effective default flags word: 4 when none are set.
int reg_default_flags(void);
// The key that writes go to, chosen once per process: the machine scope for
// a member of the administrators (effective user id 0), else the user scope.
const reg_key* reg_write_root(void);

// --- installation and root ---------------------------------------------

// The current installation name (cached): in module-path mode the
// installation whose root is find_qhv_dir(); else QHV_NAME; "Qhv" when
// nothing is found or the text is empty. The empty text (ENAMETOOLONG) when
// QHV_NAME does not fit the cache.
const char* get_qhv_name(void);
// The installation root (cached, at most 255 characters): QHV, or the empty
// text when unset. In module-path mode: the module's path cut at its first
// "/bin/", else the generic product directory, else the working directory.
// A root that does not fit is refused: the empty text, errno ENAMETOOLONG.
const char* find_qhv_dir(void);
// Makes name the current installation and resets the default flags; 0
// (ENAMETOOLONG, nothing changed) when the name does not fit.
int reg_set_installation(const char* name);
// Presets the root cache with a non-empty text; 0 (ENAMETOOLONG) when it
// does not fit, 1 otherwise.
int reg_set_qhv_dir(const char* text);
void reg_set_module_mode(void);
// As reg_set_module_mode, recording a module: any address inside a loaded
// library (NULL: the program).
void reg_set_module_mode_handle(const void* module);
// The recorded module's file path: 1, or 0 when it cannot be found or does
// not fit.
int reg_module_path(char* buf, int size);

// Finds the installation rooted at root and makes it current: 1 found, else 0.
int reg_select_installation_by_root(const char* root);
// The name of the first installation (machine scope, subkey order) whose
// "QHV" value is root ('\' taken as '/', case kept); name or NULL.
char* reg_find_installation_by_root(const char* root, char* name, int name_size, int flags);
// The "QHV" value of an installation (flags 1 or given); buf or NULL.
char* reg_get_installation_root(const char* name, char* buf, int size);
char* reg_get_installation_root_flags(const char* name, char* buf, int size, int flags);

// Enumeration of installations over the registry views.
struct RegInstallationIterator {
    int views_left;   // views still to visit
    int index;        // subkey index within the current view
    int use32;        // visit the 32-bit view
    int use64;        // visit the 64-bit view (first)
    int initialised;  // set by reg_enum_installations_begin
};
// 1 when a view is left to visit.
int reg_enum_installations_begin(RegInstallationIterator* it, int want32, int want64);
// The next installation with a root: its open key (free with
// reg_close_key), name and root, type (when asked) and view (2 or 4). NULL
// at the end.
reg_key* reg_enum_installations_next(RegInstallationIterator* it, char* name, int name_size,
                                     char* root, int root_size, int* install_type, int* view);

// --- generic product directory -----------------------------------------

// The system directory that stands in for the Windows directory:
// $ZELK_SYSTEM_ROOT, default "/opt". 1, or 0 (ENAMETOOLONG) when it does not
// fit.
int reg_system_root(char* buf, int size);
// The product's generic directory: "<system dir>/zelk" (flag 4 or neither)
// or "<system dir>/zelkx64" (flag 2) when that directory is readable and
// writable, else "/Quarlen/Velt/commonx86" or ".../commonx64". 1, or 0 with
// a message in err (when given).
int GetGenericZelkDirectoryEx(char* err, int err_size, char* result, int result_size, int flags);
int GetGenericZelkDirectory(char* err, int err_size, char* result, int result_size);
// The same for a named machine; only this host can be reached.
int GetGenericZelkDirectoryOnRemoteHostEx(const char* machine, char* err, int err_size,
                                          char* result, int result_size, int flags);
int GetGenericZelkDirectoryOnRemoteHost(const char* machine, char* err, int err_size,
                                        char* result, int result_size);
int generic_dir_from_root(const char* root, char* err, char* result, int result_size, int err_size,
                          int flags);

// --- values -------------------------------------------------------------

// Reads a value of "SOFTWARE\Zelk[\installation][\key]" into buf: strings
// terminated (and %NAME% references expanded from the environment), a
// 4-byte number as its decimal text, other types as their bytes. 1, or 0.
int reg_get_value(char* buf, const char* installation, const char* key, const char* name, int size,
                  int flags);
// Current installation, 512 bytes, default flags plus 1.
int reg_get_current_value(char* buf, const char* key, const char* name);
// Given installation, flags 1.
int reg_get_value_std(char* buf, const char* installation, const char* key, const char* name,
                      int size);

// Reads a 4- or 8-byte value (no conversion) into out: 1, or 0.
int reg_get_number(const char* installation, const char* key, const char* name, void* out,
                   int size, int flags);
int reg_get_dword(const char* key, const char* name, uint32_t* out);        // current, default+1
int reg_get_qword(const char* key, const char* name, uint64_t* out);        // current, default+1
int reg_get_inst_dword(const char* installation, const char* key, const char* name,
                       uint32_t* out);                                      // flags 1
int reg_get_inst_qword(const char* installation, const char* key, const char* name,
                       uint64_t* out);                                      // flags 1
int reg_get_dword_flags(const char* installation, const char* key, const char* name,
                        uint32_t* out, int flags);
int reg_get_dword_cleared(const char* key, const char* name, uint32_t* out);  // current, default

// Writes a 4-byte (REG_DWORD) or 8-byte (REG_QWORD) value under the write
// root key: 1, or 0.
int reg_set_number(const char* installation, const char* key, const char* name, const void* value,
                   int size, int flags);
int reg_set_dword(const char* key, const char* name, uint32_t value);  // current, default flags
int reg_set_qword(const char* key, const char* name, uint64_t value);
int reg_set_inst_dword(const char* installation, const char* key, const char* name, uint32_t value);
int reg_set_inst_qword(const char* installation, const char* key, const char* name, uint64_t value);
// Writes a text (REG_SZ) under the write root key, or deletes the value when
// text is NULL: 1, or 0.
int reg_set_string(const char* installation, const char* key, const char* name, const char* text);
int reg_set_string_at(const reg_key* root, const char* path, const char* name, const char* text);
// Writes a list of texts (REG_MULTI_SZ); 0 (E2BIG) above 2047 bytes.
int reg_set_multi_string(const char* installation, const char* key, const char* name,
                         const char* const* texts, int count);
// Reads a list (flags 1) into buf, pointing array[0 .. *count-1] at its
// texts; *count is the room on entry and the number of texts on return. 1
// when the list ended within the room, else 0.
int reg_get_multi_string(const char* name, char* buf, int size, int* count, const char** array,
                         const char* installation, const char* key);
// With a value name: creates the key and sets the value, or deletes the
// value when data is NULL. Without: deletes the last component of path as
// a key (it must have no subkeys). 1, or 0.
int reg_write_value(const char* path, const char* name, const reg_key* root, int flags,
                    const void* data, int length, uint32_t type);

// Copies a key tree (subkeys first, then values); with overwrite 0 an
// existing destination fails. One update of the destination scope: all or
// nothing. 1, or 0.
int reg_copy_key(const reg_key* src_root, const char* src_path, const reg_key* dst_root,
                 const char* dst_path, int src_flags, int dst_flags, int overwrite);
int reg_copy_tree(const reg_key* src_root, const char* src_path, const reg_key* dst_root,
                  const char* dst_path);
int reg_key_exists(const reg_key* root, const char* path, int flags);
int reg_delete_tree(const reg_key* root, const char* path, int flags);
// Deletes the subkey path (without subkeys of its own) of parent.
int reg_delete_key(const char* path, const reg_key* parent, int flags);
// Deletes the tree "SOFTWARE\Zelk\<current>\<key>" in the user scope, then
// the machine scope; the OR of both results.
int reg_delete_installation_tree(const char* key);

// Arguments of reg_create_key.
struct reg_create_args {
    const reg_key* parent;    // key to create below; NULL creates nothing
    const char* subkey;       // path below parent
    uint32_t reserved;        // unused, 0
    const char* class_name;   // unused
    uint32_t options;         // unused
    uint32_t access;          // unused
    const void* security;     // unused
    reg_key* result;          // out: the created or opened key, or NULL
    uint32_t disposition;     // out: 1 created, 2 opened an existing key
};
enum { REG_CREATED_NEW_KEY = 1, REG_OPENED_EXISTING_KEY = 2 };
// Creates (or opens) a key: 0, or an errno value with result NULL. A
// record without parent key succeeds with result NULL.
int reg_create_key(reg_create_args* args);

// --- environment ----------------------------------------------------------

// The getter answers a variable's value or NULL; the setter takes a name
// and its text and answers nonzero when it took them.
typedef const char* (*reg_env_getter)(void* context, const char* name);
typedef int (*reg_env_setter)(void* context, const char* name, const char* value);

// Passes the installation's registry environment to setter: 0 done, 1 the
// setter refused a value, 2 the Environment key is missing or unreadable, 3
// out of memory or a value that did not fit.
int reg_apply_environment(reg_env_getter getter, const char* installation, int with_specials,
                          int flags, const char* root, reg_env_setter setter, void* context);
// Expands %NAME% references of text into out (size bytes): 1, or 0 when the
// result did not fit (it is cut).
int reg_expand_refs(const char* text, char* out, int size, reg_env_getter getter, void* context,
                    int with_specials, const char* installation, const char* root);
// The process environment with the installation's registry environment
// applied, as a block of "NAME=value" texts each ended by a zero byte and
// the block by one more; free() it. NULL when reg_apply_environment gives 3.
char* reg_environment_block(const char* installation, int flags, const char* root);
// The value of a name in a block, or NULL. Names compare without regard to
// case (PATH finds Path=...).
const char* env_block_get(const char* block, const char* name);
// A new block with NAME=value in sorted place and any old entry of that
// name, in any case, dropped; the old block is freed. NULL (ENOMEM) leaves
// it untouched.
char* env_block_set(char* block, const char* name, const char* value);
// The value of a variable in the current installation's registry
// environment (reg_environment_block of get_qhv_name() and find_qhv_dir(),
// default flags) copied into buf: 1, or 0 when absent or it does not fit.
int reg_environment_value(const char* name, char* buf, int size);

// --- process affinity -----------------------------------------------------

// The mask for a program (its base name, else "default") in the current
// installation's ProcessAffinity key: 1 with *mask set, or 0.
int reg_get_process_affinity(const char* program, uint32_t* mask);
// Writes a nonzero mask for the program, or deletes it for 0: 1, or 0.
int reg_set_process_affinity(uint32_t mask, const char* program);
// Restricts the calling thread (the process at start-up) to the program's
// mask ANDed with the CPUs it may use; 1 also when no mask is set.
int apply_process_affinity(const char* program);

// --- small text operations ------------------------------------------------

char* quote_text(char* dst, const char* text, int size);
char* replace_char(char* text, char from, char to);
char* to_forward_slashes(char* text);
char* to_backslashes(char* text);
char* bounded_copy(char* dst, const char* src, int n, int terminate);
// mkdir with mode 0770: 0, or -1 with errno.
int reg_mkdir(const char* path);
// free() that ignores NULL.
void reg_free(void* block);
