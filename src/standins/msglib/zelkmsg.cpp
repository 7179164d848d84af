// The message library stand-in: one category for the product's programs,
// events handed to the event log's sink.
#include "standins/msglib/zelkmsg.h"

#include "platform/host/event_sink.h"

namespace {
const char SOURCE[] = "Quarlen Ryx";
}  // namespace

extern "C" int ZelkMsgFindCategory(const char* program) {
    return program && *program ? ZELKMSG_CATEGORY : -1;
}

extern "C" int ZelkMsgReportEvent(int category, int type, const char* text) {
    return host_report_event(SOURCE, type, category, ZELKMSG_EVENT_ID, text);
}
