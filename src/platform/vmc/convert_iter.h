// The conversion library's iterators over the UTF-16 units and the code
// points of a Vmc text, bound like the rest of the library (convert.h).
// The state is a plain record of the library's (a copy iterates on by
// itself); GetCurrent and GetNext answer 0 at the end.
#pragma once

#include <cstdint>

#include "platform/vmc/convert.h"
#include "standins/vmcconvert/vmcconvert_iter.h"

void VmcIteratorVmcToUtf16_Initialize(VmcIterVmcToUtf16* state, const char* text, int32_t* record);
bool VmcIteratorVmcToUtf16_HasNext(VmcIterVmcToUtf16* state);
void VmcIteratorVmcToUtf16_SkipCurrent(VmcIterVmcToUtf16* state);
uint16_t VmcIteratorVmcToUtf16_GetCurrent(VmcIterVmcToUtf16* state);
uint16_t VmcIteratorVmcToUtf16_GetNext(VmcIterVmcToUtf16* state);
bool VmcIteratorVmcToUtf16_HasNextInputUnit(VmcIterVmcToUtf16* state);
void VmcIteratorVmcToUtf16_SkipCurrentInputUnit(VmcIterVmcToUtf16* state);
VmcChar VmcIteratorVmcToUtf16_GetCurrentInputUnit(VmcIterVmcToUtf16* state);
VmcChar VmcIteratorVmcToUtf16_GetNextInputUnit(VmcIterVmcToUtf16* state);
void VmcIteratorVmcToUtf16_Reset(VmcIterVmcToUtf16* state);
// Writes the bytes consumed and the units delivered into the record.
void VmcIteratorVmcToUtf16_Finalize(VmcIterVmcToUtf16* state, int32_t* record);

void VmcIteratorVmcToUtf32_Initialize(VmcIterVmcToUtf32* state, const char* text, int32_t* record);
bool VmcIteratorVmcToUtf32_HasNext(VmcIterVmcToUtf32* state);
void VmcIteratorVmcToUtf32_SkipCurrent(VmcIterVmcToUtf32* state);
uint32_t VmcIteratorVmcToUtf32_GetCurrent(VmcIterVmcToUtf32* state);
uint32_t VmcIteratorVmcToUtf32_GetNext(VmcIterVmcToUtf32* state);
bool VmcIteratorVmcToUtf32_HasNextInputUnit(VmcIterVmcToUtf32* state);
void VmcIteratorVmcToUtf32_SkipCurrentInputUnit(VmcIterVmcToUtf32* state);
VmcChar VmcIteratorVmcToUtf32_GetCurrentInputUnit(VmcIterVmcToUtf32* state);
VmcChar VmcIteratorVmcToUtf32_GetNextInputUnit(VmcIterVmcToUtf32* state);
void VmcIteratorVmcToUtf32_Reset(VmcIterVmcToUtf32* state);
void VmcIteratorVmcToUtf32_Finalize(VmcIterVmcToUtf32* state, int32_t* record);
