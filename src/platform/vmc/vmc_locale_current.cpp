// The current locale: making a locale of the table current with its NLS
// locale, the built-in ISO-8859-1 locale, converter selection and the
// extreme characters that follow from the store mode.
#include <clocale>
#include <initializer_list>
#include <cstdio>
#include <cstring>

#include "platform/env/env.h"
#include "platform/os/fatal.h"
#include "platform/res/res.h"
#include "platform/text/snprintf.h"
#include "platform/vmc/vmc_init_deps.h"
#include "platform/vmc/vmc_init_internal.h"

// Keeps one process-wide copy of a locale record and switches it between the built-in ISO-8859-1
// record and a record of the locale table. VMCsetlocale leaves the built-in locale, reads the
// national table, looks the name up and copies the record it finds, or returns to the built-in
// one. VMCselect_converter then adjusts that copy: it sets the multibyte flag and the store
// extremes for the chosen converter. It has to run after the copy is taken, since a new copy
// overwrites both.
vmc_current_state vmc_current = {};

namespace {

enum { NLS_TEXT_SIZE = 516 };  // "LC_ALL=%s, LANG=%s"

const VmcChar vmc_metamax = 0x9BBFFFF8u;  // sorts above every other character

char builtin_name[] = "ISO-8859-1";
char builtin_nls[] = "NULL";
char builtin_charset[] = "ISO88591";

VmcLocale builtin_record = {
    nullptr, 0, builtin_name, builtin_nls, builtin_charset, 1, 1,
    {1, 255, 32, 122, 1, 255, 32, 122},
    0,
    {1, 255, 32, 122, 1, 255, 32, 122},
};

bool is_iso88591_name(const char* name) {
    return strcmp(name, "ISO88591") == 0 || strcmp(name, "ISO-8859-1") == 0;
}

// Sets a Vmc extreme and its native value together.
void set_extreme(VmcLocale* r, int which, VmcChar vmc, unsigned native) {
    r->vmc_ext[which] = vmc;
    r->native_ext[which] = static_cast<uint16_t>(native);
}

// The native code of one single-byte Vmc character of the current converter.
unsigned native_of(unsigned char vmc) {
    // The output starts zeroed, so a conversion that writes nothing gives 0.
    char source[2] = {static_cast<char>(vmc), 0};
    char native[4] = {};
    int32_t record[VMC_REC_SIZE] = {1, 1, 1, 0, 0, 0, 0};
    VmcConvertVmcToNative(source, native, record);
    return static_cast<unsigned char>(native[0]);
}

// Sets the run-time library's locale from the record's NLS locale.
int set_nls_locale(const char* nls) {
    // The text "NULL", not a null pointer, marks a record without an NLS locale of its own; the
    // environment then decides. A named locale that cannot be set fails the call, while a bad
    // environment is only reported.
    if (strcmp(nls, "NULL") != 0) {
        if (!setlocale(LC_ALL, nls)) {
            vmc_error("VMCsetlocale", 1, 26, nls);
            return -1;
        }
        al_setenv("LANG", nls, true);
        return 0;
    }
    if (!setlocale(LC_ALL, "")) {
        const char* all = al_getenv_std("LC_ALL");
        const char* lang = al_getenv_std("LANG");
        char text[NLS_TEXT_SIZE];
        al_snprintf(text, sizeof text, "LC_ALL=%s, LANG=%s", all ? all : "", lang ? lang : "");
        vmc_error("VMCsetlocale", 2, 26, text);
    }
    return 0;
}

}  // namespace

const VmcLocale* VMCcurrent_locale(void) { return &vmc_current.locale; }
int VMCiso88591_locale(void) { return vmc_current.iso88591; }
int VMCbuiltin_current(void) { return vmc_current.builtin; }

// Returns 1 when it switches and 0 when the built-in locale was already current. In the second
// case the copy is not taken again, so the flags and extremes that VMCselect_converter put there
// stay.
int VMCuse_builtin_locale(void) {
    int factor = VMCget_store_mode() == VMC_STORE_UTFT ? vmc_utft_factor() : 1;
    builtin_record.internal_factor = builtin_record.database_factor = factor;
    if (vmc_current.builtin) return 0;
    vmc_current.builtin = 1;
    vmc_current.iso88591 = VMCget_store_mode() != VMC_STORE_UTFT;
    set_resource_by_name("locale", builtin_name, 0);
    vmc_current.locale = builtin_record;
    vmc_add_default_classes();
    return 1;
}

int VMCbuiltin_locale(void) {
    int r = VMCuse_builtin_locale();
    VMCselect_converter(builtin_record.converter);
    return r;
}

// Clears the two flags only; the copied record stays in place until another one is stored over it.
int VMCleave_builtin_locale(void) {
    if (!vmc_current.builtin) return -1;
    vmc_current.builtin = 0;
    vmc_current.iso88591 = 0;
    return 0;
}

int VMCsetlocale(const char* name) {
    if (al_startup_mode_a() || al_startup_mode_b()) return 0;
    // Needed before any fallback below: VMCuse_builtin_locale returns early while the builtin flag
    // is set and would not copy the record again.
    VMCleave_builtin_locale();
    if (!name) {
        VMCuse_builtin_locale();
        return 0;
    }
    // Read before the lookup, so the case tables and character sets of this name apply even when
    // the locale table lacks it.
    VMCload_nls_table(name);
    vmc_current.iso88591 = VMCget_store_mode() != VMC_STORE_UTFT && is_iso88591_name(name);
    const VmcLocale* r = VMCfind_locale(name);
    if (!r) {
        VMCuse_builtin_locale();
        return 0;
    }
    vmc_current.locale = *r;
    // The copy is not a member of the hash table, so it must not carry the chain link of the
    // record. Its strings are still those of the record.
    vmc_current.locale.next = nullptr;
    if (set_nls_locale(r->nls_name) != 0) return -1;
    // LC_ALL also changed the number format. Back in "C", printf and atof keep the point as
    // decimal sign, where a German locale would write 1,5 for 1.5.
    setlocale(LC_NUMERIC, "C");
    vmc_trace("Current locale = %s\n", r->name);
    return 0;
}

void VMCselect_converter(int index) {
    VmcSetCurrentConverterIndex(index);
    // Only the current copy changes; the record in the table keeps its flags.
    if (VmcIsMultibyte()) vmc_current.locale.flags &= ~VMC_LOCALE_NOT_MULTIBYTE;
    else vmc_current.locale.flags |= VMC_LOCALE_NOT_MULTIBYTE;
    VMCset_store_extremes();
}

void VMCset_store_extremes(void) {
    VmcLocale* r = &vmc_current.locale;
    bool high_ok = VMChigh_ascii_ok();
    if (VMCget_store_mode() == VMC_STORE_UTFT) {
        for (int which : {VMC_EXT_MB_DB_MIN, VMC_EXT_MB_FORMS_MIN, VMC_EXT_SB_DB_MIN, VMC_EXT_SB_FORMS_MIN})
            set_extreme(r, which, ' ', ' ');
        // Only the Vmc side is set here; the native multibyte maxima keep the values of the
        // record.
        r->vmc_ext[VMC_EXT_MB_DB_MAX] = vmc_metamax;
        r->vmc_ext[VMC_EXT_MB_FORMS_MAX] = vmc_metamax;
        if (high_ok) {
            unsigned char point = VmcGetMaximallyCollatingSingleByteVmcPoint();
            unsigned native = native_of(point);
            set_extreme(r, VMC_EXT_SB_DB_MAX, point, native);
            set_extreme(r, VMC_EXT_SB_FORMS_MAX, point, native);
        } else {
            set_extreme(r, VMC_EXT_SB_DB_MAX, 'Z', 'Z');
            set_extreme(r, VMC_EXT_SB_FORMS_MAX, 'Z', 'Z');
        }
    } else if (!high_ok) {
        // Outside UTF-T mode only the single-byte maxima are lowered, and only without high ASCII:
        // a maximum of 255 becomes 126, '~'. With high ASCII the values of the record stand.
        set_extreme(r, VMC_EXT_SB_DB_MAX, '~', '~');
        set_extreme(r, VMC_EXT_SB_FORMS_MAX, '~', '~');
    }
}
