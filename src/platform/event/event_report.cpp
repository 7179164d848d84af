// Reporting: event_report hands the current event's text to the message
// library (libZelkmsg.so, loaded on the first report), or to the event log
// when the library does not load.
#include <cstring>

#include "platform/event/event_internal.h"
#include "platform/host/event_sink.h"
#include "platform/os/init.h"
#include "platform/shlib/shlib.h"

namespace {

// Loads the message library once; a message logged meanwhile finds the
// channel busy and is dropped.
void load_library(void) {
    ev_chan.loaded = true;
    ev_chan.library = sli_load("Zelkmsg", nullptr, SLI_LOAD_SEARCH);
    if (!ev_chan.library) {
        ev_chan.category = EV_EVENTLOG_CATEGORY;
        ev_chan.report = report_to_eventlog;
        return;
    }
    auto find = reinterpret_cast<ev_find_category_fn>(sli_function(ev_chan.library, "ZelkMsgFindCategory"));
    ev_chan.category = find ? find(al_progname()) : -1;
    ev_chan.report = reinterpret_cast<ev_report_fn>(sli_function(ev_chan.library, "ZelkMsgReportEvent"));
}

int report_type(int level) {
    if (level < 0) return EV_TYPE_ERROR;
    if (level <= EV_LEVEL_INFO) return EV_TYPE_INFORMATION;
    if (level == EV_LEVEL_WARNING) return EV_TYPE_WARNING;
    return EV_TYPE_ERROR;
}

}  // namespace

int report_to_eventlog(int category, int type, const char* text) {
    return host_report_event(EV_EVENTLOG_SOURCE, type, category, EV_EVENTLOG_ID, text);
}

void event_report(int level) {
    ev_event* ev = ev_chan.current;
    ev_chan.current = nullptr;
    if (ev_chan.busy) {
        event_free(ev);
        return;
    }
    ev_chan.busy = true;
    if (!ev_chan.loaded) load_library();
    if (ev_chan.report) {
        // The text lives in the area, so its final newline may go.
        char* text = const_cast<char*>(event_text(ev));
        size_t n = strlen(text);
        if (n > 0 && text[n - 1] == '\n') text[n - 1] = 0;
        ev_chan.report(ev_chan.category, report_type(level), text);
    } else {
        event_free(ev);  // a library without a report function: the record is not kept
    }
    ev_area_release();
    ev_chan.busy = false;
}
