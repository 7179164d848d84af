// The registry store: key and value operations on a scope held in memory,
// and loading and atomically replacing a scope's file under its lock.
#include "platform/host/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/host/last_error.h"

namespace {

// Keeps a scope as a flat list of keys in memory and moves it between there and its file. A change
// runs as one cycle: resolve the path, take the lock, load and parse the file, call the caller's
// function on the store, then format and swap in the new text. A plain load skips the lock and the
// folder creation. The key and value operations touch only the store they are given and do no file
// access, so their changes last only when made inside that cycle. The pointers they return point
// into vectors, so adding or deleting a key or value can invalidate them.
int fail(int err) {
    al_set_error(err);
    return -1;
}

// Takes explicit lengths so that a caller can compare just the front of a longer path, as is_below
// does, without copying it.
bool ci_equal(const char* a, size_t na, const char* b, size_t nb) {
    if (na != nb) return false;
    for (size_t i = 0; i < na; ++i) {
        // tolower is defined only for EOF and unsigned char values, so a plain char holding a byte
        // of 0x80 or above must be cast first.
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool ci_equal(const std::string& a, const char* b) { return ci_equal(a.data(), a.size(), b, strlen(b)); }

bool ci_less(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int x = tolower(static_cast<unsigned char>(a[i])), y = tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    // When one name is the start of the other, the shorter sorts first: "ab" comes before "ABC".
    return a.size() < b.size();
}

// Whether key lies below the key of path (path "" is the root).
bool is_below(const std::string& key, const char* path, size_t n) {
    // Stored paths are not empty, so for the root this accepts each key in the store.
    if (n == 0) return !key.empty();
    // The separator test keeps siblings with a common start apart: for path "Soft" (n = 4),
    // "Soft\A" has '\' at index 4 and matches, while "Software" has 'w' there and does not. The
    // size test comes first because it guards key[n].
    return key.size() > n && key[n] == '\\' && ci_equal(key.data(), n, path, n);
}

// Creates the missing directories of a file's folder, each 0770.
int make_parent_dirs(const char* file) {
    std::string dir(file);
    size_t slash = dir.rfind('/');
    // A bare file name or a file directly under "/" has no folder to create.
    if (slash == std::string::npos || slash == 0) return 0;
    dir.resize(slash);
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : fail(ENOTDIR);
    // Cuts the folder at each '/' and at its end, parents first. For "/a/b" the cuts fall at i = 2
    // ("/a") and i = 4 ("/a/b"); starting at 1 steps over the leading slash.
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') continue;
        std::string part = dir.substr(0, i);
        // EEXIST is expected for the upper folders, and also when another process creates the same
        // folder at the same moment.
        if (mkdir(part.c_str(), 0770) != 0 && errno != EEXIST) return fail(errno);
    }
    return 0;
}

int read_whole(int fd, std::string* out) {
    out->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) return 0;
        out->append(buf, static_cast<size_t>(n));
    }
}

int write_whole(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        // write may accept only part of the text, so the loop moves on by the count it returned
        // until nothing is left.
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

// Writes text to "<path>.tmp", syncs it, renames it over path and syncs the
// folder, so the file is the old or the new content after a crash.
int replace_file(const char* path, const std::string& text) {
    std::string tmp = std::string(path) + ".tmp";
    // O_TRUNC discards what an interrupted writer may have left under this fixed name. Two writers
    // would spoil each other's temporary file, so the caller must hold the scope's lock.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (fd < 0) return fail(errno);
    // The sync has to come before the rename; otherwise a crash could leave the new name on disk
    // without its content.
    if (write_whole(fd, text) != 0 || fsync(fd) != 0) {
        // errno is kept first, because close and unlink may overwrite it.
        int err = errno;
        close(fd);
        unlink(tmp.c_str());
        return fail(err);
    }
    if (close(fd) != 0 || rename(tmp.c_str(), path) != 0) {
        int err = errno;
        unlink(tmp.c_str());
        return fail(err);
    }
    std::string dir(path);
    size_t slash = dir.rfind('/');
    // "/etc/zelk/registry" gives "/etc/zelk", "/registry" gives "/", and a bare "registry" gives
    // ".".
    dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : dir.substr(0, slash);
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // By now the new content is already in place under path, so a folder that cannot be opened or
    // synced does not turn the result into a failure.
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return 0;
}

// Takes the scope's lock: an OFD write lock on "<path>.lock", released when
// the descriptor is closed (also when the holder dies). Returns the
// descriptor or -1.
int lock_scope(const char* path) {
    // The lock sits on a file of its own because replace_file puts a new inode under path: a lock
    // on the data file would stay with the old inode, and the next writer would not meet it.
    std::string lock = std::string(path) + ".lock";
    int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (fd < 0) return fail(errno);
    struct flock fl;
    // Zero start and length with SEEK_SET cover the whole file, and OFD locks require l_pid to be
    // 0.
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // Waits until the lock is free. An OFD lock belongs to the open file, and each call opens its
    // own, so threads of one process exclude each other too.
    while (fcntl(fd, F_OFD_SETLKW, &fl) != 0) {
        if (errno == EINTR) continue;
        int err = errno;
        close(fd);
        return fail(err);
    }
    return fd;
}

int load_path(const char* path, reg_store* store) {
    // Emptied before the open, so a failed open or read also leaves an empty store and not the
    // previous content.
    store->keys.clear();
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return 0;  // no file yet: an empty scope
        return fail(errno);
    }
    std::string text;
    int r = read_whole(fd, &text);
    close(fd);
    if (r != 0) return -1;
    return reg_store_parse(text.data(), text.size(), store);
}

}  // namespace

int reg_store_path(int scope, char* buf, size_t size) {
    assert(buf && size > 0);
    std::string path;
    if (scope == REG_SCOPE_MACHINE) {
        const char* v = getenv("ZELK_REGISTRY_MACHINE");
        path = v && *v ? v : "/etc/zelk/registry";
    } else if (scope == REG_SCOPE_USER) {
        const char* v = getenv("ZELK_REGISTRY_USER");
        // A variable that is set but empty counts as unset, here as for the machine scope.
        if (v && *v) {
            path = v;
        } else {
            const char* home = getenv("HOME");
            if (!home || !*home) {
                // Without a usable HOME, the password database entry of the effective user
                // supplies the folder.
                struct passwd* pw = getpwuid(geteuid());
                home = pw ? pw->pw_dir : nullptr;
            }
            if (!home || !*home) return fail(EINVAL);
            path = std::string(home) + "/.zelk/registry";
        }
    } else {
        return fail(EINVAL);
    }
    // Uses >= because the terminating zero needs a byte too: a path of 4095 bytes just fits a
    // buffer of 4096.
    if (path.size() >= size) return fail(ENAMETOOLONG);
    memcpy(buf, path.c_str(), path.size() + 1);
    return 0;
}

int reg_store_load(int scope, reg_store* store) {
    assert(store);
    char path[4096];
    if (reg_store_path(scope, path, sizeof path) != 0) return -1;
    try {
        return load_path(path, store);
    } catch (const std::bad_alloc&) {
        return fail(ENOMEM);
    }
}

int reg_store_update(int scope, reg_store_change_fn change, void* context) {
    assert(change);
    char path[4096];
    if (reg_store_path(scope, path, sizeof path) != 0) return -1;
    if (make_parent_dirs(path) != 0) return -1;
    int lock = lock_scope(path);
    if (lock < 0) return -1;
    int r;
    try {
        reg_store store;
        // Loaded only once the lock is held, so change sees the last writer's result and no update
        // is lost. A failed load skips change and the write, which is what keeps an unparsable
        // file untouched.
        r = load_path(path, &store);
        if (r == 0) {
            r = change(&store, context);
            // Zero or a negative result from change drops the modified store and goes back to the
            // caller as it is.
            if (r > 0) {
                std::string text;
                if (reg_store_format(&store, &text) != 0 || replace_file(path, text) != 0) r = -1;
            }
        }
    } catch (const std::bad_alloc&) {
        al_set_error(ENOMEM);
        r = -1;
    }
    // Closing releases the lock but may alter errno, which the caller reads after -1.
    int saved = errno;
    close(lock);
    errno = saved;
    return r;
}

bool reg_store_valid_path(const char* path) {
    assert(path);
    size_t len = 0;
    for (const char* p = path;; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == 0 || c == '\\') {
            // A component is empty at a leading '\', between two of them, or at the end after one.
            // Only the wholly empty path passes, since there the end is met at p == path.
            if (len == 0 && (c == '\\' || p != path)) return false;  // empty component
            if (c == 0) return true;
            len = 0;
            continue;
        }
        // Counts the byte in the same test, so the 256th byte of a component is the one refused.
        if (c < 0x20 || c == 0x7f || ++len > REG_STORE_NAME_MAX) return false;
    }
}

const reg_store_key* reg_store_find_key(const reg_store* store, const char* path) {
    assert(store && path);
    size_t n = strlen(path);
    for (const reg_store_key& k : store->keys) {
        if (ci_equal(k.path.data(), k.path.size(), path, n)) return &k;
    }
    return nullptr;
}

reg_store_key* reg_store_find_key(reg_store* store, const char* path) {
    // Casting const away is valid here because the caller handed in a mutable store.
    return const_cast<reg_store_key*>(reg_store_find_key(const_cast<const reg_store*>(store), path));
}

reg_store_key* reg_store_create_key(reg_store* store, const char* path, int* created) {
    assert(store && path);
    if (created) *created = 0;
    if (!*path || !reg_store_valid_path(path)) {
        fail(EINVAL);
        return nullptr;
    }
    try {
        std::string p(path);
        // Visits each prefix from the top down: for "A\B\C" these are "A", "A\B" and "A\B\C".
        // Missing ones are added in that order, so the rule that every ancestor is a key holds
        // even if memory runs out midway. Prefixes that exist keep their stored case.
        for (size_t i = 1; i <= p.size(); ++i) {
            if (i < p.size() && p[i] != '\\') continue;
            std::string prefix = p.substr(0, i);
            if (reg_store_find_key(store, prefix.c_str())) continue;
            store->keys.push_back(reg_store_key{prefix, {}});
            // Only the full path counts as created; new ancestors do not set the flag.
            if (created && i == p.size()) *created = 1;
        }
    } catch (const std::bad_alloc&) {
        fail(ENOMEM);
        return nullptr;
    }
    // Looked up afresh because push_back may have moved the keys, and because the key may have
    // existed all along.
    return reg_store_find_key(store, path);
}

int reg_store_delete_key(reg_store* store, const char* path) {
    assert(store && path);
    reg_store_key* key = reg_store_find_key(store, path);
    if (!key) return fail(ENOENT);
    size_t n = strlen(path);
    // Refusing a key with subkeys protects the rule that every ancestor is a key.
    for (const reg_store_key& k : store->keys) {
        if (is_below(k.path, path, n)) return fail(ENOTEMPTY);
    }
    // The pointer's distance from the start of the array is the index to erase.
    store->keys.erase(store->keys.begin() + (key - store->keys.data()));
    return 0;
}

int reg_store_delete_tree(reg_store* store, const char* path) {
    assert(store && path);
    // The root is refused because the empty path would match the whole store.
    if (!*path) return fail(EINVAL);
    if (!reg_store_find_key(store, path)) return fail(ENOENT);
    size_t n = strlen(path);
    std::erase_if(store->keys, [&](const reg_store_key& k) {
        return ci_equal(k.path.data(), k.path.size(), path, n) || is_below(k.path, path, n);
    });
    return 0;
}

int reg_store_subkeys(const reg_store* store, const char* path, std::vector<std::string>* names) {
    assert(store && path && names);
    names->clear();
    size_t n = strlen(path);
    if (n > 0 && !reg_store_find_key(store, path)) return fail(ENOENT);
    try {
        for (const reg_store_key& k : store->keys) {
            if (!is_below(k.path, path, n)) continue;
            size_t start = n == 0 ? 0 : n + 1;
            // For path "A", start is 2: "A\B" yields "B", while "A\B\C" has another '\' at index 3
            // and is skipped. Nothing is lost or listed twice, since "A\B" is a key of its own.
            if (k.path.find('\\', start) != std::string::npos) continue;  // deeper down
            names->push_back(k.path.substr(start));
        }
        std::sort(names->begin(), names->end(), ci_less);
    } catch (const std::bad_alloc&) {
        names->clear();
        return fail(ENOMEM);
    }
    return 0;
}

const reg_store_value* reg_store_find_value(const reg_store_key* key, const char* name) {
    assert(key && name);
    for (const reg_store_value& v : key->values) {
        if (ci_equal(v.name, name)) return &v;
    }
    return nullptr;
}

reg_store_value* reg_store_find_value(reg_store_key* key, const char* name) {
    return const_cast<reg_store_value*>(
        reg_store_find_value(const_cast<const reg_store_key*>(key), name));
}

int reg_store_set_value(reg_store_key* key, const char* name, uint32_t type, const void* data,
                        size_t length) {
    assert(key && name && (data || length == 0));
    try {
        // The bytes are copied before the key is touched and then swapped in, so running out of
        // memory leaves an existing value as it was. It also allows data to point into the value
        // being replaced.
        std::string bytes(static_cast<const char*>(data), length);
        if (reg_store_value* v = reg_store_find_value(key, name)) {
            // A replaced value keeps its position and the case of its first name.
            v->type = type;
            v->data.swap(bytes);
        } else {
            key->values.push_back(reg_store_value{name, type, std::move(bytes)});
        }
    } catch (const std::bad_alloc&) {
        return fail(ENOMEM);
    }
    return 0;
}

int reg_store_delete_value(reg_store_key* key, const char* name) {
    assert(key && name);
    reg_store_value* v = reg_store_find_value(key, name);
    if (!v) return fail(ENOENT);
    key->values.erase(key->values.begin() + (v - key->values.data()));
    return 0;
}
