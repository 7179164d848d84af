// Counter references: taking one (with the installation's instance for
// object 1), updating it in place and giving it back; the shared-memory
// counters and the exit routine's pulse.
#include <atomic>
#include <cassert>
#include <cstring>
#include <ctime>

#include "platform/env/registry.h"
#include "platform/hook/hook.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/os/fatal.h"
#include "platform/shm/perf_internal.h"

namespace {

// Objects and their counters in the layer's table.
bool listed(int counter, int object) {
    // The ranges must match the first numbers and counts that the block's layout uses: object 0
    // starts at counter 0 with 11 counters, object 1 at counter 11 with 4.
    return (object == 0 && counter >= 0 && counter <= 10) || (object == 1 && counter >= 11 && counter <= 14);
}

// Counter values are changed without the block's lock, by several processes at once, so each
// access to them has to be atomic.
std::atomic_ref<int32_t> at(int32_t* w) { return std::atomic_ref<int32_t>(*w); }

// The in-use instance named name, else a new one from the free list; its
// slot, or -1. The caller holds the lock.
int32_t take_instance(int32_t* object, const char* name) {
    // Word 7 of the object heads the in-use list, and word 9 of each instance holds the next slot,
    // -1 at the end.
    for (int32_t s = object[7]; s >= 0;) {
        int32_t* inst = perf_instance(object, s);
        if (!inst) break;
        if (strncmp(reinterpret_cast<char*>(inst + 1), name, PERF_INSTANCE_NAME_SIZE) == 0) return s;
        s = inst[9];
    }
    if (object[3] >= object[4]) {
        al_hook_log(__FILE__, __LINE__, "zperfdll", LOG_WARNING, "no more instances available");
        return -1;
    }
    // Unlinks the head of the free list; its word 9 names the next free slot.
    int32_t s = object[6];
    int32_t* inst = perf_instance(object, s);
    if (!inst) return -1;
    object[6] = inst[9];
    char* text = reinterpret_cast<char*>(inst + 1);
    // Zeroing the field first and copying at most size - 1 characters keeps the name terminated.
    memset(text, 0, PERF_INSTANCE_NAME_SIZE);
    strncpy(text, name, PERF_INSTANCE_NAME_SIZE - 1);
    // Word 11 counts references taken and word 12 references given back. The caller adds its own
    // reference while it still holds the lock.
    inst[11] = inst[12] = 0;
    // The slot may have served another name before, so its old values are cleared.
    for (int i = 0; i < object[5]; ++i) at(perf_item(object, s, i) + 1).store(0);
    inst[9] = -1;
    if (object[7] < 0) {
        object[7] = s;
    } else {
        // The new instance goes to the end of the in-use list, which is found by following word 9
        // until it is negative.
        int32_t* last = perf_instance(object, object[7]);
        while (last && last[9] >= 0) last = perf_instance(object, last[9]);
        if (last) last[9] = s;
    }
    object[3]++;
    return s;
}

// One update with 1 has a different effect by type: a count goes up by one, a timestamp takes the
// current time and a value becomes 1.
void pulse(perf_counter* ref) {
    if (!ref) return;
    if (ref->type == PERF_TYPE_COUNT) perf_counter_update(ref, 1);
    else if (ref->type == PERF_TYPE_TIMESTAMP) perf_counter_update(ref, 1);
    else perf_counter_update(ref, 1);
}

// A count is cumulative and keeps its total; the other types are markers that go back to 0.
void zero_unless_count(perf_counter* ref) {
    if (ref && ref->type != PERF_TYPE_COUNT) at(ref->value).store(0);
}

}  // namespace

// Maps or creates the block, checks the counter, joins an instance if the object has them, then
// resolves the type and value address once so that updates need no further walk. Null is an
// ordinary result, which the update and release functions ignore.
perf_counter* perf_counter_ref(int counter, int object) {
    if (al_startup_mode_a()) return nullptr;
    if (!perf_map_block(1)) {
        if (!perf_proc.link_failed_logged)
            al_hook_log(__FILE__, __LINE__, "zperfdll", 0, "could not link to Zelk Performance Data structure");
        perf_proc.link_failed_logged = true;
        return nullptr;
    }
    // The layer's table decides; a block of version 1 or less must also
    // hold the object with the counter's definition.
    int32_t* obj = perf_object(object);
    int index = -1;
    bool supported = listed(counter, object);
    // lay_out writes version 2, so a block laid out here skips this test. A null obj can then
    // pass, and the code below has to handle it.
    if (supported && perf_proc.version <= 1 && (!obj || !perf_definition(obj, counter, &index))) {
        al_hook_log(__FILE__, __LINE__, "zperfdll", LOG_WARNING,
                    "Counter type not supported, old version of the performance DLL");
        supported = false;
    }
    if (!supported) {
        al_hook_log(__FILE__, __LINE__, "zperfdll", 0,
                    "Unable to initialize counter %d in object %d\n", counter, object);
        return nullptr;
    }
    auto* ref = static_cast<perf_counter*>(mal_alloc(sizeof(perf_counter), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    if (!ref) {
        al_hook_log(__FILE__, __LINE__, "zperfdll", 0, "out of memory");
        return nullptr;
    }
    ref->object = object;
    ref->number = counter;
    // With slot -1, perf_counter_release leaves the instance lists alone.
    ref->slot = -1;
    // Object 1 has an instance per installation; a block that lacks the
    // object has none to give.
    if (obj ? obj[4] >= 0 : object == 1) {
        int32_t s = -1;
        if (!obj) {
            al_hook_log(__FILE__, __LINE__, "zperfdll", 0, "Incorrect object specification");
        } else {
            // Finding the instance and counting the reference must be one step under the lock, or
            // a release elsewhere could free the slot in between.
            if (perf_lock() != 0) {
                mal_free(ref);
                return nullptr;
            }
            s = take_instance(obj, get_qhv_name());
            if (s >= 0) perf_instance(obj, s)[11]++;
            perf_unlock();
        }
        if (s < 0) {
            al_hook_log(__FILE__, __LINE__, "zperfdll", 0, "Out of instances for object %d", object);
            mal_free(ref);
            return nullptr;
        }
        ref->slot = s;
    }
    int32_t* def = obj ? perf_definition(obj, counter, &index) : nullptr;
    if (!def) {
        al_hook_log(__FILE__, __LINE__, "zperfdll", 0, "Counter reference not initialized properly!");
        // Releasing, rather than just freeing, also gives back the instance reference taken above.
        perf_counter_release(ref);
        return nullptr;
    }
    ref->type = def[6];
    // The first word of an item is its size; the value is the second.
    ref->value = perf_item(obj, ref->slot, index) + 1;
    return ref;
}

void perf_counter_update(perf_counter* ref, int32_t value) {
    if (!ref) return;
    switch (ref->type) {
    case PERF_TYPE_COUNT: at(ref->value).fetch_add(value); break;
    // Here value is a command, not data: 1 stamps the current time in seconds, 0 clears it, and
    // anything else leaves the word unchanged.
    case PERF_TYPE_TIMESTAMP:
        if (value == 1) at(ref->value).store(static_cast<int32_t>(time(nullptr)));
        else if (value == 0) at(ref->value).store(0);
        break;
    case PERF_TYPE_VALUE: at(ref->value).store(value); break;
    default:
        al_hook_log(__FILE__, __LINE__, "zperfdll", 0, "Unknown counter type %ld for counter %ld\n",
                    static_cast<long>(ref->type), static_cast<long>(ref->number));
    }
}

void perf_counter_release(perf_counter* ref) {
    if (!ref) return;
    int32_t* obj = perf_object(ref->object);
    if (obj && obj[4] >= 0 && ref->slot >= 0 && perf_lock() == 0) {
        int32_t prev = -1;
        int32_t s = obj[7];
        // The list is singly linked, so the walk remembers the previous slot, which is needed to
        // unlink this one.
        while (s >= 0 && s != ref->slot) {
            prev = s;
            s = perf_instance(obj, s)[9];
        }
        if (s < 0) {
            al_hook_log(__FILE__, __LINE__, "zperfdll", 0, "Chain of in-use instances not correct");
        } else {
            int32_t* inst = perf_instance(obj, s);
            // The slot is freed when the releases catch up with the references taken: with word 11
            // at 3, the first two releases only raise word 12, and the third makes it 3 and
            // unlinks the instance.
            if (++inst[12] >= inst[11]) {
                if (prev < 0) obj[7] = inst[9];
                else perf_instance(obj, prev)[9] = inst[9];
                // The slot goes to the front of the free list, so it is the next one handed out.
                inst[9] = obj[6];
                obj[6] = s;
                obj[3]--;
                inst[11] = inst[12] = 0;
            }
        }
        perf_unlock();
    }
    mal_free(ref);
}

void perf_counter_release_zero(perf_counter* ref) {
    // The zero must be stored before the release, which frees ref and may let another name take
    // the slot.
    if (ref && (ref->type == PERF_TYPE_VALUE || ref->type == PERF_TYPE_TIMESTAMP)) at(ref->value).store(0);
    perf_counter_release(ref);
}

void perf_shm_start(void) {
    perf_counter** r = perf_proc.shm_refs;
    // The first reference doubles as the started mark, so a repeated start does not take the
    // references twice.
    if (r[0]) return;
    r[0] = perf_counter_ref(PERF_SHM_ATTACHES, 1);
    r[1] = perf_counter_ref(PERF_SHM_TOTAL, 1);
    r[2] = perf_counter_ref(PERF_SHM_USED, 1);
    r[3] = perf_counter_ref(PERF_SHM_STARTED, 1);
    pulse(r[3]);
}

void perf_shm_stop(void) {
    perf_counter** r = perf_proc.shm_refs;
    // The start marker is cleared while its reference is still held; the pointers are nulled
    // afterwards so that perf_shm_start can take new ones.
    zero_unless_count(r[3]);
    for (int i = 0; i < 4; ++i) {
        perf_counter_release(r[i]);
        r[i] = nullptr;
    }
}

// Clears only the total and used figures; the references stay valid for later updates.
void perf_shm_clear(void) {
    for (int i = 1; i <= 2; ++i) {
        perf_counter* ref = perf_proc.shm_refs[i];
        if (!ref) continue;
        if (ref->type == PERF_TYPE_VALUE || ref->type == PERF_TYPE_TIMESTAMP) at(ref->value).store(0);
        else
            al_hook_log(__FILE__, __LINE__, "zperfdll", 0, "Unknown counter type %ld for counter %ld\n",
                        static_cast<long>(ref->type), static_cast<long>(ref->number));
    }
}

void perf_shm_sizes(uint64_t total, uint64_t used) {
    // The counter words are 32-bit signed, so larger sizes are capped: 3 GiB (3221225472) is shown
    // as 2147483647.
    perf_counter_update(perf_proc.shm_refs[1], static_cast<int32_t>(total > INT32_MAX ? INT32_MAX : total));
    perf_counter_update(perf_proc.shm_refs[2], static_cast<int32_t>(used > INT32_MAX ? INT32_MAX : used));
}

void perf_shm_attach_count(int32_t count) { perf_counter_update(perf_proc.shm_refs[0], count); }

void perf_exit_pulse(void) {
    // Only into a block that the installation has: a crash creates none.
    if (!perf_map_block(0)) return;
    perf_counter* a = perf_counter_ref(PERF_EXIT_COUNT, 0);
    perf_counter* b = perf_counter_ref(PERF_EXIT_MARK, 0);
    // A count keeps the added one, while any other type shows its pulse only until it is zeroed
    // just below.
    pulse(a);
    pulse(b);
    zero_unless_count(a);
    zero_unless_count(b);
    perf_counter_release(a);
    perf_counter_release(b);
}

namespace {
// The process end (os/) pulses through the platform's hook, set before any
// other initialiser of the library runs.
__attribute__((constructor(101))) void set_hook(void) { al_hook.exit_pulse = perf_exit_pulse; }
}  // namespace
