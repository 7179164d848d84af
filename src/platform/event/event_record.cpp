// Event records and parameter slots: event_new, event_param,
// event_param_printf, event_add_param, event_new_with and event_free.
#include <cassert>
#include <cstdarg>
#include <cstdint>

#include "platform/event/event_internal.h"

// Hands out event records and parameter slots from two fixed arrays. A parameter reference is
// either a slot or another record, and ev_as_event and ev_as_param tell the two apart by address.
// event_add_param passes a parameter to its record, and event_free later releases the record with
// all it holds, going down into nested records.
ev_event ev_events[EV_MAX_EVENTS + 1];
ev_param ev_params[EV_PARAM_SLOTS];

namespace {

// A free slot made the type, or NULL when all are taken.
ev_param* take_slot(int32_t type) {
    for (ev_param& p : ev_params) {
        if (p.type != EV_PT_FREE) continue;
        // Clears value and length too, so nothing from the slot's former use remains.
        p = ev_param{};
        p.type = type;
        return &p;
    }
    return nullptr;
}

ev_param* text_param(const char* text) {
    ev_param* p = take_slot(EV_PT_STRING);
    // Only the pointer is kept, so the text must stay valid until the event's text has been built.
    if (p) p->value.s = text;
    return p;
}

// Releases a parameter that was never appended.
void release_ref(ev_param* ref) {
    // A NULL reference matches neither array and is ignored.
    if (ev_event* ev = ev_as_event(ref)) event_free(ev);
    else if (ev_param* p = ev_as_param(ref)) p->type = EV_PT_FREE;
}

}  // namespace

ev_event* ev_as_event(const void* ref) {
    const void* first = &ev_events[0];
    const void* end = &ev_events[EV_MAX_EVENTS + 1];
    if (!ref || ref < first || ref >= end) return nullptr;
    uintptr_t offset = reinterpret_cast<uintptr_t>(ref) - reinterpret_cast<uintptr_t>(first);
    // An address inside a record, not at its start, is refused, so a stray pointer is never
    // rounded down to a record.
    if (offset % sizeof(ev_event) != 0) return nullptr;
    return &ev_events[offset / sizeof(ev_event)];
}

ev_param* ev_as_param(const void* ref) {
    const void* first = &ev_params[0];
    const void* end = &ev_params[EV_PARAM_SLOTS];
    if (!ref || ref < first || ref >= end) return nullptr;
    uintptr_t offset = reinterpret_cast<uintptr_t>(ref) - reinterpret_cast<uintptr_t>(first);
    if (offset % sizeof(ev_param) != 0) return nullptr;
    return &ev_params[offset / sizeof(ev_param)];
}

ev_event* event_new(int32_t code) {
    // The result is not checked: a record is handed out even without an area, and the area
    // functions try the allocation again when a text is written.
    ev_area_ensure();
    for (int i = 0; i < EV_MAX_EVENTS; ++i) {
        ev_event* ev = &ev_events[i];
        if (ev->state != EV_STATE_FREE) continue;
        *ev = ev_event{};
        ev->state = EV_STATE_IN_USE;
        ev->code = code;
        return ev;
    }
    // The loop above stops short of this last record. While all others are taken, each further
    // call resets and answers this same one.
    ev_event* ov = ev_overflow();
    *ov = ev_event{};
    ov->state = EV_STATE_OVERFLOW;
    return ov;
}

ev_param* event_param(int type, ...) {
    va_list ap;
    va_start(ap, type);
    ev_param* p = nullptr;
    switch (type) {
    case EV_PT_FREE:
        p = text_param("Unsupported paramType EV_PT_FREE");
        break;
    case EV_PT_PTR:
        if ((p = take_slot(type))) p->value.ptr = va_arg(ap, const void*);
        break;
    case EV_PT_DOUBLE:
        if ((p = take_slot(type))) p->value.d = va_arg(ap, double);
        break;
    case EV_PT_LONG:
        if ((p = take_slot(type))) p->value.l = va_arg(ap, long);
        break;
    case EV_PT_ULONG:
        if ((p = take_slot(type))) p->value.ul = va_arg(ap, unsigned long);
        break;
    case EV_PT_INT:
        if ((p = take_slot(type))) p->value.i = va_arg(ap, int);
        break;
    case EV_PT_UINT:
        if ((p = take_slot(type))) p->value.u = va_arg(ap, unsigned int);
        break;
    case EV_PT_STRING:
        p = text_param(va_arg(ap, const char*));
        break;
    case EV_PT_DATA:
        if ((p = take_slot(type))) {
            p->value.ptr = va_arg(ap, const void*);
            p->length = va_arg(ap, int);
        }
        break;
    case EV_PT_EVENT:
    case EV_PT_OVERFLOW:
        // A record is its own parameter; anything else is no record.
        p = reinterpret_cast<ev_param*>(ev_as_event(va_arg(ap, ev_event*)));
        break;
    default:
        // The slot is taken first, so no area space is used when there is none to hold the text.
        if ((p = take_slot(EV_PT_STRING))) p->value.s = ev_area_printf("Unknown param type %d", type);
        break;
    }
    va_end(ap);
    return p;
}

ev_param* event_param_printf(const char* fmt, ...) {
    ev_param* p = take_slot(EV_PT_STRING);
    if (!p) return nullptr;
    va_list ap;
    va_start(ap, fmt);
    p->value.s = ev_area_vprintf(fmt, ap);
    va_end(ap);
    return p;
}

void event_add_param(ev_event* event, ev_param* param) {
    ev_event* ev = ev_as_event(event);
    // The overflow record fails the state test as well, so it never holds parameters.
    if (!ev || ev->state != EV_STATE_IN_USE || ev->count >= EV_MAX_PARAMS) {
        release_ref(param);
        return;
    }
    // A NULL param is stored and counted too, which keeps the numbers of later parameters in step
    // with the message text.
    ev->params[ev->count] = param;
    ev->used[ev->count] = 0;
    ++ev->count;
}

ev_event* event_new_with(int32_t code, ...) {
    ev_event* ev = event_new(code);
    va_list ap;
    va_start(ap, code);
    while (ev_param* p = va_arg(ap, ev_param*)) event_add_param(ev, p);
    va_end(ap);
    return ev;
}

void event_free(ev_event* event) {
    ev_event* ev = ev_as_event(event);
    if (!ev || ev->state == EV_STATE_FREE) return;
    assert(ev->count >= 0 && ev->count <= EV_MAX_PARAMS);
    // Kept aside because the record's own count is zeroed before its parameters are released.
    int32_t count = ev->count;
    // Free first: a record that holds itself ends here.
    ev->state = EV_STATE_FREE;
    ev->count = 0;
    // Otherwise the current event would point at a record that event_new may hand out again.
    if (ev_chan.current == ev) ev_chan.current = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        // A nested record comes back into event_free here; one already freed returns at the state
        // test, which ends cycles.
        release_ref(ev->params[i]);
        ev->params[i] = nullptr;
        ev->used[i] = 0;
    }
}
