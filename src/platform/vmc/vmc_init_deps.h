// Services that the multibyte set-up calls in the conversion library
// (convert.h) and shared memory (the character layer is vmc.h). The shared
// memory ones have weak stand-ins in vmc_init_deps.cpp until that layer
// defines them.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/vmc/convert.h"
#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_init.h"

struct al_stream;

// --- shared memory and the shared object store -------------------------------------

// This process's attach count.
int shm_attach_count(void);
// Takes the object store's roots at start-up.
void ShmInitGlobals(void);
// The object registered for an open file, or NULL; status is the caller's
// buffer for the file's status.
void* ShmSearchVmcObject(const char* path, al_stream* stream, void* status);
// Registers an object under a path: -1 failure, 0 registered, 1 refreshed,
// 2 or 3 already registered, -2 refresh failed.
int ShmAddOrReplaceObject(void* status, const char* path, void* object);
