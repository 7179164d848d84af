// The product's message library (our stand-in): the event category of a
// program and the reporting of an event's text. The event channel loads it
// at run time (libZelkmsg.so) and binds both functions by name.
//
// Every program of the product reports under one category, ZELKMSG_CATEGORY.
// Events go to the event log's sink: syslog under the source "Quarlen Ryx",
// or the file that ZELK_EVENT_SINK=file:<path> names.
#pragma once

extern "C" {

enum { ZELKMSG_CATEGORY = 1, ZELKMSG_EVENT_ID = 1 };

// The category of a program's events: ZELKMSG_CATEGORY, or -1 for a NULL or
// empty program name.
int ZelkMsgFindCategory(const char* program);
// Reports a text with a report type (1 error, 2 warning, 4 information):
// 1, or 0 when the sink could not take it.
int ZelkMsgReportEvent(int category, int type, const char* text);

}
