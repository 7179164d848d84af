// The registry store: the host's stand-in for the Windows registry. One text
// file per scope (machine, user) holds a tree of keys with typed values.
//
// Location: the machine scope lives at $ZELK_REGISTRY_MACHINE (default
// /etc/zelk/registry), the user scope at $ZELK_REGISTRY_USER (default
// $HOME/.zelk/registry). The variables are read on every call.
//
// Reads take a snapshot of the whole file without a lock: writers replace
// the file by rename, so a reader sees either the old or the new content.
// Updates run read-modify-write under an OFD write lock on "<file>.lock",
// write "<file>.tmp" beside the file, fsync it and rename it over the file.
// Files are created 0660, missing directories 0770. A file that does not
// parse is never overwritten.
//
// File format (UTF-8 or any byte text, one record per line, '\n' ends lines):
//   # comment                      blank lines and '#' lines are ignored
//   [SOFTWARE\Zelk\Qhv]            a key: its full path, components joined
//                                  by '\', each 1..255 bytes, no control
//                                  characters
//   <type> TAB <name> TAB <data>   a value of the key above it
// <type> is sz, expand_sz, multi_sz, binary, dword, qword, or a decimal
// type number. dword and qword data are unsigned decimal numbers. All other
// data, and every name, are bytes with these escapes: "\\" backslash, "\t"
// tab, "\n" newline, "\r" carriage return, "\0" zero byte, "\xHH" any
// byte. The one zero byte that ends an sz, expand_sz or multi_sz value is
// not written; it is added back when the file is read. Under a type number
// the data are always the value's exact bytes (so a dword of the wrong size
// or a string without its zero byte survives).
// Key and value names compare case-insensitively (ASCII); case is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum {
    REG_SCOPE_MACHINE = 0,  // stands in for HKEY_LOCAL_MACHINE
    REG_SCOPE_USER = 1,     // stands in for HKEY_CURRENT_USER
};

// Value types, numbered as the original's registry numbers them.
enum : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11,
};

enum {
    REG_STORE_NAME_MAX = 255,  // longest key component in bytes
};

// One value of a key.
struct reg_store_value {
    std::string name;  // value name, case kept; "" is the key's default value
    uint32_t type;     // REG_* number
    std::string data;  // the value's bytes; strings end in their zero byte
};

// One key with its values.
struct reg_store_key {
    std::string path;                     // full path from the scope's root, '\'-joined
    std::vector<reg_store_value> values;  // in the order they were first set
};

// A whole scope in memory. Every ancestor of a key is a key of its own.
struct reg_store {
    std::vector<reg_store_key> keys;  // in no particular order
};

// Writes the file path of a scope into buf: 0, or -1 (EINVAL for a bad
// scope or no HOME, ENAMETOOLONG when it does not fit).
int reg_store_path(int scope, char* buf, size_t size);

// Reads a scope into store (emptied first). A missing file is an empty
// store. 0, or -1 with errno (EINVAL when the file does not parse).
int reg_store_load(int scope, reg_store* store);

// Runs change on the current content of a scope under the scope's lock.
// When change returns a positive number the store is written back
// atomically. Returns change's result, or -1 with errno when the scope
// cannot be locked, read or written (then nothing was changed).
typedef int (*reg_store_change_fn)(reg_store* store, void* context);
int reg_store_update(int scope, reg_store_change_fn change, void* context);

// Parses the text form; 0, or -1 (EINVAL) with the store left empty.
int reg_store_parse(const char* text, size_t length, reg_store* store);
// Writes the text form, keys sorted by path; 0, or -1 (ENOMEM).
int reg_store_format(const reg_store* store, std::string* text);

// Whether a key path is well formed: components of 1..255 bytes without
// control characters, joined by single '\' (no leading or trailing '\').
// The empty path is the scope's root: it has subkeys but is not a key of
// its own, so it holds no values.
bool reg_store_valid_path(const char* path);

// The key of that path, or NULL.
reg_store_key* reg_store_find_key(reg_store* store, const char* path);
const reg_store_key* reg_store_find_key(const reg_store* store, const char* path);
// The key of that path, created with its missing ancestors; created (when
// given) says whether the key was new. NULL (EINVAL, ENOMEM) on failure.
reg_store_key* reg_store_create_key(reg_store* store, const char* path, int* created);
// Deletes a key that has no subkeys: 0, or -1 (ENOENT, ENOTEMPTY, EINVAL).
int reg_store_delete_key(reg_store* store, const char* path);
// Deletes a key with all keys below it: 0, or -1 (ENOENT, EINVAL).
int reg_store_delete_tree(reg_store* store, const char* path);
// The names of the direct subkeys of a key, sorted case-insensitively (the
// enumeration order). 0, or -1 (ENOENT when the key is missing).
int reg_store_subkeys(const reg_store* store, const char* path, std::vector<std::string>* names);

// The value of that name, or NULL.
reg_store_value* reg_store_find_value(reg_store_key* key, const char* name);
const reg_store_value* reg_store_find_value(const reg_store_key* key, const char* name);
// Sets (adds or replaces) a value: 0, or -1 (ENOMEM).
int reg_store_set_value(reg_store_key* key, const char* name, uint32_t type, const void* data,
                        size_t length);
// Deletes a value: 0, or -1 (ENOENT).
int reg_store_delete_value(reg_store_key* key, const char* name);
