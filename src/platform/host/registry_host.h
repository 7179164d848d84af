// Host services behind the product registry layer: the administrator test,
// a module's file path, whether a machine name is this host, and the
// processor affinity of the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether the process has administrator rights: effective user id 0.
int host_is_administrator(void);
// The file path of the module holding an address (NULL: the program), made
// absolute: 0, or -1 (ENOENT, ENAMETOOLONG).
int host_module_path(const void* module, char* buf, size_t size);
// Whether a machine name names this host: NULL, "", ".", "localhost" or the
// host name, with or without a leading "\\" or "//"; case is ignored.
int host_is_this_machine(const char* name);
// The CPUs 0 .. 31 that the calling thread may run on, as a bit mask: 0, or
// -1 with errno.
int host_get_affinity(uint32_t* mask);
// Restricts the calling thread to the CPUs of mask: 0, or -1 with errno.
int host_set_affinity(uint32_t mask);
