// The built-in ISO 8859-1 locale in classic mode for the life of a test
// scope: a character 0x9B 0x9C 0x9D and one byte weighs as a blank there.
#pragma once

#include "platform/vmc/vmc_init.h"

namespace zt {

struct Latin1Locale {
    int mode = VMCset_store_mode(VMC_STORE_CLASSIC);
    Latin1Locale() { VMCuse_builtin_locale(); }
    ~Latin1Locale() {
        VMCleave_builtin_locale();
        VMCset_store_mode(mode);
    }
    Latin1Locale(const Latin1Locale&) = delete;
    Latin1Locale& operator=(const Latin1Locale&) = delete;
};

}  // namespace zt
