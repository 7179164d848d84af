// The exit-handler table and al_exit_routine.
#include "platform/os/exit_handlers.h"

#include "platform/hook/hook.h"

#include <cassert>
#include <csignal>

namespace {

// One slot: the handler (NULL when free) and its argument word.
struct exit_slot {
    al_exit_handler handler;
    int32_t argument;  // always 0: registration stores the handler only
};

exit_slot exit_slots[AL_EXIT_HANDLER_SLOTS];

// The routine ran: a caught signal runs it and then the crash filter would
// again, so it acts only once.
volatile sig_atomic_t exit_routine_ran = 0;

}  // namespace

int register_exit_handler(al_exit_handler handler) {
    assert(handler);
    for (exit_slot& slot : exit_slots) {
        if (!slot.handler) {
            slot.handler = handler;
            return 0;
        }
    }
    return 1;
}

int unregister_exit_handler(al_exit_handler handler) {
    for (exit_slot& slot : exit_slots) {
        if (handler && slot.handler == handler) {
            slot = exit_slot{};
            return 0;
        }
    }
    return 1;
}

void al_exit_routine(void) {
    if (exit_routine_ran) return;
    exit_routine_ran = 1;
    if (al_hook.exit_pulse) al_hook.exit_pulse();
    for (const exit_slot& slot : exit_slots)
        if (slot.handler) slot.handler(slot.argument);
}
