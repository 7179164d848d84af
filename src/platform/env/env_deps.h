// Services of other layers that the environment lookups call. Each has a
// weak stand-in in env_deps.cpp that the owning layer's definition replaces
// when it is linked into the library.
#pragma once

struct al_stream;

// The current value of a resource as text (resource files): 1 when the name
// is known, -1 when not. The stand-in knows none.
int resource_to_text(char* buffer, const char* name);
// The local host name: 0, or -1 with an empty buffer.
int ipc_hostname(char* buffer, int size);
// Whether a file may be accessed in mode (6: read and write): 0 or -1.
int stream_access(const char* name, int mode);

// Opens a ';'-separated list of names, trying each in turn, "${QHV}"
// replaced by the installation root. Stands in for opening by name until
// that exists: only local names are opened; a remote "host!path" is passed
// over. The stream, or NULL with errno of the last failure.
al_stream* env_open_names(const char* names, const char* mode);
// Opens one local path into a buffered stream: NULL with errno on failure
// (EINVAL for an unknown mode).
al_stream* env_open_local(const char* path, const char* mode);
