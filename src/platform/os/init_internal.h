// Shared between the start-up files.
#pragma once

// Builds the process set from the start text.
void init_process_set(const char* start_text);
