// The definition tables of the process: the fd table of its package
// combination (heading the chain of other packages' tables), the isamdef
// and auditdef tables; each read once, on first use. isamdef_path.
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/env/env.h"
#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/path/path_deps.h"
#include "platform/path/path_internal.h"
#include "platform/stream/stream.h"
#include "platform/text/snprintf.h"

namespace {

enum { DEF_NAME_SIZE = 260 };

// A count of -1 marks a table without a successful read, which callers get as null. Zero is a
// valid count: a file without entries, or one held on a remote machine.
fd_table process_table = {nullptr, -1, "", "", 0, nullptr};
fd_table isamdef_table = {nullptr, -1, "", "", 0, nullptr};
fd_table auditdef_table = {nullptr, -1, "", "", 0, nullptr};

// Package names become part of a file name: letters, digits, '_', '-' and
// '.' only, at most FD_NAME_MAX characters.
bool valid_package(const char* package) {
    // An empty name passes, since the loop then has nothing to reject. Path separators are
    // refused, so the name stays one component under lib/.
    size_t n = strlen(package);
    if (n > FD_NAME_MAX) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(package[i]);
        if (!isalnum(c) && c != '_' && c != '-' && c != '.') return false;
    }
    return true;
}

void log_cannot_open(const char* name, int err) {
    al_hook_log(path_log_source, 990, "init filedev", 0, "Can not open '%s' error %d", name, err);
}

// Reads the definition file name (relative to the installation root) into
// table. A file on a remote machine is not read: the table records the
// machine and has no entries. 0, or -1 (logged).
int read_table(fd_table* table, int flags, const char* name) {
    // Set before the open, so a failed read is not repeated: count stays -1 and later requests get
    // null at once.
    table->loaded = 1;
    al_stream* s = open_qhv_file("%s", name);
    if (!s) {
        log_cannot_open(name, errno);
        return -1;
    }
    int r = 0;
    if (s->flags & AL_S_REMOTE) {
        const char* where = last_explode_path();
        const char* bang = strchr(where, '!');
        const char* machine = bang ? where : get_qhv_rem();
        // With "hostb!/q/lib/x" the '!' is at offset 5, so n is 5 and the machine is "hostb".
        // Without a '!' the whole get_qhv_rem() text counts, and null gives 0.
        size_t n = bang ? static_cast<size_t>(bang - where) : machine ? strlen(machine) : 0;
        if (n == 0 || n >= sizeof table->remote) {
            log_cannot_open(name, ENAMETOOLONG);
            al_set_error(ENAMETOOLONG);
            r = -1;
        } else {
            memcpy(table->remote, machine, n);
            table->remote[n] = 0;
            // Raises count from -1 so that usable() accepts the table; explode_typed_name can then
            // see remote and hand the name on.
            table->count = 0;
        }
    } else {
        r = fd_table_parse(table, s, flags);
    }
    // Keeps the errno of the read across sclose, which may change it.
    int err = errno;
    sclose(s);
    al_set_error(err);
    return r;
}

fd_table* usable(fd_table* table) { return table->count >= 0 ? table : nullptr; }

}  // namespace

int fd_table_load(fd_table* table, const char* package) {
    // Needed here too, because a refused name returns before read_table would set it.
    table->loaded = 1;
    char name[DEF_NAME_SIZE];
    bool fits = al_snprintf(name, sizeof name, "lib/fd%s.%s", al_version_text(), package) >= 0;
    if (!fits || !valid_package(package)) {
        log_cannot_open(fits ? name : package, EINVAL);
        al_set_error(EINVAL);
        return -1;
    }
    return read_table(table, 0, name);
}

fd_table* fd_table_for_package(const char* package) {
    fd_table* first = &process_table;
    if (!first->loaded) {
        const char* pacc = pacc_value();
        if (!pacc || al_snprintf(first->package, sizeof first->package, "%s", pacc) < 0) {
            // The empty package with count still -1 makes later default requests return null,
            // while named packages can still load into the chain.
            first->package[0] = 0;
            first->loaded = 1;
            log_cannot_open(pacc ? pacc : "(null)", EINVAL);
        } else {
            fd_table_load(first, first->package);
        }
    }
    if (!package || !*package || !strcmp(package, first->package)) return usable(first);
    for (fd_table* t = first->next; t; t = t->next) {
        if (!strcmp(t->package, package)) return usable(t);
    }
    // The temporary table only lets fd_table_load log and set EINVAL. Leaving here also keeps the
    // memcpy below within t->package.
    if (strlen(package) > FD_NAME_MAX) {  // no table can hold it
        fd_table refused = {};
        fd_table_load(&refused, package);
        return nullptr;
    }
    fd_table* t = static_cast<fd_table*>(mal_alloc(sizeof(fd_table), MAL_GLOBAL | MAL_ZERO));
    if (!t) {
        al_set_error(ENOMEM);
        return nullptr;
    }
    // The zeroed allocation would otherwise pass for a loaded, empty table if the load fails.
    t->count = -1;
    memcpy(t->package, package, strlen(package) + 1);
    // Linked before loading, so a package that fails is found by the loop next time and not opened
    // again.
    t->next = first->next;
    first->next = t;
    fd_table_load(t, package);
    return usable(t);
}

fd_table* def_table_load(const char* which) {
    fd_table* table = !strcmp(which, "auditdef") ? &auditdef_table : &isamdef_table;
    if (!table->loaded) {
        char name[DEF_NAME_SIZE];
        al_snprintf(name, sizeof name, "lib/%s%s", which, al_version_text());
        read_table(table, FD_PARSE_COMPANY, name);
    }
    return usable(table);
}

int isamdef_path(const char* table_name, char* out) {
    out[0] = 0;
    fd_table* table = table_name && *table_name ? def_table_load("isamdef") : nullptr;
    if (!table) return 0;
    // A nine-character name loses its first character, as in audit_or_table, so both look up the
    // same key.
    const char* name = strlen(table_name) == 9 ? table_name + 1 : table_name;
    int company = main_res.compnr;
    char dir[EXPAND_PATH_SIZE];
    if (!fd_next_path(table, name, dir, 0, company)) return 0;
    // For names of two characters or fewer this points at the terminator, not past it.
    const char* rest = strlen(name) > 2 ? name + 2 : name + strlen(name);
    // For "bttadv001" and company 7, name is "ttadv001" and rest "adv001", giving
    // dir/tttadv/tadv001007.
    if (al_snprintf(out, EXPLODE_PATH_SIZE, "%s/t%.5s/t%s%03d", dir, name, rest, company) < 0) {
        out[0] = 0;
        al_set_error(ENAMETOOLONG);
        return 0;
    }
    return 1;
}
