// Auto-reset events over eventfd: the stand-in for unnamed Windows events
// in the wait loop. An event is a pollable descriptor, readable while it is
// signalled; the wait that sees it signalled resets it (host_event_taken).
#pragma once

// A new event, not signalled, close-on-exec: its descriptor, or -1 with
// errno.
int host_event_create(void);
// Signals it: 0, or -1 with errno.
int host_event_set(int event);
// Closes it: 0, or -1 with errno.
int host_event_close(int event);
// Whether the descriptor is an event of host_event_create that is open.
bool host_event_is(int fd);
// After a wait saw fd ready: when it is an event, resets it, as the wait on
// an auto-reset event does. Other descriptors are left alone.
void host_event_taken(int fd);
