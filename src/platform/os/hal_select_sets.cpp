// Operations on AlSelectSets: adding and removing descriptors in the
// registered sets (keeping each limit one above the highest registered
// descriptor) and testing and editing the ready sets.
#include "platform/os/hal_select_sets.h"

#include <cassert>
#include <cstring>

namespace {

AlSelectSets own_sets;
AlSelectSets* current_sets = nullptr;

bool fdset_has(const AlFdSet* set, int fd) {
    assert(set->count <= AL_FD_SET_SIZE);
    for (uint32_t i = 0; i < set->count; ++i)
        if (set->fd[i] == fd) return true;
    return false;
}

void fdset_remove(AlFdSet* set, int fd) {
    assert(set->count <= AL_FD_SET_SIZE);
    for (uint32_t i = 0; i < set->count; ++i) {
        if (set->fd[i] != fd) continue;
        memmove(&set->fd[i], &set->fd[i + 1], (set->count - i - 1) * sizeof set->fd[0]);
        --set->count;
        return;
    }
}

// Registers fd and raises the limit to fd + 1 when it is lower; a full set
// takes neither.
void register_fd(AlFdSet* set, int32_t* limit, int fd) {
    if (set->count >= AL_FD_SET_SIZE) return;
    al_fdset_add(set, fd);
    if (*limit < fd + 1) *limit = fd + 1;
}

// Unregisters fd; when it set the limit, the limit becomes one above the
// highest descriptor still registered (0 when none is).
void unregister_fd(AlFdSet* set, int32_t* limit, int fd) {
    fdset_remove(set, fd);
    if (fd + 1 != *limit) return;
    int32_t highest = -1;
    for (uint32_t i = 0; i < set->count; ++i)
        if (set->fd[i] > highest) highest = set->fd[i];
    *limit = highest + 1;
}

}  // namespace

AlSelectSets* al_select_sets_own(void) { return &own_sets; }
AlSelectSets* al_select_sets_current(void) { return current_sets; }
void al_select_sets_set_current(AlSelectSets* sets) { current_sets = sets; }

void al_fd_add_read(int fd) {
    if (current_sets) register_fd(&current_sets->read, &current_sets->read_limit, fd);
}
void al_fd_remove_read(int fd) {
    if (current_sets) unregister_fd(&current_sets->read, &current_sets->read_limit, fd);
}
void al_fd_remove_ready_read(int fd) {
    if (current_sets) fdset_remove(&current_sets->ready_read, fd);
}
int al_fd_ready_read(int fd) { return current_sets && fdset_has(&current_sets->ready_read, fd); }
void al_fd_add_write(int fd) {
    if (current_sets) register_fd(&current_sets->write, &current_sets->write_limit, fd);
}
void al_fd_remove_write(int fd) {
    if (current_sets) unregister_fd(&current_sets->write, &current_sets->write_limit, fd);
}
int al_fd_ready_write(int fd) { return current_sets && fdset_has(&current_sets->ready_write, fd); }

void al_sets_add_ready_write(AlSelectSets* sets, int fd) { al_fdset_add(&sets->ready_write, fd); }
void al_sets_remove_ready_write(AlSelectSets* sets, int fd) { fdset_remove(&sets->ready_write, fd); }
void al_sets_clear_ready_write(AlSelectSets* sets) { al_fdset_clear(&sets->ready_write); }
void al_sets_add_except(AlSelectSets* sets, int fd) { register_fd(&sets->except, &sets->except_limit, fd); }
void al_sets_remove_except(AlSelectSets* sets, int fd) {
    unregister_fd(&sets->except, &sets->except_limit, fd);
}
void al_sets_add_ready_except(AlSelectSets* sets, int fd) { al_fdset_add(&sets->ready_except, fd); }
void al_sets_clear_ready_except(AlSelectSets* sets) { al_fdset_clear(&sets->ready_except); }
int al_sets_ready_except(AlSelectSets* sets, int fd) { return fdset_has(&sets->ready_except, fd); }

void al_fdset_add(AlFdSet* set, int fd) {
    assert(set->count <= AL_FD_SET_SIZE);
    if (set->count < AL_FD_SET_SIZE) set->fd[set->count++] = fd;
}
void al_fdset_clear(AlFdSet* set) { set->count = 0; }

void al_select_sets_clear(void) { own_sets = AlSelectSets{}; }
