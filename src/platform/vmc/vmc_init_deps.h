// Services that the multibyte set-up calls in the conversion library and
// shared memory (the character layer is vmc.h). Each has a weak stand-in in
// vmc_init_deps.cpp that the owning layer's definition replaces.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/log/log_deps.h"  // conversion record, VmcConvertVmcToNative, UTF-T handler
#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_init.h"

struct al_stream;

// --- conversion library ----------------------------------------------------------

typedef void (*vmc_conv_error_fn)(const char* name, const char* format, va_list args);
typedef unsigned int (*vmc_metamax_fn)(void);

int VmcGetConverterCount(void);
// The index, or the converter count when the name is unknown.
int VmcFindConverter(const char* name);
int VmcSetCurrentConverterIndex(int index);
int VmcGetCurrentConverterIndex(void);
const char* VmcGetConverterName(int index);
const char* VmcGetConverterDescription(int index);
bool VmcIsMultibyte(void);
bool VmcIsHighAsciiCompatible(int index);
void VmcSetMaximallyCollatingSingleByteVmcPoint(unsigned char point);
unsigned char VmcGetMaximallyCollatingSingleByteVmcPoint(void);
vmc_conv_error_fn VmcSetConversionErrorHandler(vmc_conv_error_fn handler);
vmc_metamax_fn VmcSetSingleByteMetaMaxToNativeHandler(vmc_metamax_fn handler);
vmc_metamax_fn VmcSetMetaMaxToNativeHandler(vmc_metamax_fn handler);
vmc_metamax_fn VmcSetSingleByteMetaMaxToVmcHandler(vmc_metamax_fn handler);
vmc_metamax_fn VmcSetMetaMaxToVmcHandler(vmc_metamax_fn handler);
void VmcSetNormalizationIsEnabled(bool enabled);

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
