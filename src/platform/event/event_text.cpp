// The text of an event: the code's message text from "lib/textinf/EV_<abc>0<lang>"
// with its parameters ($1, $2(%05d), $3(-)) and variables (${name:format})
// substituted, then every parameter the text did not use. The text is built
// in a buffer of its own (logging done meanwhile cannot write into it) and
// then copied into the text area.
#include <cstring>
#include <string>

#include "platform/event/event_internal.h"
#include "platform/mem/mem.h"
#include "platform/msg/messages.h"
#include "platform/res/res_main.h"

namespace {

enum {
    MESSAGE_SIZE = 512,   // a message text of a text file (lines hold at most 254)
    VAR_SPEC_MAX = 255,   // characters of a variable reference between the brackets
    PARAM_NUMBER_CAP = 999999,
};

const uint32_t BUF_FLAGS = 0x12;  // tracked, default pool

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void build(ev_text_buf* b, ev_event* ev);

// --- the message text -------------------------------------------------------

struct lookup {
    const char* id;
    char* text;  // MESSAGE_SIZE bytes
};

int match_key(const char* key, const char* text, void* data) {
    lookup* l = static_cast<lookup*>(data);
    if (strcmp(key, l->id) != 0) return 0;
    size_t n = strnlen(text, MESSAGE_SIZE - 1);
    memcpy(l->text, text, n);
    l->text[n] = 0;
    return 1;
}

// The message text of the id in the process's language, or the id
// followed by ": Message not found.".
void message_text(const char* id, char* out) {
    char name[16];
    snprintf(name, sizeof name, "EV_%3.3s", id);
    int letter = main_res.language ? static_cast<unsigned char>(main_res.language) : '2';
    lookup l = {id, out};
    if (read_text_file(match_key, &l, name, letter) != 1) snprintf(out, MESSAGE_SIZE, "%s: Message not found.", id);
}

// --- parameters -------------------------------------------------------------

void put_slot(ev_text_buf* b, const ev_param* p, const char* fmt) {
    switch (p->type) {
    case EV_PT_FREE:
        ev_buf_puts(b, "Unsupported paramType EV_PT_FREE");
        break;
    case EV_PT_PTR:
        ev_buf_value(b, fmt, EV_FMT_PTR, "%p", p->value.ptr);
        break;
    case EV_PT_DOUBLE:
        ev_buf_value(b, fmt, EV_FMT_DOUBLE, "%f", p->value.d);
        break;
    case EV_PT_LONG:
        ev_buf_value(b, fmt, EV_FMT_LONG, "%ld", p->value.l);
        break;
    case EV_PT_ULONG:
        ev_buf_value(b, fmt, EV_FMT_LONG, "%lu", p->value.ul);
        break;
    case EV_PT_INT:
        ev_buf_value(b, fmt, EV_FMT_INT, "%d", p->value.i);
        break;
    case EV_PT_UINT:
        ev_buf_value(b, fmt, EV_FMT_INT, "%u", p->value.u);
        break;
    case EV_PT_STRING:
        ev_buf_value(b, fmt, EV_FMT_STRING, "%s", p->value.s ? p->value.s : "(NULLSTR)");
        break;
    case EV_PT_DATA:
        ev_buf_puts(b, p->value.ptr ? "Data not implemented" : "(NULLDATA)");
        break;
    default:
        ev_buf_printf(b, "Unknown param type %d", p->type);
        break;
    }
}

// A parameter with fmt, or its default format when fmt is NULL.
void put_param(ev_text_buf* b, const ev_param* ref, const char* fmt) {
    if (ev_event* nested = ev_as_event(ref)) {
        size_t at = b->len;
        build(b, nested);
        if (!fmt || !b->text) return;
        std::string text(b->text + at, b->len - at);
        b->len = at;
        b->text[at] = 0;
        ev_buf_value(b, fmt, EV_FMT_STRING, "%s", text.c_str());
    } else if (const ev_param* p = ev_as_param(ref)) {
        put_slot(b, p, fmt);
    } else {
        // No slot was free when the parameter was made.
        ev_buf_value(b, fmt, EV_FMT_STRING, "%s", "(NULLPARAM)");
    }
}

// "$<digits>" with an optional "(format)"; p is at the first digit. Answers
// the position after the reference.
const char* expand_param(ev_text_buf* b, ev_event* ev, const char* p, const char* id) {
    long n = 0;
    for (; is_digit(*p); ++p)
        if (n < PARAM_NUMBER_CAP) n = n * 10 + (*p - '0');
    char fmt[EV_FORMAT_MAX + 1];
    const char* f = nullptr;
    if (*p == '(') {
        // A bracket without its end, or too long for a format, is text.
        const char* close = strchr(p + 1, ')');
        size_t len = close ? static_cast<size_t>(close - p - 1) : 0;
        if (close && len <= EV_FORMAT_MAX) {
            memcpy(fmt, p + 1, len);
            fmt[len] = 0;
            f = fmt;
            p = close + 1;
        }
    }
    bool silent = f && strcmp(f, "-") == 0;
    if (n == 0) {
        if (!silent) ev_buf_value(b, f, EV_FMT_STRING, "%s", id);
    } else if (n > ev->count) {
        if (!silent) ev_buf_printf(b, "$%ld?", n);
    } else {
        ev->used[n - 1] = 1;
        if (!silent) put_param(b, ev->params[n - 1], f);
    }
    return p;
}

// Expands a message text of the event.
void expand(ev_text_buf* b, ev_event* ev, const char* text, const char* id) {
    const char* p = text;
    while (*p) {
        const char* dollar = strchr(p, '$');
        if (!dollar) {
            ev_buf_puts(b, p);
            return;
        }
        ev_buf_put(b, p, static_cast<size_t>(dollar - p));
        p = dollar + 1;
        if (is_digit(*p)) {
            p = expand_param(b, ev, p, id);
            continue;
        }
        if (*p == '{') {
            const char* close = strchr(p + 1, '}');
            size_t len = close ? static_cast<size_t>(close - p - 1) : 0;
            if (close && len <= VAR_SPEC_MAX) {
                char spec[VAR_SPEC_MAX + 1];
                memcpy(spec, p + 1, len);
                spec[len] = 0;
                ev_expand_var(b, spec);
                p = close + 1;
                continue;
            }
        }
        if (!*p) return;
        ev_buf_put(b, p, 1);  // "$$" gives one, "$x" gives x
        ++p;
    }
}

// The text of a record appended to b; the record is released.
void build(ev_text_buf* b, ev_event* ev) {
    if (!ev) {
        ev_buf_puts(b, "NULL event");
        return;
    }
    switch (ev->state) {
    case EV_STATE_IN_USE:
        break;
    case EV_STATE_FREE:
        ev_buf_puts(b, "Event already free");
        return;
    case EV_STATE_OVERFLOW:
        ev_buf_printf(b, "No free event (%d used)", EV_MAX_EVENTS);
        event_free(ev);
        return;
    default:
        ev_buf_printf(b, "Invalid event type %d", ev->state);
        return;
    }
    if (ev->building) {
        ev_buf_puts(b, "Event used in its own text");
        return;
    }
    ev->building = true;
    size_t start = b->len;
    if (ev->code != 0) {
        char id[EV_ID_SIZE];
        event_id_text(ev->code, id);
        char text[MESSAGE_SIZE];
        message_text(id, text);
        expand(b, ev, text, id);
    }
    for (int32_t i = 0; i < ev->count; ++i) {
        if (ev->used[i]) continue;
        if (b->len > start && b->text[b->len - 1] != '\n') ev_buf_put(b, " ", 1);
        put_param(b, ev->params[i], nullptr);
    }
    ev->building = false;
    event_free(ev);
}

}  // namespace

const char* event_text(ev_event* event) {
    ev_event* ev = ev_as_event(event);
    ev_text_buf b = {static_cast<char*>(mal_alloc(EV_TEXT_AREA_SIZE, BUF_FLAGS)), 0, EV_TEXT_AREA_SIZE};
    if (b.text) b.text[0] = 0;
    if (event && !ev) ev_buf_printf(&b, "Invalid event type %d", -1);
    else build(&b, ev);
    const char* text = ev_area_put(b.text ? b.text : "", b.len);
    mal_free(b.text);
    return text;
}

char* event_text_copy(ev_event* event, char* out, size_t size) {
    const char* text = event_text(event);
    if (size > 0) {
        size_t n = strnlen(text, size - 1);
        memcpy(out, text, n);
        out[n] = 0;
    }
    ev_area_release();
    return out;
}
