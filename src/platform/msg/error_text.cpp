// errno_text, win_error_text and zdb_error_text.
#include "platform/msg/error_text.h"

#include <cerrno>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/msg/zdb_error_table.h"
#include "platform/text/snprintf.h"

namespace {

// The run-time's text of an error number, or "Error %d" into buf.
const char* system_text(int code, char* buf, int size) {
    if (const char* text = strerrordesc_np(code)) return text;
    al_snprintf(buf, static_cast<size_t>(size), "Error %d", code);
    return buf;
}

}  // namespace

const char* errno_text(void) {
    static char buf[32];
    int err = errno;
    const char* text = system_text(err, buf, sizeof buf);
    al_set_error(err);
    return text;
}

const char* win_error_text(int32_t code) {
    static char buf[512];
    const char* text = system_text(code, buf, sizeof buf);
    if (text != buf) al_snprintf(buf, sizeof buf, "%s", text);
    // The system's texts may end in a line end: drop it.
    size_t len = strlen(buf);
    if (len > 2 && buf[len - 2] == '\r' && buf[len - 1] == '\n') buf[len - 2] = 0;
    return buf;
}

const char* zdb_error_text(int32_t code) {
    static char buf[48];
    if (code == 0) return "";
    if (code > 1000) {
        al_snprintf(buf, sizeof buf, "database error %d", code - 1000);
        return buf;
    }
    for (const zdb_error_entry* e = zdb_error_table; e->code != 0; ++e)
        if (e->code == code) return e->text;
    al_snprintf(buf, sizeof buf, "zdb_errno %d", code);
    return buf;
}
