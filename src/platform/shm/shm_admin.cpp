// Administration of the segment: its figures, the directory print, removal,
// reset, the flags word and the mailbox words.
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/host/shm_posix.h"
#include "platform/shm/perf.h"
#include "platform/shm/shm_internal.h"
#include "platform/shm/shm_store.h"

namespace {

// Indexed by directory slot, so the order is fixed: entry 7 must stay "Db driver DD" because
// SHM_SLOT_DBDD is 7. The array length is SHM_SLOTS, so an entry left out would become a null name
// in the print.
const char* const SLOT_NAMES[SHM_SLOTS] = {
    "Reserved",     "Objects",  "not used",     "not used",      "not used",    "Security Files",
    "Compnrs",      "Db driver DD", "not used", "Date Currency", "not used",    "Zshell Cmd",
    "Audit SeqNr",  "Options",  "not used",     "Shm Timer",
};

// A pointer as the status lines show it: hex digits after "0x".
unsigned long hex(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

// Used when the caller passes no print function; the argument is ignored.
int print_stderr(void*, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vfprintf(stderr, format, ap);
    va_end(ap);
    return n;
}

// Attaches for one call when the process is not attached: whether it did.
int attach_for_call(bool* attached_here) {
    *attached_here = false;
    // link_shm counts every call, so a process that is already attached is left as it is and
    // attached_here stays false.
    if (shm_get_base()) return 0;
    int r = link_shm(nullptr);
    *attached_here = r == 0;
    return r;
}

void detach_after_call(bool attached_here) {
    // Only an attach made by the matching attach_for_call is undone, so the caller's own attach
    // count is the same before and after.
    if (attached_here && shm_proc.header) unlink_shm();
}

}  // namespace

// The header is read without the segment lock, so the figures may belong to slightly different
// moments. The total covers all segments: a size of 1 MiB with a count of 3 gives 3 MiB.
int shm_get_info(AlShmInfo* info) {
    assert(info);
    *info = AlShmInfo{};
    AlShmSegmentHeader* h = shm_get_base();
    if (!h) return -1;
    info->attach_address = reinterpret_cast<uintptr_t>(h->attach_address);
    info->total_size = h->segment_size * h->segment_count;
    info->free_bytes = h->segments[0].free_bytes;
    info->attach_count = h->attach_count;
    return 0;
}

int shm_print_status(void*, shm_print_fn print, void* argument) {
    bool attached_here = false;
    if (attach_for_call(&attached_here) != 0) return 1;
    if (!print) print = print_stderr;
    for (int slot = 0; slot < SHM_SLOTS; ++slot) {
        void* value = shm_slot_get(slot);
        const char* name = SLOT_NAMES[slot];
        if (slot == SHM_SLOT_OBJECTS && value) {
            // The type word chooses the wording: one bit selects directory service or nodes,
            // another static or dynamic.
            int type = ShmGetType();
            print(argument,
                  (type & SHM_TYPE_SDS) ? "%-20s\t0x%08lx version 0x%08x (caller is using %s shm directory service)\n"
                                        : "%-20s\t0x%08lx version 0x%08x (caller is using %s shm nodes )\n",
                  name, hex(value), ShmGetVersion(value), (type & SHM_TYPE_STATIC) ? "static" : "dynamic");
        } else if (slot == SHM_SLOT_DATECURR && value) {
            // This slot points to a 64-bit time in seconds, not to text.
            time_t mtime = static_cast<time_t>(*static_cast<const int64_t*>(value));
            // Both the fallback and the strftime format carry the newline, because the print
            // format for this line has none.
            char text[64] = "?\n";
            struct tm tm {};
            if (localtime_r(&mtime, &tm)) strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y\n", &tm);
            print(argument, "%-20s\t0x%08lx mtime: %s", name, hex(value), text);
        } else {
            // Slot 4 is labelled "Objects" when it holds something and the regular objects slot is
            // empty.
            if (slot == 4 && value && !shm_slot_get(SHM_SLOT_OBJECTS)) name = "Objects";
            print(argument, "%-20s\t0x%08lx\n", name, hex(value));
        }
        // Puts a blank line after slots 3, 7, 11 and 15, so the listing reads in groups of four.
        if (slot % 4 == 3) print(argument, "\n");
    }
    detach_after_call(attached_here);
    return 0;
}

// A segment that cannot be attached is reported as 0, the same as a successful removal. The check
// for other processes and the removal are done under one hold of the segment lock.
int shm_remove(void*) {
    bool attached_here = false;
    if (attach_for_call(&attached_here) != 0) return 0;
    AlShmSegmentHeader* h = shm_proc.header;
    if (shm_lock() != 0) {
        detach_after_call(attached_here);
        return -1;
    }
    bool others = shm_others_attached();
    // The header's count can disagree with what shm_others_attached finds, so with others present
    // at least 2 is assumed. With a stored count of 1 the message still reports 1 other attach
    // rather than 0.
    int32_t count = others ? (h->attach_count > 1 ? h->attach_count : 2) : 1;
    fprintf(stderr, "# of attaches = %lu\n", static_cast<unsigned long>(count - 1));
    if (others) {
        fprintf(stderr, "Cannot remove ..# of attaches not eq 0\n ");
        shm_unlock();
        detach_after_call(attached_here);
        return -1;
    }
    // Set before the name goes, while the lock is held, so a process that reaches this mapping
    // later can tell that it is being removed.
    h->removed = 1;
    host_shm_unlink(shm_proc.name);
    perf_shm_clear();
    // h points into the mapping and must not be used after this, which is why neither shm_unlock
    // nor detach_after_call follows.
    shm_forget();  // unmaps, closes the object and drops its locks
    return 0;
}

// Returns the segment to its empty state but keeps the magic, sizes, flags, attach count and
// mailbox words of the header. Pointers into the segment that this process still holds lead to
// cleared memory afterwards.
int shm_reset(void*) {
    bool attached_here = false;
    if (attach_for_call(&attached_here) != 0) return -1;
    AlShmSegmentHeader* h = shm_proc.header;
    if (shm_lock() != 0) {
        detach_after_call(attached_here);
        return -1;
    }
    // Blocks of other processes would turn to zeros under them.
    if (shm_others_attached()) {
        al_hook_log(__FILE__, __LINE__, "shared memory", 0,
                    "Cannot reset shared memory: %d other processes are attached", h->attach_count - 1);
        shm_unlock();
        detach_after_call(attached_here);
        return -1;
    }
    for (int i = 1; i < SHM_SEGMENT_ENTRIES; ++i) h->segments[i] = AlShmSegment{};
    size_t head = shm_header_size();
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds the header up to whole pages, since decommitting works on pages and the header must
    // survive. With 4096-byte pages, a header of 500 bytes gives keep = 4096.
    size_t keep = (head + page - 1) / page * page;
    uint64_t total = h->segment_size * h->segment_count;
    // Everything past the kept pages is handed to host_shm_decommit instead of being written with
    // zeros. If the segment is no larger than keep, the memset below covers it alone and is
    // limited to its real size.
    if (total > keep) host_shm_decommit(shm_proc.fd, keep, total - keep);
    else keep = static_cast<size_t>(total);
    // Clears the rest of the last header page, from the end of the header up to keep.
    memset(reinterpret_cast<char*>(h) + head, 0, keep - head);
    AlShmSegment* seg = &h->segments[0];
    seg->base = reinterpret_cast<char*>(h);
    // Allocation starts again directly after the header, so first_free and free_bytes both have to
    // leave out the same head bytes.
    seg->first_free = seg->base + head;
    seg->free_bytes = h->segment_size - head;
    h->attach_address = h;
    // shm_slot_set requires the lock, which is still held here; readers without the lock see each
    // slot turn null.
    for (int slot = 0; slot < SHM_SLOTS; ++slot) shm_slot_set(slot, nullptr);
    shm_update_size_counters();
    shm_unlock();
    detach_after_call(attached_here);
    return 0;
}

int shm_set_flags(uint32_t flags) {
    AlShmSegmentHeader* h = shm_get_base();
    if (!h) return -1;
    if (shm_lock() != 0) return -1;
    h->flags = flags;
    shm_unlock();
    return 0;
}

// Recording is all that happens to a command here, apart from attach and detach, which also change
// the header's attach count.
int shm_send_command(int command, int argument) {
    AlShmSegmentHeader* h = shm_get_base();
    // The lock is tried only when a header exists; both failures give the same message and result.
    if (!h || shm_lock() != 0) {
        al_hook_log(__FILE__, __LINE__, "shared memory", 0, "Failed to send command %d, arg %d to SHMSERV", command,
                    argument);
        return -1;
    }
    h->command = command;
    h->argument = argument;
    if (command == SHM_CMD_ATTACH) h->attach_count++;
    // The count stops at 0, so a surplus detach leaves it there instead of making it negative.
    if (command == SHM_CMD_DETACH && h->attach_count > 0) h->attach_count--;
    // Published before the unlock, so the counter follows the header's count in the same order as
    // the changes.
    if (command == SHM_CMD_ATTACH || command == SHM_CMD_DETACH) perf_shm_attach_count(h->attach_count);
    shm_unlock();
    return 0;
}

// This is a check and not a reservation: no lock is taken, so another process may use the bytes
// before the caller allocates.
AlShmSegmentHeader* shm_have_space(uint64_t bytes) {
    AlShmSegmentHeader* h = shm_get_base();
    return h && h->segments[0].free_bytes >= bytes ? h : nullptr;
}

// A result of 0 can mean not attached, a different id or a count that is really 0.
int shm_attach_count_of(int32_t id) {
    AlShmSegmentHeader* h = shm_get_base();
    return h && h->segments[0].id == id ? h->attach_count : 0;
}

int shm_constant(void) { return 100; }

// Both words are read under the lock, so they belong to the same command. Nothing is cleared, and
// a second call returns the same pair until another command is sent.
int shm_receive_command(int32_t* command, int32_t* argument) {
    assert(command && argument);
    AlShmSegmentHeader* h = shm_get_base();
    if (!h || shm_lock() != 0) {
        al_hook_log(__FILE__, __LINE__, "shared memory", 0, "Failed to get command for SHMSERV");
        return -1;
    }
    *command = h->command;
    *argument = h->argument;
    shm_unlock();
    return 0;
}

namespace {

// The entries are positional and must follow the member order of AlShmComboTable. Several members
// share a type, such as remove, link, attach and reset, so swapping two of them would still
// compile.
const AlShmComboTable own_table = {
    shm_get_info, shm_brk,      shm_create, shm_print_status, shm_remove,
    unlink_shm,   shm_attach_count, link_shm, shm_attach,     shm_lock,
    shm_unlock,   shm_reset,    shm_set_nospace_handler, shm_get_base, shm_not_attached,
};

// Null until AlShmSetCombo is called, so the first call returns null as the previous table.
const AlShmComboTable* host_table = nullptr;

}  // namespace

const AlShmComboTable* shm_combo_table(void) { return &own_table; }

const AlShmComboTable* AlShmSetCombo(const AlShmComboTable* table) {
    const AlShmComboTable* old = host_table;
    // Only the pointer is kept, so the table has to stay alive as long as it is set.
    host_table = table;
    return old;
}
