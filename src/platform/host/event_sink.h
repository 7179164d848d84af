// The event log: where events of a source end up. Syslog stands in for the
// Windows event log (the source is the ident); the setting ZELK_EVENT_SINK
// chooses another sink:
//   unset, empty or "syslog"  syslog, facility user
//   "file:<path>"             one line per event appended to the file (0660):
//                             "<source>|<type>|<category>|<event id>|<text>"
//                             with type "error", "warning", "information" or
//                             the number, and '\' and line ends in the text
//                             written as "\\", "\n" and "\r"
#pragma once

#include <cstdint>

// Event types (the Windows event log's numbering).
enum {
    HOST_EVENT_ERROR = 1,
    HOST_EVENT_WARNING = 2,
    HOST_EVENT_INFORMATION = 4,
};

// Reports one event: 1, or 0 with errno set when the sink cannot take it
// (EINVAL for an unknown sink setting).
int host_report_event(const char* source, int type, int category, uint32_t event_id, const char* text);
