// The ICU binding of the process: one pointer per ICU function that the
// platform uses or exports again, bound once (initialize_icuwrappers) to the
// ICU library the platform is linked with. The multibyte layer calls ICU
// through these pointers; other modules find the same functions under their
// versioned 4.0 names (icu_export.h).
#pragma once

#include <unicode/uchar.h>
#include <unicode/uclean.h>
#include <unicode/ucol.h>
#include <unicode/uiter.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <unicode/unorm.h>

// Bound functions, in the order in which they are bound: the 20 of the
// common library, then the 5 of the internationalisation library.
struct icu_functions {
    decltype(&u_init) init;
    decltype(&u_charType) charType;
    decltype(&u_charName) charName;
    decltype(&u_errorName) errorName;
    decltype(&u_getIntPropertyValue) getIntPropertyValue;
    decltype(&u_getCombiningClass) getCombiningClass;
    decltype(&u_hasBinaryProperty) hasBinaryProperty;
    decltype(&u_isdigit) isdigit;
    decltype(&u_isWhitespace) isWhitespace;
    decltype(&u_getDataDirectory) getDataDirectory;
    decltype(&u_setDataDirectory) setDataDirectory;
    decltype(&u_strToLower) strToLower;
    decltype(&u_strToUpper) strToUpper;
    decltype(&u_strToUTF8) strToUTF8;
    decltype(&uiter_setString) iterSetString;
    decltype(&uiter_previous32) iterPrevious32;
    decltype(&uiter_current32) iterCurrent32;
    decltype(&uiter_next32) iterNext32;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    decltype(&unorm_normalize) normalize;
    decltype(&unorm_quickCheck) quickCheck;
#pragma GCC diagnostic pop
    decltype(&ucol_setStrength) colSetStrength;
    decltype(&ucol_open) colOpen;
    decltype(&ucol_strcoll) colStrcoll;
    decltype(&ucol_strcollIter) colStrcollIter;
    decltype(&ucol_setAttribute) colSetAttribute;
};

enum { ICU_FUNCTION_COUNT = 25 };

// The binding: set once initialize_icuwrappers has bound every function.
extern bool icu_initialised;
extern icu_functions icu_fn;

// Binds ICU once and initialises it; a failure of ICU's initialisation
// logs "Failed to initialize ICU" and ends the process with exit code 1.
void initialize_icuwrappers(void);

// The binding, made on first use.
inline const icu_functions& icu_bound(void) {
    if (!icu_initialised) initialize_icuwrappers();
    return icu_fn;
}
