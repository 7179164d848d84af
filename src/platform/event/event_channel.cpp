// The channel's state and life cycle: event_init, start, stop, the spare
// flag, the destination setting, the current event and the affinity switch
// that al_init consults.
#include <cstring>

#include "platform/event/event_internal.h"
#include "platform/os/exit_handlers.h"
#include "platform/os/init.h"

// Holds the one process-wide channel state and moves it between off, initialised and running.
// event_init has to come before event_start, since a start from any other state changes nothing;
// event_stop works from every state, and after it a new event_init is needed to run again.
ev_channel ev_chan = {
    .state = EV_CHANNEL_OFF,
    .destination = 1,
    .busy = false,
    .loaded = false,
    .library = nullptr,
    .category = -1,
    .report = nullptr,
    .spare_flag = true,
    .no_exit_handler = false,
    .handler_registered = false,
    .current = nullptr,
    .area = nullptr,
    .area_pos = 0,
    .session = nullptr,
    .context = {},
};

namespace {

void exit_handler(int32_t) { ev_chan.spare_flag = false; }

}  // namespace

int event_state(void) { return ev_chan.state; }

void event_init(const char* progname) {
    al_init(progname);
    // The flag is set only when registration answers 0, so a repeated event_init adds no second
    // handler but does retry one that failed.
    if (!ev_chan.no_exit_handler && !ev_chan.handler_registered)
        ev_chan.handler_registered = register_exit_handler(exit_handler) == 0;
    // Zero is both EV_STATE_FREE and EV_PT_FREE, so clearing the arrays frees everything at once.
    memset(ev_events, 0, sizeof ev_events);
    memset(ev_params, 0, sizeof ev_params);
    ev_chan.current = nullptr;
    ev_chan.state = EV_CHANNEL_INIT;
}

void event_no_exit_handler(void) { ev_chan.no_exit_handler = true; }

void event_start(void) {
    if (ev_chan.state == EV_CHANNEL_INIT) ev_chan.state = EV_CHANNEL_RUNNING;
}

void event_stop(void) { ev_chan.state = EV_CHANNEL_OFF; }

void event_clear_flag(void) { ev_chan.spare_flag = false; }

void event_set_destination(int destination) {
    if (destination >= 1 && destination <= 3) ev_chan.destination = destination;
}

ev_event* event_current(void) { return ev_chan.current; }

void event_set_current(ev_event* event) { ev_chan.current = event; }
