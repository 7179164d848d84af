// Helpers shared by the calendar module's files.
#pragma once

#include <cstdint>

// Today's date from the platform clock, local or UTC: year, month 1-12, day.
// A clock that fails ends the process.
void greg_now(bool utc, int32_t* year, int32_t* month, int32_t* day);
