// The program name of the resource code, from the process start-up.
#include "platform/res/res_deps.h"

#include "platform/os/init.h"

const char* res_progname(void) {
    const char* name = al_progname();
    return *name ? name : nullptr;
}
