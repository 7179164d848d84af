// The locale table: lookups, walks, the source flags, the completion of a
// record's Vmc extremes, and the one-record table of start-up mode A.
#include <cassert>
#include <cstring>

#include "platform/container/hash.h"
#include "platform/os/fatal.h"
#include "platform/vmc/vmc_init_deps.h"
#include "platform/vmc/vmc_init_internal.h"

// Finds locale records by name and completes their extremes. Normally a lookup goes to the hash
// table that the locale file was loaded into; in start-up mode A no table is used, and a single
// record is built on the first request and returned from then on. Both the file loader and the
// mode A builder pass a new record through VMCfill_locale_extremes, which borrows the current
// converter and puts it back.
AlHashTable* vmc_locale_table = nullptr;
int vmc_locale_sources = 0;

namespace {

// Default extremes: database minimum and maximum, forms minimum and maximum,
// the same for multibyte and single-byte strings.
const uint16_t default_extremes[VMC_EXT_COUNT] = {1, 255, 32, 122, 1, 255, 32, 122};

// Start-up mode A: the one record built from the first name asked for.
VmcLocale* mode_a_record = nullptr;

VmcLocale* build_mode_a_record(const char* name) {
    // "ISO" is a short form for the converter lookup only; the record keeps the name "ISO", so a
    // later request for "ISO" matches it.
    const char* charset = strcmp(name, "ISO") == 0 ? "ISO88591" : name;
    int converter = VmcFindConverter(charset);
    // An index equal to the converter count means that no converter has this name.
    if (converter == VmcGetConverterCount()) {
        vmc_error("VMCfind_locale", 2, 25, charset, name);
        return nullptr;
    }
    VmcLocale* r = static_cast<VmcLocale*>(VMCalloc(sizeof(VmcLocale)));
    if (!r) return nullptr;
    r->name = VMCstrdup(name);
    r->nls_name = VMCstrdup("NULL");
    r->charset = VMCstrdup(charset);
    if (!r->name || !r->nls_name || !r->charset) return nullptr;
    r->converter = static_cast<unsigned char>(converter);
    r->internal_factor = r->database_factor =
        VMCget_store_mode() == VMC_STORE_UTFT ? vmc_utft_factor() : 1;
    VMCfill_locale_extremes(r);
    return r;
}

// Carries the callback and its data through the single user pointer of hash_walk.
struct walk_adapter {
    vmc_locale_walk_fn fn;
    void* data;
};

int walk_one(void* element, void* user) {
    walk_adapter* a = static_cast<walk_adapter*>(user);
    return a->fn(static_cast<VmcLocale*>(element), a->data);
}

int apply_one(void* element, void* user) {
    (*static_cast<vmc_locale_fn*>(user))(static_cast<VmcLocale*>(element));
    return 1;
}

}  // namespace

VmcLocale* VMCfind_locale(const char* name) {
    if (!name) return nullptr;
    if (al_startup_mode_a()) {
        // A failed build leaves the pointer null, so the next call tries again with its own name.
        if (!mode_a_record) {
            mode_a_record = build_mode_a_record(name);
            return mode_a_record;
        }
        // A different name is reported, yet the caller still gets the one record.
        if (strcmp(mode_a_record->name, name) != 0) {
            char file[VMC_FILE_NAME_SIZE];
            VMClocale_file(file);
            vmc_error("VMCfind_locale", 1, 28, name, file);
        }
        return mode_a_record;
    }
    if (!vmc_locale_table) return nullptr;
    return static_cast<VmcLocale*>(hash_lookup(vmc_locale_table, name));
}

void VMCfill_locale_extremes(VmcLocale* r) {
    assert(r);
    // VMCnative_to_wc works with the current converter, so that of the record has to be current
    // during the loop.
    int previous = VmcSetCurrentConverterIndex(r->converter);
    VMCexit_on_fatal(1);
    VMCset_error_locale(r->name);
    for (int i = 0; i < VMC_EXT_COUNT; ++i)
        if (r->native_ext[i]) r->vmc_ext[i] = VMCnative_to_wc(r->native_ext[i]);
    VMCexit_on_fatal(0);
    VmcSetCurrentConverterIndex(previous);
    // A zero Vmc extreme was either not given or converted to nothing. Both sides take the
    // default, so they stay a pair: a record without extremes gets 1, 255, 32 and 122 for each
    // group.
    for (int i = 0; i < VMC_EXT_COUNT; ++i) {
        if (r->vmc_ext[i]) continue;
        r->vmc_ext[i] = default_extremes[i];
        r->native_ext[i] = default_extremes[i];
    }
}

void VMCfor_each_locale(vmc_locale_fn fn) {
    if (!fn || !vmc_locale_table) return;
    hash_walk(vmc_locale_table, apply_one, &fn);
}

void VMCwalk_locales(vmc_locale_walk_fn fn, void* data) {
    if (!fn || !vmc_locale_table) return;
    // The adapter lives on the stack, which suffices because it is used only during the walk.
    walk_adapter a{fn, data};
    hash_walk(vmc_locale_table, walk_one, &a);
}

int VMClocale_source_flags(void) { return vmc_locale_sources; }

void VMCmark_locales_shared(void) { vmc_locale_sources |= VMC_LOCALES_SHARED; }

void VMCreset_locales(void) {
    vmc_locale_table = nullptr;
    vmc_locale_sources = 0;
    mode_a_record = nullptr;
    vmc_current = {};
    VMCset_error_locale(nullptr);
}
