// Loading the conversion library and binding its names: the binding state,
// the table of bound functions, VmcConvertInitialize and VmcConvertUnload.
#include <cassert>
#include <cstdlib>

#include "platform/hook/hook.h"
#include "platform/shlib/shlib.h"
#include "platform/vmc/convert_entries.h"

namespace {

const char* const entry_names[VMCB_COUNT] = {
#define VMC_CONVERT_NAME(ret, name, params, args, unbound) #name,
    VMC_CONVERT_ENTRIES(VMC_CONVERT_NAME)
#undef VMC_CONVERT_NAME
};

int state = VMC_CONVERT_UNTRIED;
void* library = nullptr;          // the loaded library while state is 2
void* bound[VMCB_COUNT] = {};     // its functions, in entry order

}  // namespace

int VmcConvertState(void) { return state; }

void VmcConvertInitialize(void) {
    if (state != VMC_CONVERT_UNTRIED) return;
    state = VMC_CONVERT_LOADING;
    library = sli_load("VmcConvert", nullptr, SLI_LOAD_SEARCH);
    bool complete = library != nullptr;
    // Every missing name is logged by the loader before the process ends.
    for (int i = 0; library && i < VMCB_COUNT; ++i) {
        bound[i] = sli_symbol(library, entry_names[i]);
        complete = complete && bound[i];
    }
    if (!complete) {
        al_hook_log(__FILE__, __LINE__, "VmcConvert", 0, "Fatal error: VmcConvertInitialize failed.");
        exit(1);
    }
    state = VMC_CONVERT_BOUND;
}

void VmcConvertUnload(void) {
    if (state != VMC_CONVERT_BOUND) return;
    state = VMC_CONVERT_UNTRIED;
    for (void*& fn : bound) fn = nullptr;
    sli_unload(library);
    library = nullptr;
}

void* vmc_convert_function(vmc_convert_entry entry) {
    assert(entry >= 0 && entry < VMCB_COUNT);
    if (state == VMC_CONVERT_UNTRIED) VmcConvertInitialize();
    return state == VMC_CONVERT_BOUND ? bound[entry] : nullptr;
}
