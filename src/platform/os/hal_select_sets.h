// The descriptor sets of the IO wait loop's select and the operations that
// keep them. The wait loop owns the record: before a select it copies each
// registered set over its ready set, afterwards it reads the ready sets.
#pragma once

#include <cstdint>

enum { AL_FD_SET_SIZE = 64 };

// One descriptor set: the descriptors in the order they were added.
struct AlFdSet {
    uint32_t count;              // descriptors in use, at most AL_FD_SET_SIZE
    int32_t fd[AL_FD_SET_SIZE];
};

struct AlSelectSets {
    AlFdSet ready_read;      // readable after the last select
    AlFdSet read;            // registered for reading
    AlFdSet ready_except;    // with an exception after the last select
    AlFdSet except;          // registered for exceptions
    AlFdSet ready_write;     // writable after the last select
    AlFdSet write;           // registered for writing
    int32_t read_limit;      // highest registered read descriptor + 1
    int32_t write_limit;     // highest registered write descriptor + 1
    int32_t except_limit;    // highest registered exception descriptor + 1
};

// The process's own record.
AlSelectSets* al_select_sets_own(void);
// The record that the wait loop used last; NULL before its first select.
AlSelectSets* al_select_sets_current(void);
// Called by the wait loop with the record it selects on.
void al_select_sets_set_current(AlSelectSets* sets);

// On the current record (no effect, or 0, while there is none). Adding to a
// set that holds 64 descriptors does nothing; removing takes the first equal
// descriptor out and keeps the order of the rest.
void al_fd_add_read(int fd);
void al_fd_remove_read(int fd);
void al_fd_remove_ready_read(int fd);
int al_fd_ready_read(int fd);
void al_fd_add_write(int fd);
void al_fd_remove_write(int fd);
int al_fd_ready_write(int fd);

// On a given record.
void al_sets_add_ready_write(AlSelectSets* sets, int fd);
void al_sets_remove_ready_write(AlSelectSets* sets, int fd);
void al_sets_clear_ready_write(AlSelectSets* sets);
void al_sets_add_except(AlSelectSets* sets, int fd);
void al_sets_remove_except(AlSelectSets* sets, int fd);
void al_sets_add_ready_except(AlSelectSets* sets, int fd);
void al_sets_clear_ready_except(AlSelectSets* sets);
int al_sets_ready_except(AlSelectSets* sets, int fd);

// On a single set.
void al_fdset_add(AlFdSet* set, int fd);
void al_fdset_clear(AlFdSet* set);

// Empties every set of the process's own record and zeroes its limits.
void al_select_sets_clear(void);
