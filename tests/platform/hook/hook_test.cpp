// The hook record: every call of a low folder into a higher one is filled in
// by the folder that serves it once the library has loaded.
#include <gtest/gtest.h>

#include "platform/hook/hook.h"

namespace {

// Copies the entries of the global al_hook table, each with its name, into a local array and
// expects each to be non-null. It calls nothing through the table, so it shows only that the slots
// are set by the time the tests run. A size check at compile time keeps the array in step with the
// struct.
TEST(HookRecord, EveryEntryIsFilledOnceTheLibraryHasLoaded) {
    const struct {
        const char* name;
        // One pointer type lets functions of different signatures share a column. debug_level is a
        // pointer to data, so a static_cast is enough for it.
        const void* entry;
    } entries[] = {
        {"log", reinterpret_cast<const void*>(al_hook.log)},
        {"suppress_begin", reinterpret_cast<const void*>(al_hook.suppress_begin)},
        {"suppress_end", reinterpret_cast<const void*>(al_hook.suppress_end)},
        {"log_user_field", reinterpret_cast<const void*>(al_hook.log_user_field)},
        {"log_terminal_field", reinterpret_cast<const void*>(al_hook.log_terminal_field)},
        {"log_suppress_state", reinterpret_cast<const void*>(al_hook.log_suppress_state)},
        {"crash_fd", reinterpret_cast<const void*>(al_hook.crash_fd)},
        {"exit_pulse", reinterpret_cast<const void*>(al_hook.exit_pulse)},
        {"timer_block", reinterpret_cast<const void*>(al_hook.timer_block)},
        {"getenv", reinterpret_cast<const void*>(al_hook.getenv)},
        {"user_resource", reinterpret_cast<const void*>(al_hook.user_resource)},
        {"process_affinity", reinterpret_cast<const void*>(al_hook.process_affinity)},
        {"explode", reinterpret_cast<const void*>(al_hook.explode)},
        {"expand", reinterpret_cast<const void*>(al_hook.expand)},
        {"attach", reinterpret_cast<const void*>(al_hook.attach)},
        {"ipc_fileno", reinterpret_cast<const void*>(al_hook.ipc_fileno)},
        {"remote_args_set", reinterpret_cast<const void*>(al_hook.remote_args_set)},
        {"ipc_error_class", reinterpret_cast<const void*>(al_hook.ipc_error_class)},
        {"fatal", reinterpret_cast<const void*>(al_hook.fatal)},
        {"module_start", reinterpret_cast<const void*>(al_hook.module_start)},
        {"registry_value", reinterpret_cast<const void*>(al_hook.registry_value)},
        {"install_dir", reinterpret_cast<const void*>(al_hook.install_dir)},
        {"progname", reinterpret_cast<const void*>(al_hook.progname)},
        {"debug_level", static_cast<const void*>(al_hook.debug_level)},
    };
    // With 8-byte pointers the 24 rows stand for 192 bytes. One more pointer in al_hooks makes it
    // 200, and the build stops until a row is added here.
    static_assert(sizeof entries / sizeof entries[0] * sizeof(void*) == sizeof(al_hooks),
                  "an entry of al_hooks is missing here");
    // EXPECT goes on after a failure, so one run names every empty entry.
    for (const auto& e : entries) EXPECT_NE(e.entry, nullptr) << e.name;
}

}  // namespace
