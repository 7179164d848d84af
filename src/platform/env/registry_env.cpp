// The registry environment of an installation (the values of its
// "Environment" key) and environment blocks: runs of "NAME=value\0" texts
// ended by one more zero byte, kept sorted by name. Names in a block
// compare without regard to case, as the environment of the product's
// processes always has.
#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

#include "platform/env/registry_internal.h"
#include "platform/hook/hook.h"
#include "platform/text/snprintf.h"

// Builds and edits sorted environment blocks, and lays the values of an installation's registry
// key over them. reg_environment_block copies the process environment, then has
// reg_apply_environment push the special names and each convertible registry value through a
// setter. Getter and setter share one context, the address of the block pointer, so a value can
// refer to names set before it. Each set builds a new block and frees the old one, so pointers
// from env_block_get last only until the next set.
extern char** environ;

namespace {

enum {
    ENV_PATH_SIZE = 256,     // "SOFTWARE\Zelk\<name>\Environment", with its NUL
    VALUE_EXTRA = 521,       // room for expansions beyond the longest value
};

// Compares the name parts of two texts (each up to its '=' or its end)
// without regard to case.
int name_cmp(const char* a, const char* b) {
    for (;; ++a, ++b) {
        // '=' counts as the end of a name, so "Path=/bin" and "PATH" both reach 0 after four
        // letters and compare equal. The cast keeps bytes above 127 in the range tolower accepts.
        int x = *a == '=' ? 0 : tolower(static_cast<unsigned char>(*a));
        int y = *b == '=' ? 0 : tolower(static_cast<unsigned char>(*b));
        if (x != y) return x - y;
        if (!x) return 0;
    }
}

bool entry_before(const char* a, const char* b) { return name_cmp(a, b) < 0; }

// Counts the closing zero byte too: "A=1\0\0" gives 4 + 1 = 5, and an empty block gives 1.
size_t block_size(const char* block) {
    const char* p = block;
    while (*p) p += strlen(p) + 1;
    return static_cast<size_t>(p - block) + 1;
}

const char* block_getter(void* context, const char* name) {
    return env_block_get(*static_cast<char**>(context), name);
}

int block_setter(void* context, const char* name, const char* value) {
    char** block = static_cast<char**>(context);
    // The caller's pointer changes only on success; after a failure it still owns the old, intact
    // block.
    char* next = env_block_set(*block, name, value);
    if (!next) return 0;
    *block = next;
    return 1;
}

// The process environment as a block, sorted by name, a name's first entry
// kept.
char* environment_copy(void) {
    std::vector<const char*> entries;
    for (char** e = environ; e && *e; ++e) entries.push_back(*e);
    // The sort must be stable: among entries of one name, the first in environ has to stay in
    // front to be the one kept below.
    std::stable_sort(entries.begin(), entries.end(), entry_before);
    // One byte for the closing zero. The sum includes repeated names that are skipped later, so
    // the block may be larger than its content but not smaller.
    size_t size = 1;
    for (const char* e : entries) size += strlen(e) + 1;
    char* block = static_cast<char*>(malloc(size));
    if (!block) return nullptr;
    char* out = block;
    const char* last = nullptr;
    for (const char* e : entries) {
        // In sorted order last cannot come after e, so "not before" means the two names are equal.
        if (last && !entry_before(last, e)) continue;  // same name again
        size_t n = strlen(e) + 1;
        memcpy(out, e, n);
        out += n;
        last = e;
    }
    *out = 0;
    return block;
}

// Appends ":%PATH%" to a PATH value that does not refer to the old PATH.
// The value becomes the PATH of this host's processes, whose list separator
// is ':' (where the product's own hosts use ';').
void complete_path(std::string* text) {
    // The upper-case copy serves the search alone, so "%Path%" counts as a reference too while the
    // stored text keeps its case.
    std::string upper(*text);
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (upper.find("%PATH%") != std::string::npos) return;
    // Avoids a doubled separator: "/a" and "/a:" both become "/a:%PATH%".
    text->append(!text->empty() && text->back() == ':' ? "%PATH%" : ":%PATH%");
}

int apply_values(const reg_store_key* key, reg_env_getter getter, const char* installation,
                 int with_specials, const char* root, reg_env_setter setter, void* context) {
    size_t longest = 0;
    for (const reg_store_value& v : key->values) longest = std::max(longest, v.data.size());
    const char* path = getenv("PATH");
    // One buffer serves all values, so it is sized for the longest: with 40 bytes of data and a
    // PATH of 100 characters it has 40 + 521 + 100 = 661 bytes.
    size_t size = longest + VALUE_EXTRA + (path ? strlen(path) : 0);
    std::vector<char> buf(size);
    for (const reg_store_value& v : key->values) {
        if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) {
            // The data may or may not hold its own NUL; the text ends at the first one, or at the
            // end of the data.
            std::string text(v.data.data(), strnlen(v.data.data(), v.data.size()));
            if (strcasecmp(v.name.c_str(), "path") == 0) complete_path(&text);
            // Without a getter the text goes to the setter unexpanded, including a "%PATH%" added
            // just above.
            if (getter) {
                if (!reg_expand_refs(text.c_str(), buf.data(), static_cast<int>(size), getter,
                                     context, with_specials, installation, root))
                    return 3;
            } else {
                if (text.size() + 1 > size) return 3;
                memcpy(buf.data(), text.c_str(), text.size() + 1);
            }
        } else if (v.type == REG_DWORD && v.data.size() == 4) {
            uint32_t n;
            // The four bytes are taken in the host's order; memcpy is used because the data need
            // not be aligned for a uint32_t.
            memcpy(&n, v.data.data(), 4);
            al_snprintf(buf.data(), size, "%u", n);
        } else {
            continue;  // no text form
        }
        if (!setter(context, v.name.c_str(), buf.data())) return 1;
    }
    return 0;
}

}  // namespace

// Makes a single pass and does not scan inserted text again, so a value that refers to itself
// cannot loop. When the result is too long, out holds the part that fits, ended by a NUL, and the
// call gives 0.
int reg_expand_refs(const char* text, char* out, int size, reg_env_getter getter, void* context,
                    int with_specials, const char* installation, const char* root) {
    assert(text && out && size > 0);
    size_t room = static_cast<size_t>(size) - 1;
    size_t o = 0;
    bool fits = true;
    auto put = [&](const char* s, size_t n) {
        size_t take = std::min(n, room - o);
        memcpy(out + o, s, take);
        o += take;
        if (take < n) fits = false;
    };
    const char* p = text;
    while (*p) {
        if (*p == '%') {
            const char* close = strchr(p + 1, '%');
            // "%%" is no reference: its first '%' is copied and the second may open a name. With
            // A=1, "%%A%" becomes "%1".
            if (close && close > p + 1) {
                std::string name(p + 1, close);
                const char* value = nullptr;
                // The special names win over the getter, but a null installation or root leaves
                // its name to the getter.
                if (with_specials && installation && strcasecmp(name.c_str(), "QHV_NAME") == 0)
                    value = installation;
                else if (with_specials && root && strcasecmp(name.c_str(), "QHV") == 0)
                    value = root;
                else if (getter)
                    value = getter(context, name.c_str());
                if (value) {
                    put(value, strlen(value));
                    p = close + 1;
                } else {
                    // Moving on by one character lets the closing '%' open the next reference: in
                    // "50% of %HOME%" the name " of " is unknown, yet HOME is still expanded.
                    put("%", 1);  // not a known name: its '%' stays, the name is copied on
                    ++p;
                }
                continue;
            }
        }
        put(p, 1);
        ++p;
    }
    out[o] = 0;
    if (!fits) return reg_fail(ENOBUFS);
    return 1;
}

// Gives 0 when the values were applied, 1 when the setter refused one, 2 when there is no
// installation name, store or key, and 3 when an expansion or memory failed. Values set before a
// failure stay set.
int reg_apply_environment(reg_env_getter getter, const char* installation, int with_specials,
                          int flags, const char* root, reg_env_setter setter, void* context) {
    (void)flags;  // one view
    assert(setter);
    // Set ahead of the key's values, and so present even when the result is 2.
    if (with_specials) {
        if (!setter(context, "QHV_NAME", installation ? installation : "")) return 1;
        if (!setter(context, "QHV", root ? root : "")) return 1;
    }
    char path[ENV_PATH_SIZE];
    if (!installation || !*installation ||
        al_snprintf(path, sizeof path, "%s\\%s\\Environment", "SOFTWARE\\Zelk", installation) < 0)
        return 2;
    try {
        reg_store store;
        if (reg_store_load(REG_SCOPE_MACHINE, &store) != 0) return 2;
        const reg_store_key* key = reg_store_find_key(&store, path);
        if (!key) {
            reg_fail(ENOENT);
            return 2;
        }
        return apply_values(key, getter, installation, with_specials, root, setter, context);
    } catch (const std::bad_alloc&) {
        reg_fail(ENOMEM);
        return 3;
    }
}

char* reg_environment_block(const char* installation, int flags, const char* root) {
    char* block;
    try {
        block = environment_copy();
    } catch (const std::bad_alloc&) {
        block = nullptr;
    }
    if (!block) {
        reg_fail(ENOMEM);
        return nullptr;
    }
    int r = reg_apply_environment(block_getter, installation, 1, flags, root, block_setter, &block);
    // Only 3 discards the block. After 1 or 2 the caller still gets the process environment with
    // whatever was set so far, and releases it with free.
    if (r == 3) {
        free(block);
        return nullptr;
    }
    return block;
}

const char* env_block_get(const char* block, const char* name) {
    assert(name);
    if (!block) return nullptr;
    for (const char* p = block; *p; p += strlen(p) + 1) {
        if (name_cmp(p, name) == 0) {
            const char* eq = strchr(p, '=');
            // An entry without '=' gives the empty text at its end, not null, which is kept for a
            // missing name.
            return eq ? eq + 1 : p + strlen(p);
        }
    }
    return nullptr;
}

// Takes over block on success and leaves it alone on failure. A null value stores an empty text;
// it does not remove the name.
char* env_block_set(char* block, const char* name, const char* value) {
    assert(name);
    if (!*name || strchr(name, '=')) {
        reg_fail(EINVAL);
        return nullptr;
    }
    if (!value) value = "";
    size_t old = block ? block_size(block) : 1;
    size_t name_len = strlen(name), value_len = strlen(value);
    // The 2 covers '=' and the entry's NUL; the closing zero is in old. Adding B=22 to "A=1\0\0"
    // takes 5 + 1 + 2 + 2 = 10 bytes.
    char* fresh = static_cast<char*>(malloc(old + name_len + value_len + 2));
    if (!fresh) {
        reg_fail(ENOMEM);
        return nullptr;
    }
    char* out = fresh;
    bool placed = false;
    auto place = [&]() {
        memcpy(out, name, name_len);
        out[name_len] = '=';
        memcpy(out + name_len + 1, value, value_len + 1);
        out += name_len + value_len + 2;
        placed = true;
    };
    for (const char* p = block ? block : ""; *p; p += strlen(p) + 1) {
        int cmp = name_cmp(p, name);
        if (cmp == 0) continue;  // the old entry of that name
        // The first greater name marks the new entry's place, which keeps the block sorted.
        if (cmp > 0 && !placed) place();
        size_t n = strlen(p) + 1;
        memcpy(out, p, n);
        out += n;
    }
    if (!placed) place();
    *out = 0;
    // Freed last, since the loop reads from it and value may point into it.
    free(block);
    return fresh;
}

int reg_environment_value(const char* name, char* buf, int size) {
    assert(name && buf);
    if (size < 1) return reg_fail(EINVAL);
    char* block = reg_environment_block(get_qhv_name(), reg_default_flags() | REG_FLAG_USER_FIRST,
                                        find_qhv_dir());
    if (!block) return 0;
    const char* value = env_block_get(block, name);
    int r = value ? 1 : reg_fail(ENOENT);
    if (value && al_snprintf(buf, static_cast<size_t>(size), "%s", value) < 0) r = reg_fail(ERANGE);
    // value points into the block, so it must be copied out before this.
    free(block);
    return r;
}

namespace {
// The allocator (mem/) reads the registry environment through the hook.
__attribute__((constructor(101))) void set_hook(void) { al_hook.registry_value = reg_environment_value; }
}  // namespace
