// Loading the locale file lib/vmc_locale<version> into the locale table:
// into process memory, or into shared memory published in the shared object
// store, or taken from the store when another process published it.
//
// A line: "name: charset, nls[, mb db min, max, forms min, max[, sb db min,
// max, forms min, max[, bidi[, internal factor, database factor]]]]" with ',',
// ':' and ';' between the fields.
#include <sys/stat.h>

#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/container/hash.h"
#include "platform/env/env.h"
#include "platform/os/fatal.h"
#include "platform/stream/stream.h"
#include "platform/text/snprintf.h"
#include "platform/text/split_words.h"
#include "platform/vmc/vmc_init_deps.h"
#include "platform/vmc/vmc_init_internal.h"

namespace {

const char where[] = "VMCread_locales";

void* table_alloc(size_t size) { return VMCalloc(size); }

bool make_table(void) {
    if (vmc_locale_table) return true;
    VmcLocale sample{};
    vmc_locale_table = hash_create(HASH_KEY_PTR | HASH_OWN_ALLOC, &sample.next, &sample.name, &sample,
                                   VMC_TABLE_BUCKETS, table_alloc);
    return vmc_locale_table != nullptr;
}

// Field positions after the locale name.
enum {
    F_CHARSET = 0,
    F_NLS = 1,
    F_MB_EXT = 2,    // four native multibyte extremes
    F_SB_EXT = 6,    // four native single-byte extremes
    F_BIDI = 10,
    F_INTERNAL = 11,
    F_DATABASE = 12,
};

enum line_result { LINE_DONE, LINE_STOP };

// Builds and inserts the record of one line; LINE_STOP for a factor below 1.
line_result load_line(char* name, char* rest, const char* file) {
    vmc_trace("%s ... ", name);
    if (hash_lookup(vmc_locale_table, name)) {
        vmc_trace("already loaded.\n");
        return LINE_DONE;
    }
    char* f[VMC_MAX_FIELDS + 1];
    int n = 0;
    if (!split_words_into(rest, nullptr, f, VMC_MAX_FIELDS + 1, 0, ",:;", " \t", 0, &n) || n < 2) {
        vmc_error(where, 2, 27, file, name);
        return LINE_DONE;
    }
    int count = VmcGetConverterCount();
    int converter = al_startup_mode_b() ? 0 : VmcFindConverter(f[F_CHARSET]);
    if (converter == count || converter < 0 || converter >= VMC_CONVERTER_UNKNOWN) {
        vmc_error(where, 2, 25, f[F_CHARSET], name);
        return LINE_DONE;
    }
    vmc_trace("set %d (%s: %s) ...", converter, f[F_CHARSET], VmcGetConverterDescription(converter));

    int internal = 1, database = 1;
    if (n > F_DATABASE) {
        internal = atoi(f[F_INTERNAL]);
        database = atoi(f[F_DATABASE]);
    }
    if (VMCget_store_mode() == VMC_STORE_UTFT) {
        internal = database = vmc_utft_factor();
    } else if (internal < 1 || database < 1) {
        if (internal < 1) vmc_error(where, 1, 48, internal);
        if (database < 1) vmc_error(where, 1, 49, database);
        return LINE_STOP;
    }

    VmcLocale* r = static_cast<VmcLocale*>(VMCalloc(sizeof(VmcLocale)));
    if (r) {
        r->name = VMCstrdup(name);
        r->nls_name = VMCstrdup(f[F_NLS]);
        r->charset = VMCstrdup(f[F_CHARSET]);
    }
    if (!r || !r->name || !r->nls_name || !r->charset) return LINE_STOP;
    r->converter = static_cast<unsigned char>(converter);
    r->internal_factor = internal;
    r->database_factor = database;
    if (n > F_MB_EXT + 3)
        for (int i = 0; i < 4; ++i) r->native_ext[VMC_EXT_MB_DB_MIN + i] = static_cast<uint16_t>(atol(f[F_MB_EXT + i]));
    if (n > F_SB_EXT + 3)
        for (int i = 0; i < 4; ++i) r->native_ext[VMC_EXT_SB_DB_MIN + i] = static_cast<uint16_t>(atol(f[F_SB_EXT + i]));
    if (n > F_BIDI && f[F_BIDI][0] == '1') r->flags |= VMC_LOCALE_BIDI;
    if (!al_startup_mode_b()) VMCfill_locale_extremes(r);
    hash_insert(vmc_locale_table, r);
    vmc_trace("stored.\n");
    if (vmc_tracing()) VMCprint_status(r);
    return LINE_DONE;
}

// Reads every line of the open file; 0, or -1 when a line stopped the load.
int load_lines(al_stream* s, const char* file) {
    char line[VMC_LOCALE_LINE_SIZE];
    int got;
    while ((got = vmc_get_line(s, line, VMC_LOCALE_LINE_MAX)) != 0) {
        char* p = line;
        while (isspace(static_cast<unsigned char>(*p))) ++p;
        if (!*p || *p == '#' || *p == '!') continue;
        char* colon = strchr(p, ':');
        if (!colon) continue;
        *colon = 0;
        if (got < 0) {
            // Longer than a line may be: the locale is left out.
            vmc_error(where, 2, 27, file, p);
            continue;
        }
        if (load_line(p, colon + 1, file) == LINE_STOP) return -1;
    }
    return 0;
}

}  // namespace

void VMClocale_file(char* buffer) {
    assert(buffer);
    al_snprintf(buffer, VMC_FILE_NAME_SIZE, al_startup_mode_a() ? "lib/vmc_loc%s" : "lib/vmc_locale%s",
                al_version_text());
}

int VMCread_locales(bool shared, bool verbose) {
    char file[VMC_FILE_NAME_SIZE];
    VMClocale_file(file);
    al_stream* s = open_qhv_file("%s", file);
    if (!s) {
        vmc_error(where, 2, 23, file);
        return -1;
    }
    struct stat status {};
    bool attached = shm_attach_count() > 0;
    if (attached) {
        if (void* found = ShmSearchVmcObject(file, s, &status)) {
            vmc_locale_table = static_cast<AlHashTable*>(found);
            vmc_locale_sources |= VMC_LOCALES_SHARED;
            vmc_trace("Found locales in shared memory\n");
            if (verbose) fputs("VMC: locales already loaded\n", stdout);
            sclose(s);
            return 0;
        }
    }
    if (shared && !attached) {
        if (verbose) fputs("VMC: no shared memory\n", stdout);
        sclose(s);
        return -1;
    }
    if (verbose) fputs("VMC: loading locales...\n", stdout);
    if (shared) {
        VMCuse_shm_alloc();
        vmc_trace("Loading locales in shared memory\n");
    }
    int result = make_table() ? load_lines(s, file) : -1;
    if (result == 0 && shared) ShmAddOrReplaceObject(&status, file, vmc_locale_table);
    sclose(s);
    return result;
}

int VMCload_locales_shm(bool verbose) {
    VmcSetUtftModeHandler(vmc_utft_mode_handler);
    if (VMCread_locales(false, false) != 0) return -1;
    // The process keeps its own table when the shared one cannot be built.
    AlHashTable* own = vmc_locale_table;
    vmc_locale_table = nullptr;
    if (VMCread_locales(true, verbose) == 0) return 0;
    vmc_locale_table = own;
    return -1;
}
