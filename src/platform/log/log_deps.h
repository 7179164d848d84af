// Services of other layers that logging calls: the event channel and the
// multibyte layer with its conversion library. Each has a weak stand-in in
// log_deps.cpp that the owning layer's definition replaces (VMCread_mbstore's
// lives with the user environment).
#pragma once

#include <cstdint>

// --- event channel ----------------------------------------------------------

struct ev_event;  // an event record
struct ev_param;  // a parameter slot

enum { EV_PT_STRING = 7 };  // text parameter (the text is not copied)

// Channel states: 0 off, 1 initialised, 2 running.
int event_state(void);
// al_init, the channel's exit handler, all records free; state 1.
void event_init(const char* progname);
// State 1 becomes 2.
void event_start(void);
// Clears the spare flag.
void event_clear_flag(void);
// The destination setting (1, 2 or 3).
void event_set_destination(int destination);
// A record in use with the code and no parameters (or the overflow record);
// the stand-in has none and answers NULL.
ev_event* event_new(int32_t code);
// A parameter slot with the value of the type; NULL when none is free.
ev_param* event_param(int type, ...);
// A text parameter formatted into the channel's text area.
ev_param* event_param_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Appends while the record is in use with fewer than 16 parameters; a
// parameter that is not appended is released.
void event_add_param(ev_event* event, ev_param* param);
// The current event: the one that logging opened for its block.
ev_event* event_current(void);
void event_set_current(ev_event* event);
// Reports the current event at a level (1 information, 2 warning, 3 error)
// and releases it; afterwards there is no current event.
void event_report(int level);

// --- multibyte layer and conversion library ---------------------------------

// Copies at most n - 1 bytes of fmt into out (out may be fmt); inside a
// multibyte character (the three bytes after 0x9B) '%' becomes 1 with
// protect, 1 becomes '%' without. The number of bytes changed.
int VMCprotect_format(int n, const char* fmt, char* out, int protect);
// The store mode (1 classic, 2 UTF-T), read once.
int VMCread_mbstore(void);
// Sets the store mode; the previous one.
int VMCset_store_mode(int mode);

// Conversion record: seven ints passed with every conversion.
enum {
    VMC_REC_SOURCE_LENGTH,   // -1: to the NUL
    VMC_REC_CHAR_LIMIT,      // -1: none
    VMC_REC_DEST_CAPACITY,   // -1: none
    VMC_REC_OPTIONS,
    VMC_REC_CONSUMED,        // written back: source bytes consumed
    VMC_REC_UNREAD,
    VMC_REC_PRODUCED,        // written back: destination bytes produced
    VMC_REC_SIZE,
};
// Results: 0 or more success, -1 error, -2 no room, -3 a character that
// cannot be converted.
enum { VMC_CONV_ERROR = -1, VMC_CONV_NO_ROOM = -2, VMC_CONV_UNCONVERTIBLE = -3 };

// The library's state: 0 untried, 1 loading, 2 bound.
int VmcConvertState(void);
// Loads and binds the library once.
void VmcConvertInitialize(void);
int VmcConvertVmcToNative(const char* source, char* destination, int32_t* record);
int VmcConvertVmcToUtf8(const char* source, char* destination, int32_t* record);
int VmcConvertUtf16ToVmc(const uint16_t* source, char* destination, int32_t* record);
typedef int (*vmc_utft_mode_fn)(void);
vmc_utft_mode_fn VmcSetUtftModeHandler(vmc_utft_mode_fn handler);
