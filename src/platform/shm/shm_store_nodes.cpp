// Node mode of the object store: chains of nodes by file name (and heads by
// short name), each node checked against the file's last-write time.
#include <strings.h>
#include <sys/stat.h>

#include <atomic>
#include <cassert>
#include <cctype>
#include <cstring>

#include "platform/env/env.h"
#include "platform/shm/shm.h"
#include "platform/shm/shm_links.h"
#include "platform/shm/shm_store.h"
#include "platform/text/snprintf.h"

namespace {

// The root when it can be used: attached, current version, buckets built.
ShmNodeRoot* usable_root(void) {
    ShmNodeRoot* root = shm_store.node_root;
    if (!root || shm_not_attached() || root->version != SHM_STORE_VERSION) return nullptr;
    // A count of 0 must be refused here, since the callers take remainders by it and index the
    // arrays. Acquire keeps their later reads of the root behind this load.
    if (!std::atomic_ref<uint32_t>(root->bucket_count).load(std::memory_order_acquire)) return nullptr;
    return root;
}

// Sums position times multiplier times character, wrapping at 32 bits. "ab" with m = 3 gives
// 1*3*97 + 2*3*98 = 879. Characters count as signed, so bytes from 0x80 up add a negative value.
// Stored chains depend on this formula, so a change would make registered nodes unreachable.
uint32_t weighted_sum(const char* text, uint32_t m, size_t limit, bool lower) {
    uint32_t h = 0;
    for (size_t i = 0; i < limit && text[i]; ++i) {
        signed char c = static_cast<signed char>(lower ? tolower(static_cast<unsigned char>(text[i])) : text[i]);
        h += static_cast<uint32_t>(i + 1) * m * static_cast<uint32_t>(static_cast<int32_t>(c));
    }
    return h;
}

bool has_paccomb(const char* p) { return p && *p; }

uint32_t file_bucket(const ShmNodeRoot* r, const char* file_name, const char* paccomb) {
    uint32_t h = has_paccomb(paccomb) ? weighted_sum(paccomb, r->multiplier, SIZE_MAX, false) % r->bucket_count : 0;
    // Lower-cased because the chains are compared with strcasecmp: names differing in case must
    // land in the same bucket. Characters after the 255th do not affect the bucket, but the
    // comparison still covers them.
    h += weighted_sum(file_name, r->multiplier, 255, true);
    return h % r->bucket_count;
}

// True for names that begin with "tt" or have "tt" as second and third characters. s[2] is read
// only after s[1] proved to be 't', so a short string is not overrun.
bool tools_short_name(const char* s) { return s[0] && s[1] == 't' && (s[0] == 't' || s[2] == 't'); }

uint32_t short_bucket(const ShmNodeRoot* r, const char* short_name, const char* paccomb) {
    uint32_t h = 0;
    // Names accepted by tools_short_name leave the combination out of the hash, matching the
    // lookup, which skips the comparison for them.
    if (has_paccomb(paccomb) && !tools_short_name(short_name))
        h = weighted_sum(paccomb, r->multiplier, SIZE_MAX, false) % r->bucket_count;
    h += weighted_sum(short_name, r->multiplier, SIZE_MAX, false);
    return h % r->bucket_count;
}

// The file's last-write time in ns since 1970, or -1 when it cannot be found.
int64_t last_write(const char* file) {
    struct stat st {};
    if (stat(file, &st) != 0) return -1;
    // 2 s and 5 ns become 2000000005.
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int64_t node_time(const ShmNode* n) {
    return static_cast<int64_t>((static_cast<uint64_t>(n->time_high) << 32) | n->time_low);
}

bool valid(const ShmNode* n) {
    // The file is left unexamined only when the store is static and no node allocator is
    // installed; a process that can register nodes checks the time even in static mode.
    if (ShmIsStatic() && !shm_store.node_alloc) return true;
    int64_t t = last_write(n->file_name);
    // A file that cannot be examined gives -1 and makes the node invalid.
    return t >= 0 && t == node_time(n);
}

}  // namespace

void* shmGetObjectByFN(const char* file_name, const char* paccomb) {
    ShmNodeRoot* r = usable_root();
    if (!r || !file_name) return nullptr;
    // The first node with the name decides: if it is stale the answer is null and the rest of the
    // chain is not tried. Registration puts new nodes at the head, so a fresh copy is met before a
    // stale one.
    for (ShmNode* n = shm_link_load(r->by_file[file_bucket(r, file_name, paccomb)]); n; n = shm_link_load(n->next))
        if (strcasecmp(n->file_name, file_name) == 0) return valid(n) ? n->object : nullptr;
    return nullptr;
}

void* shmGetObjectByShortName(const char* short_name, const char* paccomb) {
    ShmNodeRoot* r = usable_root();
    if (!r || !short_name) return nullptr;
    // Registration here links file-name chains only; short-name chains are
    // built by the installation's node-table loader.
    bool tools = tools_short_name(short_name);
    // A null combination becomes the empty string, which matches nodes whose paccomb is all zero.
    const char* pc = paccomb ? paccomb : "";
    for (ShmNode* n = shm_link_load(r->by_short[short_bucket(r, short_name, paccomb)]); n; n = shm_link_load(n->next)) {
        if (strcmp(n->short_name, short_name) != 0) continue;
        if (!tools && strncmp(n->paccomb, pc, SHM_PACCOMB_SIZE) != 0) continue;
        return valid(n) ? n->object : nullptr;
    }
    return nullptr;
}

void* ShmGetVmcObject(const char* path) {
    char file[1024];
    if (al_snprintf(file, sizeof file, "%s/%s", get_qhv_dir(), path) < 0) return nullptr;
    // Without a combination the bucket depends on the file name alone.
    return shmGetObjectByFN(file, nullptr);
}

int shmAddObjectToShm(const char* paccomb, const char* file_name, const char* short_name, void* object) {
    if (!file_name || !short_name) return -1;
    if (!usable_root()) return -1;
    // 2 reports that a valid node exists already. A stale one answers null here, so registration
    // goes on.
    if (shmGetObjectByFN(file_name, paccomb)) return 2;
    if (!shm_store.node_alloc) return -1;
    if (has_paccomb(paccomb) && strlen(paccomb) >= SHM_PACCOMB_SIZE) return -1;  // refused, never cut
    if (shm_lock() != 0) return -1;
    ShmNodeRoot* r = shm_store.node_root;
    int result = -1;
    int64_t t = last_write(file_name);
    // Each allocation is tried only if the step before succeeded, so a non-null scopy proves that
    // the time, the node and both copies are there.
    auto* n = t < 0 ? nullptr : static_cast<ShmNode*>(shm_store.node_alloc(sizeof(ShmNode)));
    size_t fl = strlen(file_name) + 1, sl = strlen(short_name) + 1;
    char* fcopy = n ? static_cast<char*>(shm_store.node_alloc(fl)) : nullptr;
    char* scopy = fcopy ? static_cast<char*>(shm_store.node_alloc(sl)) : nullptr;
    if (scopy) {
        memcpy(fcopy, file_name, fl);
        memcpy(scopy, short_name, sl);
        n->file_name = fcopy;
        n->short_name = scopy;
        // The terminating NUL comes from the zero-filled allocation; the length check above leaves
        // room for it.
        if (has_paccomb(paccomb)) memcpy(n->paccomb, paccomb, strlen(paccomb));
        n->object = object;
        n->kind = SHM_NODE_KIND;
        n->time_high = static_cast<uint32_t>(static_cast<uint64_t>(t) >> 32);
        n->time_low = static_cast<uint32_t>(static_cast<uint64_t>(t));
        ShmNode*& head = r->by_file[file_bucket(r, file_name, paccomb)];
        n->next = head;
        // Published last, after every field and next are set, because readers walk the chain
        // without the lock and may see the node at once.
        shm_link_publish(head, n);
        result = 0;
    }
    shm_unlock();
    return result;
}
