// Registry keys: the root keys, key paths, the write root, reading one
// value, and the key operations (create, exists, delete, copy, write).
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/env/registry_internal.h"
#include "platform/host/last_error.h"
#include "platform/host/registry_host.h"
#include "platform/text/snprintf.h"

// Implements key operations on keys that are just a scope and a path, so no store stays open
// between calls. Each operation joins the root's path with the given one, then either loads the
// scope to read it or passes a lambda to reg_update, which works under the scope's lock and writes
// the store only for a positive result. The lambdas give -1 on failure, so a half-made change is
// not written. Most functions turn that into 1 or 0, whereas reg_create_key gives an error number.
const reg_key reg_local_machine = {REG_SCOPE_MACHINE, ""};
const reg_key reg_current_user = {REG_SCOPE_USER, ""};

namespace {

enum {
    COPY_NAME_MAX = 256,   // key and value names copied, with their NUL
    COPY_DATA_MAX = 2048,  // value data copied
};

// Copies the tree below src (from a snapshot) to dst, subkeys first.
int copy_tree(const reg_store& from, const std::string& src, reg_store* to, const std::string& dst) {
    std::vector<std::string> subkeys;
    if (reg_store_subkeys(&from, src.c_str(), &subkeys) != 0) return 0;
    for (const std::string& name : subkeys) {
        // Leaves room for the NUL: 255 characters pass, 256 do not.
        if (name.size() >= COPY_NAME_MAX) return reg_fail(E2BIG);
        std::string s = src + "\\" + name, d = dst + "\\" + name;
        if (d.size() >= REG_KEY_PATH_SIZE) return reg_fail(ENAMETOOLONG);
        // A subkey already in the destination is accepted, so the copy merges into what is there;
        // nothing is removed.
        if (!reg_store_create_key(to, d.c_str(), nullptr)) return 0;
        if (!copy_tree(from, s, to, d)) return 0;
    }
    // Looked up only now because the loop above adds keys to the destination, and no key pointer
    // is held across those changes.
    const reg_store_key* sk = reg_store_find_key(&from, src.c_str());
    reg_store_key* dk = reg_store_find_key(to, dst.c_str());
    if (!sk || !dk) return reg_fail(ENOENT);
    for (const reg_store_value& v : sk->values) {
        // Data has no NUL to allow for, so exactly 2048 bytes still pass.
        if (v.name.size() >= COPY_NAME_MAX || v.data.size() > COPY_DATA_MAX) return reg_fail(E2BIG);
        if (reg_store_set_value(dk, v.name.c_str(), v.type, v.data.data(), v.data.size()) != 0)
            return 0;
    }
    return 1;
}

}  // namespace

int reg_fail(int err) {
    al_set_error(err);
    return 0;
}

int reg_change_fail(int err) {
    al_set_error(err);
    return -1;
}

void reg_close_key(const reg_key* key) {
    // The two root keys are static and must not reach free; other keys have to come from malloc,
    // as those of reg_create_key do.
    if (key && key != REG_LOCAL_MACHINE && key != REG_CURRENT_USER) free(const_cast<reg_key*>(key));
}

int reg_build_path(char* out, int size, const char* installation, const char* key) {
    assert(out && size > 0);
    bool inst = installation && *installation;
    bool sub = key && *key;
    // A backslash in the name would reach below the level of installations. key may hold them,
    // since it can be a path of several parts.
    if (inst && strchr(installation, '\\')) return reg_fail(EINVAL);
    int n = al_snprintf(out, static_cast<size_t>(size), "SOFTWARE\\Zelk%s%s%s%s", inst ? "\\" : "",
                        inst ? installation : "", sub ? "\\" : "", sub ? key : "");
    if (n < 0) return reg_fail(ENAMETOOLONG);
    return 1;
}

int reg_join_path(char* out, int size, const reg_key* parent, const char* sub) {
    assert(out && size > 0 && parent);
    const char* base = parent->path;
    if (!sub) sub = "";
    // The separator appears only between two non-empty parts: "" and "SOFTWARE" give "SOFTWARE",
    // without a leading backslash.
    int n = al_snprintf(out, static_cast<size_t>(size), "%s%s%s", base, *base && *sub ? "\\" : "", sub);
    if (n < 0) return reg_fail(ENAMETOOLONG);
    return 1;
}

int reg_read(int scope, const char* path, const char* name, uint32_t* type, std::string* data) {
    reg_store store;
    if (reg_store_load(scope, &store) != 0) return 0;
    const reg_store_key* key = reg_store_find_key(&store, path);
    if (!key) return reg_fail(ENOENT);
    // A null name reads the value whose name is empty.
    const reg_store_value* v = reg_store_find_value(key, name ? name : "");
    if (!v) return reg_fail(ENOENT);
    // v points into the local store, which is gone on return, so type and data are copied out.
    try {
        *type = v->type;
        *data = v->data;
    } catch (const std::bad_alloc&) {
        return reg_fail(ENOMEM);
    }
    return 1;
}

const reg_key* reg_write_root(void) {
    static const reg_key* root = nullptr;  // chosen once per process
    if (!root) root = host_is_administrator() ? REG_LOCAL_MACHINE : REG_CURRENT_USER;
    return root;
}

// Gives 0 or an error number. On success args->result is a key from malloc that the caller
// releases with reg_close_key.
int reg_create_key(reg_create_args* args) {
    assert(args);
    args->result = nullptr;
    if (!args->parent) return 0;
    char path[REG_KEY_PATH_SIZE];
    if (!reg_join_path(path, sizeof path, args->parent, args->subkey)) return errno;
    int created = 0;
    int r = reg_update(args->parent->scope, [&](reg_store* store) {
        if (!reg_store_create_key(store, path, &created)) return -1;
        // 0 for a key that was already there, so the store is not written without need.
        return created;
    });
    // Only a negative result is a failure here; 0 means the key was opened.
    if (r < 0) return errno;
    reg_key* key = static_cast<reg_key*>(malloc(sizeof(reg_key)));
    if (!key) return ENOMEM;
    key->scope = args->parent->scope;
    memcpy(key->path, path, sizeof path);
    args->result = key;
    args->disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return 0;
}

int reg_key_exists(const reg_key* root, const char* path, int flags) {
    (void)flags;  // one view
    char full[REG_KEY_PATH_SIZE];
    if (!reg_join_path(full, sizeof full, root, path)) return 0;
    // An empty path stands for the scope's root, which exists without a look into the store.
    if (!*full) return 1;
    reg_store store;
    if (reg_store_load(root->scope, &store) != 0) return 0;
    if (!reg_store_find_key(&store, full)) return reg_fail(ENOENT);
    return 1;
}

int reg_delete_tree(const reg_key* root, const char* path, int flags) {
    (void)flags;
    char full[REG_KEY_PATH_SIZE];
    if (!reg_join_path(full, sizeof full, root, path)) return 0;
    // An empty path is accepted here and means the key root itself, with all below it.
    return reg_update(root->scope, [&](reg_store* store) {
               return reg_store_delete_tree(store, full) == 0 ? 1 : -1;
           }) > 0;
}

int reg_delete_key(const char* path, const reg_key* parent, int flags) {
    (void)flags;
    char full[REG_KEY_PATH_SIZE];
    // The parent itself cannot be deleted this way: a path below it is required.
    if (!path || !*path) return reg_fail(EINVAL);
    if (!reg_join_path(full, sizeof full, parent, path)) return 0;
    return reg_update(parent->scope, [&](reg_store* store) {
               return reg_store_delete_key(store, full) == 0 ? 1 : -1;
           }) > 0;
}

// Does one of three things: without a name it deletes a key, with a name but no data it deletes
// that value, and with both it writes the value, creating the key when needed.
int reg_write_value(const char* path, const char* name, const reg_key* root, int flags,
                    const void* data, int length, uint32_t type) {
    (void)flags;
    assert(path && root);
    char full[REG_KEY_PATH_SIZE];
    if (!reg_join_path(full, sizeof full, root, path)) return 0;
    // The path must have at least two parts: "A\B" deletes B, while "A" alone gives EINVAL.
    if (!name) {
        // No value name: delete the last component of the path as a key.
        if (!strchr(path, '\\')) return reg_fail(EINVAL);
        return reg_update(root->scope, [&](reg_store* store) {
                   return reg_store_delete_key(store, full) == 0 ? 1 : -1;
               }) > 0;
    }
    if (data && length < 0) return reg_fail(EINVAL);
    return reg_update(root->scope, [&](reg_store* store) {
               if (!data) {
                   reg_store_key* key = reg_store_find_key(store, full);
                   // Deleting a value does not create its key; a missing key is an error.
                   if (!key) return reg_change_fail(ENOENT);
                   return reg_store_delete_value(key, name) == 0 ? 1 : -1;
               }
               reg_store_key* key = reg_store_create_key(store, full, nullptr);
               if (!key) return -1;
               return reg_store_set_value(key, name, type, data, static_cast<size_t>(length)) == 0
                          ? 1
                          : -1;
           }) > 0;
}

int reg_copy_key(const reg_key* src_root, const char* src_path, const reg_key* dst_root,
                 const char* dst_path, int src_flags, int dst_flags, int overwrite) {
    (void)src_flags;
    (void)dst_flags;
    assert(src_root && dst_root);
    char src[REG_KEY_PATH_SIZE], dst[REG_KEY_PATH_SIZE];
    if (!reg_join_path(src, sizeof src, src_root, src_path) ||
        !reg_join_path(dst, sizeof dst, dst_root, dst_path))
        return 0;
    // A whole scope can be neither source nor destination.
    if (!*src || !*dst) return reg_fail(EINVAL);
    // The source is read from a snapshot: from the destination's own
    // content when both are in one scope, so a copy into its own subtree
    // ends.
    reg_store other;
    bool same = src_root->scope == dst_root->scope;
    // With two scopes the source is loaded before the destination's update begins.
    if (!same && reg_store_load(src_root->scope, &other) != 0) return 0;
    return reg_update(dst_root->scope, [&](reg_store* store) {
               try {
                   reg_store snapshot;
                   // Copying A to A\B adds B to the store but not to the snapshot, so copy_tree
                   // does not meet its own output.
                   if (same) snapshot = *store;
                   const reg_store& from = same ? snapshot : other;
                   // Both checks come before the destination is created, so a missing source
                   // leaves no empty key behind.
                   if (!reg_store_find_key(&from, src)) return reg_change_fail(ENOENT);
                   if (!overwrite && reg_store_find_key(store, dst)) return reg_change_fail(EEXIST);
                   if (!reg_store_create_key(store, dst, nullptr)) return -1;
                   return copy_tree(from, src, store, dst) ? 1 : -1;
               } catch (const std::bad_alloc&) {
                   // Turned into an error result here, so that the exception does not pass through
                   // reg_update.
                   return reg_change_fail(ENOMEM);
               }
           }) > 0;
}

int reg_copy_tree(const reg_key* src_root, const char* src_path, const reg_key* dst_root,
                  const char* dst_path) {
    // Overwrite is on, so an existing destination is merged into rather than refused.
    return reg_copy_key(src_root, src_path, dst_root, dst_path, 0, 0, 1);
}

int reg_delete_installation_tree(const char* key) {
    const char* inst = reg_current_installation();
    // Essential: with an empty name the path would be "SOFTWARE\Zelk" itself, and every
    // installation would be deleted.
    if (!inst) return 0;
    char path[REG_KEY_PATH_SIZE];
    if (!reg_build_path(path, sizeof path, inst, key)) return 0;
    int flags = reg_default_flags();
    int user = reg_delete_tree(REG_CURRENT_USER, path, flags);
    int machine = reg_delete_tree(REG_LOCAL_MACHINE, path, flags);
    // Both deletions have run by now, whatever the first one gave; success in either scope is
    // enough.
    return user | machine;
}
