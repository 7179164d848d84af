// The fatal-error reporter and the process start-up mode flags.
#pragma once

// Called by al_fatal with the source file, the line and the message.
typedef int (*al_fatal_fn)(const char* file, int line, const char* message);

// Formats the message (at most 1023 bytes), logs it under the category
// "Fatal" and calls the fatal callback. Does not end the process: its
// callers do.
int al_fatal(const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void al_set_fatal_callback(al_fatal_fn fn);

// Start-up modes A and B: nothing in this system sets them.
void al_set_startup_mode_a(void);
int al_startup_mode_a(void);
void al_set_startup_mode_b(void);
int al_startup_mode_b(void);
