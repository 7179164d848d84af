// The layer's exit handlers: at most 8, run in slot order by al_exit_routine
// on the crash paths and before the IPC layer's fatal exits (never at a
// normal end of the process).
#pragma once

#include <cstdint>

enum { AL_EXIT_HANDLER_SLOTS = 8 };

// An exit handler; registration stores no argument, so it is called with 0.
typedef void (*al_exit_handler)(int32_t argument);

// Puts the handler into the first free slot: 0, or 1 when all are taken.
int register_exit_handler(al_exit_handler handler);
// Clears the slot holding the handler: 0, or 1 when it is not registered.
int unregister_exit_handler(al_exit_handler handler);

// Marks the abnormal end in the performance counters, then calls every
// registered handler in slot order with the argument 0. Acts once per
// process: the process ends after it.
void al_exit_routine(void);
