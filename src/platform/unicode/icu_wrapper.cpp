// The ICU binding: initialize_icuwrappers binds the 25 functions to the ICU
// library that the platform is linked with and initialises ICU, once.
#include "platform/unicode/icu_wrapper.h"

#include <cstdlib>

#include "platform/hook/hook.h"

// Holds the one function table and its flag; the first call fills the table, sets the flag and
// starts ICU, and later calls return at once.
bool icu_initialised = false;
icu_functions icu_fn = {};

void initialize_icuwrappers(void) {
    if (icu_initialised) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The list is positional and must follow the member order of icu_functions. Swapping two
    // entries of equal type, such as u_isdigit and u_isWhitespace, would still compile.
    icu_fn = icu_functions{
        &u_init, &u_charType, &u_charName, &u_errorName, &u_getIntPropertyValue,
        &u_getCombiningClass, &u_hasBinaryProperty, &u_isdigit, &u_isWhitespace,
        &u_getDataDirectory, &u_setDataDirectory, &u_strToLower, &u_strToUpper,
        &u_strToUTF8, &uiter_setString, &uiter_previous32, &uiter_current32,
        &uiter_next32, &unorm_normalize, &unorm_quickCheck,
        &ucol_setStrength, &ucol_open, &ucol_strcoll, &ucol_strcollIter, &ucol_setAttribute,
    };
#pragma GCC diagnostic pop
    // Stops the build when a member is added without raising ICU_FUNCTION_COUNT.
    static_assert(sizeof(icu_functions) == ICU_FUNCTION_COUNT * sizeof(void (*)(void)));
    // Set before init runs, so icu_bound would not start a second binding meanwhile.
    icu_initialised = true;
    UErrorCode status = U_ZERO_ERROR;
    icu_fn.init(&status);
    if (U_FAILURE(status)) {
        al_hook_log("logic/lib/mb/icu_wrapper", __LINE__, "initialize_icuwrappers", 0, "Failed to initialize ICU");
        exit(1);
    }
}
