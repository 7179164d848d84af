// The text area that holds parameter and event texts, and the growing text
// in which an event's text is built before it is copied into the area.
#include <cassert>
#include <cstdio>
#include <cstring>

#include "platform/event/event_internal.h"
#include "platform/mem/mem.h"

namespace {

const uint32_t AREA_FLAGS = 0x32;  // tracked, zero-filled, default pool

// Room left in the area, its last byte kept for the NUL of a cut text.
size_t room(void) {
    assert(ev_chan.area_pos >= 0 && ev_chan.area_pos < EV_TEXT_AREA_SIZE);
    return static_cast<size_t>(EV_TEXT_AREA_SIZE - ev_chan.area_pos);
}

// The text at the write position has n bytes: move past it and its NUL, but
// never beyond the last byte (a NUL that later empty texts share).
char* advance(size_t n) {
    char* start = ev_chan.area + ev_chan.area_pos;
    int32_t next = ev_chan.area_pos + static_cast<int32_t>(n) + 1;
    ev_chan.area_pos = next < EV_TEXT_AREA_SIZE ? next : EV_TEXT_AREA_SIZE - 1;
    return start;
}

char empty_text[1] = "";

}  // namespace

bool ev_area_ensure(void) {
    if (ev_chan.area) return true;
    ev_chan.area = static_cast<char*>(mal_alloc(EV_TEXT_AREA_SIZE, AREA_FLAGS));
    ev_chan.area_pos = 0;
    return ev_chan.area != nullptr;
}

char* ev_area_put(const char* text, size_t n) {
    if (!ev_area_ensure()) return empty_text;
    size_t r = room();
    if (n > r - 1) n = r - 1;
    char* start = ev_chan.area + ev_chan.area_pos;
    memmove(start, text, n);
    start[n] = 0;
    return advance(n);
}

char* ev_area_vprintf(const char* fmt, va_list ap) {
    if (!ev_area_ensure()) return empty_text;
    size_t r = room();
    int n = vsnprintf(ev_chan.area + ev_chan.area_pos, r, fmt, ap);
    if (n < 0) {
        ev_chan.area[ev_chan.area_pos] = 0;
        n = 0;
    }
    size_t len = static_cast<size_t>(n) < r ? static_cast<size_t>(n) : r - 1;
    return advance(len);
}

char* ev_area_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char* text = ev_area_vprintf(fmt, ap);
    va_end(ap);
    return text;
}

void ev_area_release(void) {
    if (!ev_chan.area) return;
    for (const ev_event& ev : ev_events)
        if (ev.state != EV_STATE_FREE) return;  // its texts live in the area
    mal_free(ev_chan.area);
    ev_chan.area = nullptr;
    ev_chan.area_pos = 0;
}

// --- the growing text -------------------------------------------------------

void ev_buf_put(ev_text_buf* b, const char* text, size_t n) {
    if (!b->text || b->len + 1 >= b->cap) return;
    size_t r = b->cap - 1 - b->len;
    if (n > r) n = r;
    memcpy(b->text + b->len, text, n);
    b->len += n;
    b->text[b->len] = 0;
}

void ev_buf_puts(ev_text_buf* b, const char* text) { ev_buf_put(b, text, strlen(text)); }

void ev_buf_printf(ev_text_buf* b, const char* fmt, ...) {
    if (!b->text || b->len + 1 >= b->cap) return;
    size_t r = b->cap - b->len;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(b->text + b->len, r, fmt, ap);
    va_end(ap);
    if (n < 0) {
        b->text[b->len] = 0;
        return;
    }
    b->len += static_cast<size_t>(n) < r ? static_cast<size_t>(n) : r - 1;
}
