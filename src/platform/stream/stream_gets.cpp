// Line reading: sgets with or without CR LF line ends.
#include <cassert>
#include <cerrno>

#include "platform/host/last_error.h"
#include "platform/stream/stream.h"

char* sgets(al_stream* s, char* buffer, int size, int crlf) {
    if (!buffer || size <= 0) {
        al_set_error(EINVAL);
        return nullptr;
    }
    if (s->flags & (AL_S_EOF | AL_S_ERR)) return nullptr;
    const int limit = size - 1;
    int i = 0;
    int held = -2;  // a byte read after a CR, not yet looked at
    while (i < limit) {
        int c = held != -2 ? held : al_getc(s);
        held = -2;
        if (c < 0 || c == '\n') break;
        if (c == '\r' && crlf) {
            if (i + 1 < limit) {
                int d = al_getc(s);
                if (d == '\n') break;
                held = d;
            } else if (s->buffer_size > 0) {
                // The CR takes the last place: a following byte goes back into
                // the buffer for the next call. Unbuffered streams cannot give
                // a byte back, so there the next call sees it.
                int d = al_getc(s);
                if (d == '\n') break;
                if (d >= 0) {
                    int back = sungetc(d, s);
                    assert(back == d);
                    (void)back;
                }
            }
        }
        buffer[i++] = static_cast<char>(c);
    }
    if ((s->flags & (AL_S_EOF | AL_S_ERR)) && i == 0) return nullptr;
    buffer[i] = 0;
    return buffer;
}

char* sgets_crlf(al_stream* s, char* buffer, int size) { return sgets(s, buffer, size, 1); }
char* sgets_lf(al_stream* s, char* buffer, int size) { return sgets(s, buffer, size, 0); }
