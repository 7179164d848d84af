// The layer's stand-in for the Windows last error: a process-wide number set
// together with errno by every failing file and host call.
#pragma once

extern int al_last_error;

// Sets errno and al_last_error to the same value.
void al_set_error(int err);
