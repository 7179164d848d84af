// The layer's clock, the run-time library's 32-bit time functions and sleeping.
#pragma once

#include <cstdint>
#include <ctime>

// Seconds since 1970: the shared timer block's time while that block is
// active, else the system clock. Which one is decided at the first call.
int32_t al_time(void);

// The run-time library's time functions in 32-bit seconds.
int32_t hal_time(int32_t* out);
struct tm* hal_gmtime(const int32_t* t);
struct tm* hal_localtime(const int32_t* t);
// -1 with EOVERFLOW when the time does not fit 32 bits.
int32_t hal_mktime(struct tm* tm);

void hal_sleep_ms(int32_t milliseconds);
// Waits through a select with no descriptors.
void hal_sleep_us(int32_t microseconds);
