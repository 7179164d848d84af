// Moving and copying files by name. Both return 0, or -1 with errno and
// al_last_error set; a target is replaced whole or not at all.
#pragma once

// Moves from to to, replacing an existing target. Fails unless from exists
// and is writable, and when both names are the same file (EPERM). Across
// devices the file is copied and the source removed.
int hal_rename(const char* from, const char* to);
// Copies from onto to (created 0666 less the umask, or keeping an existing
// target's permission bits). A copy onto itself fails with EPERM; a failed
// copy leaves the target as it was.
int hal_copy_file(const char* from, const char* to);
