// The entry points of the conversion library in the platform layer: each
// binds the library on first use and calls the library's function of its
// name with its arguments. While the library is being loaded (a call from
// inside the loading) they answer their unbound result.
#include "platform/vmc/convert_entries.h"

#define VMC_CONVERT_FORWARD(ret, name, params, args, unbound)          \
    ret name params {                                                   \
        void* fn = vmc_convert_function(VMCB_##name);                   \
        if (!fn) return unbound;                                        \
        return reinterpret_cast<ret(*) params>(fn) args;                \
    }

VMC_CONVERT_ENTRIES(VMC_CONVERT_FORWARD)
