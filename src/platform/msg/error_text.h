// Texts of error numbers: errno values, system error codes (the layer's
// stand-in for the Windows last error, which holds errno values here) and
// database error codes. Each answers a static text.
#pragma once

#include <cstdint>

// The text of the current errno, or "Error %d" for a number the run-time
// does not know. errno and al_last_error both equal that errno on return.
const char* errno_text(void);

// The system's text of an error code, without a final line end; "Error %d"
// for a code the system does not know.
const char* win_error_text(int32_t code);

// The empty text for 0; for a code up to 1000 the first text of the error
// table, or "zdb_errno %d" when the table lacks it; above 1000 "database
// error %d" with the code less 1000.
const char* zdb_error_text(int32_t code);
