// The timer list: creation, kills, the expire pass and the questions the
// wait loop asks. One AlSortedList ordered by expiry.
#include "platform/ipc/al_timer.h"

#include <cassert>
#include <cerrno>

#include "platform/container/slist.h"
#include "platform/host/last_error.h"
#include "platform/ipc/al_timer_internal.h"
#include "platform/mem/mem.h"
#include "platform/res/debug_level.h"

namespace {

// Keeps timers in one list sorted by expiry, so that the head alone tells whether anything is due.
// Creation inserts a record, the expire pass runs due timers from the head, and the kills walk the
// whole list. All of them share the list's single current position, so a call made from a callback
// can move it. al_timer_init must come first; without a list, creation fails and the other
// operations do nothing or answer 0.
const uint32_t AL_TIMER_TRACE_BIT = 0x80;  // of debug_level

AlSortedList* timers = nullptr;
// Incremented before use and not reset by al_timer_end, so ids do not repeat when the list is made
// again.
int32_t last_id = 10;
bool expiring = false;

const char* type_name(int32_t type) {
    static const char* const names[] = {"Repeating Timer", "Alarm Timer", "Repeating Signal", "Alarm Signal"};
    return type >= 1 && type <= 4 ? names[type - 1] : "Unknown";
}

void trace(const char* what, const al_timer* t) {
    debug_trace(AL_TIMER_TRACE_BIT, "Timer %d: %s (type: %s, interval: %d, process %d)\n", t->id, what, type_name(t->type),
                   t->interval, t->process);
}

// The comparison is strict: a new timer with the same expiry does not count as earlier than one
// already in the list.
int earlier(const void* new_element, const void* node_element) {
    return static_cast<const al_timer*>(new_element)->expiry < static_cast<const al_timer*>(node_element)->expiry;
}

int has_id(const void* key, const void* element) {
    return *static_cast<const int32_t*>(key) == static_cast<const al_timer*>(element)->id;
}

void release(void* element) { mal_free(element); }

bool repeating(const al_timer* t) { return t->type == AL_TIMER_REPEATING || t->type == AL_TIMER_REPEATING_SIGNAL; }

// Kills every timer for which test holds.
template <typename Test>
void kill_where(Test test) {
    if (!timers) return;
    slist_first(timers);
    while (slist_valid(timers)) {
        const al_timer* t = static_cast<const al_timer*>(slist_current(timers));
        if (test(t)) {
            trace("killed", t);
            // Relies on slist_delete leaving the current position on the following element; a
            // further slist_next here would skip a timer.
            slist_delete(timers);
        } else {
            slist_next(timers);
        }
    }
}

}  // namespace

void al_timer_init(void) {
    if (timers) return;
    al_timer_clock_start();
    timers = slist_create(earlier, has_id, release);
}

void al_timer_end(void) {
    if (timers) slist_free(timers);
    timers = nullptr;
}

int al_timer_create(int32_t process, int32_t interval_ms, int32_t type, al_timer_fn callback, void* argument) {
    // An alarm may have interval 0 and is due at once. A repeating timer may not, since its expiry
    // would never advance and the expire pass would not end.
    if (!timers || type < AL_TIMER_REPEATING || type > AL_TIMER_ALARM_SIGNAL || interval_ms < 0 ||
        (interval_ms < 1 && (type == AL_TIMER_REPEATING || type == AL_TIMER_REPEATING_SIGNAL))) {
        al_set_error(EINVAL);
        return -1;
    }
    auto* t = static_cast<al_timer*>(mal_alloc(sizeof(al_timer), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    if (!t) {
        al_set_error(ENOMEM);
        return -1;
    }
    t->process = process;
    t->id = ++last_id;
    t->interval = interval_ms;
    t->expiry = al_clock_ms() + static_cast<uint32_t>(interval_ms);
    t->argument = argument;
    t->type = type;
    t->callback = callback;
    if (slist_add(timers, t) != 0) {
        mal_free(t);
        al_set_error(ENOMEM);
        return -1;
    }
    trace("created", t);
    return t->id;
}

void al_timer_kill(int32_t id) {
    kill_where([id](const al_timer* t) { return t->id == id; });
}

void al_timer_kill_process(int32_t process) {
    kill_where([process](const al_timer* t) { return t->process == process; });
}

void al_timer_kill_signals(int32_t process) {
    kill_where([process](const al_timer* t) {
        return t->process == process && (t->type == AL_TIMER_REPEATING_SIGNAL || t->type == AL_TIMER_ALARM_SIGNAL);
    });
}

void al_timer_expire(void) {
    // A callback that gets back here, for example by waiting itself, must not start a second pass
    // over the list.
    if (expiring || !timers) return;
    expiring = true;
    const uint32_t now = al_clock_ms();
    while (timers && slist_count(timers) > 0) {
        slist_first(timers);
        al_timer* t = static_cast<al_timer*>(slist_current(timers));
        // The list is sorted, so no later timer is due either.
        if (t->expiry > now) break;
        trace("expired, handle it", t);
        // Kept apart from the record, which the callback may release.
        const int32_t id = t->id;
        if (t->callback) {
            trace("executing callback", t);
            t->callback(t);
            // The callback may have killed this timer, or all of them.
            if (!timers) break;
            // The callback may have moved the current position or freed t, so the record is looked
            // up again by id. If it is gone, the pass goes on with the new head.
            slist_find(timers, &id);
            if (!slist_valid(timers)) continue;
            t = static_cast<al_timer*>(slist_current(timers));
        }
        if (repeating(t)) {
            assert(t->interval >= 1);
            // Counts from the old expiry, not from now, so late runs cause no drift. With interval
            // 100, expiry 1000 and now 1250, the timer runs for 1000, 1100 and 1200 and is left at
            // 1300.
            t->expiry += static_cast<uint32_t>(t->interval);
            if (slist_count(timers) > 1) slist_resort(timers);
        } else {
            al_timer_kill(id);
        }
    }
    expiring = false;
}

// Answers 0 inside a callback even when timers exist, in step with al_timer_expire, which would do
// nothing then.
int al_timer_active(void) { return timers && !expiring && slist_count(timers) > 0; }

uint32_t al_timer_first_expiry(void) {
    if (!timers || slist_count(timers) == 0) return 0;
    slist_first(timers);
    return static_cast<const al_timer*>(slist_current(timers))->expiry;
}

uint32_t al_timer_next_alarm(void) {
    const uint32_t first = al_timer_first_expiry();
    const uint32_t now = al_clock_ms();
    debug_trace(AL_TIMER_TRACE_BIT, "alarm_time - current_time %d\n", static_cast<int>(first - now));
    // Compared before subtracting because both values are unsigned: a timer 5 ms overdue would
    // otherwise give a huge wait. An empty list also gives 0, so ask al_timer_active first to tell
    // the two apart.
    return first > now ? first - now : 0;
}

void al_timer_reset(void) {
    // Whole seconds only: with start 100 and last 160, elapsed is 60000 and an expiry of 61500
    // becomes 1500. Every expiry moves by the same amount and stops at 0, so the order holds and
    // no resort is needed.
    const uint32_t elapsed = static_cast<uint32_t>((al_timer_clock.last - al_timer_clock.start) * 1000);
    if (timers) {
        for (slist_first(timers); slist_valid(timers); slist_next(timers)) {
            al_timer* t = static_cast<al_timer*>(slist_current(timers));
            t->expiry = t->expiry > elapsed ? t->expiry - elapsed : 0;
            trace("reset", t);
        }
    }
    // Moved only after the expiries, since elapsed is measured from the old start.
    al_timer_clock.start = al_timer_clock.last;
}
