// Helpers shared by the registry files: key paths, reads of one value, and
// updates of a scope through a lambda.
#pragma once

#include <string>
#include <type_traits>

#include "platform/env/registry.h"
#include "platform/host/registry_store.h"

// Sets errno (al_set_error) and gives 0, the failure result of the layer.
int reg_fail(int err);

// Sets errno and gives -1, the failure result of a change run by reg_update.
int reg_change_fail(int err);

// "SOFTWARE\Zelk", then "\<installation>" and "\<key>" when given and not
// empty, into out: 1, or 0 (ENAMETOOLONG; EINVAL for an installation name
// holding '\').
int reg_build_path(char* out, int size, const char* installation, const char* key);
// parent's path joined with sub by '\' (either may be empty): 1, or 0.
int reg_join_path(char* out, int size, const reg_key* parent, const char* sub);

// Reads one value of a key of a scope: 1 with type and data, or 0 (ENOENT
// when the key or the value is missing).
int reg_read(int scope, const char* path, const char* name, uint32_t* type, std::string* data);

// Reads a value under the roots that flags select (the user scope first
// under flag 1, then the machine scope), the first that passes accept: 1,
// or 0.
template <class Accept>
int reg_read_roots(const char* path, const char* name, int flags, Accept&& accept) {
    uint32_t type;
    std::string data;
    if ((flags & REG_FLAG_USER_FIRST) && reg_read(REG_SCOPE_USER, path, name, &type, &data) &&
        accept(type, data))
        return 1;
    return reg_read(REG_SCOPE_MACHINE, path, name, &type, &data) && accept(type, data);
}

// Runs f(reg_store*) under the scope's lock; the store is written when f
// gives a positive number. f's result, or -1.
template <class F>
int reg_update(int scope, F&& f) {
    using T = std::remove_reference_t<F>;
    T* fn = &f;
    return reg_store_update(
        scope, [](reg_store* store, void* ctx) { return (*static_cast<T*>(ctx))(store); },
        const_cast<void*>(static_cast<const void*>(fn)));
}

// The current installation name, or NULL (errno set) when it is empty.
const char* reg_current_installation(void);
