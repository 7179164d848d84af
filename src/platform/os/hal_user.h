// The account name of the process's user.
#pragma once

#include <cstdint>

enum { HAL_USER_NAME_SIZE = 257 };

// The name of the process's (effective) user into buffer, which holds
// HAL_USER_NAME_SIZE bytes, or into a static buffer when buffer is NULL.
// Returns the buffer, or NULL on failure.
char* hal_user_name(char* buffer);
// The name as "host\user" (the machine stands for the domain). *size is the
// buffer's size on entry and the name's length on success; 0 on success,
// else the error number with buffer emptied (ERANGE: *size gives the room
// needed).
int hal_user_name_sam(char* buffer, int32_t* size);
