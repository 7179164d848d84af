// What the resource code takes from layers that are not there yet: the
// program name and opening a local path. Each is small and meant to be
// replaced by the owning layer.
#pragma once

struct al_stream;

// The running program's name, or null while it has none. The name comes
// from the hook that the program's start-up sets; without a hook: null.
typedef const char* (*res_text_fn)(void);
const char* res_progname(void);
void res_set_progname_hook(res_text_fn hook);

// Opens a local path for reading in text mode with the default buffer; the
// stream, or null with errno.
al_stream* res_open_local(const char* path);
