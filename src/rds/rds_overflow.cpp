// The overflow file of an RDS: named "<tmp>/qp<pid>.<counter>", created
// exclusively with mode 0600 (an existing name uses up its counter value),
// read and written through a write-back cache of file blocks. Files left by processes that no longer run are removed when the
// process forms its name prefix.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dbsbase/err/dbs_errno.h"
#include "platform/env/env.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/text/snprintf.h"
#include "platform/tmpfile/tmpfile.h"
#include "rds/report/qs_error.h"
#include "rds/rds_internal.h"

namespace {

// The process's name prefix and the counter of attempts.
char prefix[4096];
bool have_prefix = false;
bool swept = false;
uint32_t counter = 0;

// The process of an overflow file's name "qp<digits>.<hex>" (at least six
// digits), or 0.
long overflow_owner(const char* name, void*) {
    if (strncmp(name, "qp", 2) != 0) return 0;
    const char* p = name + 2;
    char* end = nullptr;
    long pid = strtol(p, &end, 10);
    if (end == p || end - p < 6 || *end != '.' || pid <= 0) return 0;
    const char* hex = end + 1;
    if (!*hex || strspn(hex, "0123456789abcdef") != strlen(hex)) return 0;
    return pid;
}

// Removes the overflow files of dead processes: regular files of this user.
void remove_stale(const char* dir) { al_tmp_remove_dead(dir, overflow_owner, nullptr, 0); }

int next_name(char* name, size_t size, void*) {
    int rc = al_snprintf(name, size, "%s%x", prefix, counter);
    counter++;
    if (rc < 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return 0;
}

// Writes a dirty block and the dirty cached blocks right behind it in the
// file (a run of full blocks, at most RDS_OVF_AHEAD in all) in one call.
int write_block(RDS* rds, RdsOvfBlock* b) {
    RdsOverflow* o = rds->ovf_stream;
    RdsOvfBlock* run[RDS_OVF_AHEAD];
    int32_t k = 0;
    run[k++] = b;
    while (k < RDS_OVF_AHEAD && run[k - 1]->valid == RDS_OVF_BLOCK) {
        const int64_t no = b->no + k;
        if (no >= o->map_len || o->slot_of[no] <= 0) break;
        RdsOvfBlock* next = &o->blocks[o->slot_of[no] - 1];
        if (!next->dirty || next->valid <= 0) break;
        run[k++] = next;
    }
    const int64_t at = b->no * RDS_OVF_BLOCK;
    const int64_t want = (k - 1) * int64_t{RDS_OVF_BLOCK} + run[k - 1]->valid;
    int64_t done = 0;
    while (done < want) {
        iovec iov[RDS_OVF_AHEAD];
        int n = 0;
        for (int32_t j = static_cast<int32_t>(done / RDS_OVF_BLOCK); j < k; ++j, ++n) {
            const int64_t from = std::max<int64_t>(done - j * int64_t{RDS_OVF_BLOCK}, 0);
            iov[n].iov_base = run[j]->data + from;
            iov[n].iov_len = static_cast<size_t>(run[j]->valid - from);
        }
        ssize_t r = pwritev(o->fd, iov, n, at + done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            int e = r < 0 ? errno : EIO;
            dbs_errno = e;
            qs_error("swrite error %d", e);
            return -1;
        }
        done += r;
    }
    for (int32_t j = 0; j < k; ++j) run[j]->dirty = 0;
    if (at + want > o->file_len) o->file_len = at + want;
    return 0;
}

// Notes that block no is in slot (slot -1: in none); the map grows with
// the file.
bool map_block(RDS* rds, int64_t no, int32_t slot) {
    RdsOverflow* o = rds->ovf_stream;
    if (no >= o->map_len) {
        if (slot < 0) return true;
        int64_t len = o->map_len ? o->map_len * 2 : 256;
        while (len <= no) len *= 2;
        if (len * 4 > INT32_MAX) return false;
        auto* map = static_cast<int32_t*>(
            mal_alloc(static_cast<int32_t>(len * 4), MAL_BY_ID | MAL_TRACKED | MAL_ZERO, rds->pool));
        if (!map) return false;
        if (o->map_len) memcpy(map, o->slot_of, static_cast<size_t>(o->map_len) * 4);
        mal_free(o->slot_of);
        o->slot_of = map;
        o->map_len = len;
    }
    o->slot_of[no] = slot + 1;
    return true;
}

// A slot for a block about to be read, holding no block and marked as
// being read: a new one while the cache has room, else the first one the
// clock hand meets that was not used since it last passed (written first
// when dirty). -1 with the error recorded.
int32_t take_slot(RDS* rds) {
    RdsOverflow* o = rds->ovf_stream;
    int32_t slot;
    if (o->nr_blocks < RDS_OVF_BLOCKS) {
        slot = o->nr_blocks;
        RdsOvfBlock* b = &o->blocks[slot];
        b->data = static_cast<char*>(mal_alloc(RDS_OVF_BLOCK, MAL_BY_ID | MAL_TRACKED, rds->pool));
        if (!b->data) {
            qs_error("No memory for an overflow block of %d bytes", RDS_OVF_BLOCK);
            return -1;
        }
        o->nr_blocks++;
    } else {
        // The block used last stays (a view of it holds until the next
        // view but one); at most RDS_OVF_AHEAD slots are being read, so
        // the sweep ends.
        rds_hash_blocks_leave(rds);
        for (;;) {
            RdsOvfBlock* b = &o->blocks[o->hand];
            const int32_t at = o->hand;
            o->hand = (o->hand + 1) % o->nr_blocks;
            if (b->used == 2 || at == o->last) continue;
            if (b->used) {
                b->used = 0;
                continue;
            }
            slot = at;
            break;
        }
        RdsOvfBlock* victim = &o->blocks[slot];
        if (victim->dirty && write_block(rds, victim) != 0) return -1;
        if (victim->no >= 0) map_block(rds, victim->no, -1);
    }
    o->blocks[slot].no = -1;
    o->blocks[slot].used = 2;
    return slot;
}

// Reads want bytes at a file offset into the blocks of n slots in turn.
bool read_blocks(RdsOverflow* o, const int32_t* slots, int32_t n, int64_t at, int64_t want) {
    int64_t got = 0;
    while (got < want) {
        iovec iov[RDS_OVF_AHEAD];
        int k = 0;
        for (int32_t j = static_cast<int32_t>(got / RDS_OVF_BLOCK); j < n && k < RDS_OVF_AHEAD; ++j, ++k) {
            const int64_t lo = j * int64_t{RDS_OVF_BLOCK}, hi = std::min(lo + RDS_OVF_BLOCK, want);
            if (hi <= lo) break;
            const int64_t from = std::max(got, lo);
            iov[k].iov_base = o->blocks[slots[j]].data + (from - lo);
            iov[k].iov_len = static_cast<size_t>(hi - from);
        }
        ssize_t r = preadv(o->fd, iov, k, at + got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            qs_error("sread error %d", r < 0 ? errno : 0);
            return false;
        }
        got += r;
    }
    return true;
}

// The cached block of a block number, read from the file on a miss. A
// miss right behind the last one reads the blocks after it as well (more
// the longer the run), up to the file's end or the first cached block.
RdsOvfBlock* get_block(RDS* rds, int64_t no) {
    RdsOverflow* o = rds->ovf_stream;
    if (o->nr_blocks > 0 && o->blocks[o->last].no == no) {
        o->blocks[o->last].used = 1;
        return &o->blocks[o->last];
    }
    if (no < o->map_len && o->slot_of[no] > 0) {
        o->last = o->slot_of[no] - 1;
        RdsOvfBlock* b = &o->blocks[o->last];
        assert(b->no == no);
        b->used = 1;
        return b;
    }
    const int64_t at = no * RDS_OVF_BLOCK;
    const int32_t run = no == o->last_miss + 1 ? std::min(o->ahead * 2, static_cast<int32_t>(RDS_OVF_AHEAD)) : 1;
    int32_t n = 1;
    while (n < run && at + n * int64_t{RDS_OVF_BLOCK} < o->file_len &&
           !(no + n < o->map_len && o->slot_of[no + n] > 0))
        ++n;
    // The map has room for the blocks before they are read.
    if (!map_block(rds, no + n - 1, 0)) {
        qs_error("No memory for the map of %lld overflow blocks", static_cast<long long>(no + n));
        return nullptr;
    }
    map_block(rds, no + n - 1, -1);
    int32_t slots[RDS_OVF_AHEAD];
    int32_t taken = 0;
    for (; taken < n; ++taken) {
        slots[taken] = take_slot(rds);
        if (slots[taken] < 0) break;
    }
    const int64_t want = std::min<int64_t>(int64_t{RDS_OVF_BLOCK} * n, std::max<int64_t>(o->file_len - at, 0));
    if (taken < n || !read_blocks(o, slots, n, at, want)) {
        for (int32_t j = 0; j < taken; ++j) o->blocks[slots[j]].used = 0;
        return nullptr;
    }
    for (int32_t j = n - 1; j >= 0; --j) {
        RdsOvfBlock* b = &o->blocks[slots[j]];
        b->no = no + j;
        b->valid = static_cast<int32_t>(std::clamp<int64_t>(want - j * int64_t{RDS_OVF_BLOCK}, 0, RDS_OVF_BLOCK));
        b->dirty = 0;
        map_block(rds, no + j, slots[j]);
        b->used = 1;
    }
    o->last_miss = no + n - 1;
    o->ahead = n;
    o->last = slots[0];
    return &o->blocks[slots[0]];
}

}  // namespace

void rds_remove_stale_files(void) {
    if (swept) return;
    const char* dir = get_qhv_tmp(0);
    if (!dir) return;
    remove_stale(dir);
    swept = true;
}

int open_overflow_file(RDS* rds) {
    assert(rds && !rds->ovf_stream);
    if (!have_prefix) {
        const char* dir = get_qhv_tmp(0);
        if (!dir || al_snprintf(prefix, sizeof prefix, "%s/qp%06d.", dir, static_cast<int>(getpid())) < 0) {
            log_mesg(__FILE__, __LINE__, "open_overflow_file", 0, "Can't create overflow-file <%s>, errno %d",
                     dir ? dir : "", ENOENT);
            qs_error("Can't open %s (error %d)", dir ? dir : "", ENOENT);
            return -1;
        }
        if (!swept) remove_stale(dir);
        swept = true;
        have_prefix = true;
    }
    char name[sizeof prefix + 16];
    int fd = al_tmpfile_open(next_name, nullptr, AL_TMPFILE_TRIES, name, sizeof name);
    if (fd < 0) {
        int e = errno;
        log_mesg(__FILE__, __LINE__, "open_overflow_file", 0, "Can't create overflow-file <%s>, errno %d", name, e);
        qs_error("Can't open %s (error %d)", name, e);
        return -1;
    }
    auto* o = static_cast<RdsOverflow*>(mal_alloc(sizeof(RdsOverflow), MAL_BY_ID | MAL_TRACKED | MAL_ZERO, rds->pool));
    auto* blocks = static_cast<RdsOvfBlock*>(
        mal_alloc(RDS_OVF_BLOCKS * static_cast<int32_t>(sizeof(RdsOvfBlock)), MAL_BY_ID | MAL_TRACKED | MAL_ZERO, rds->pool));
    char* copy = mal_strdup(name, MAL_BY_ID | MAL_TRACKED, rds->pool);
    if (!o || !blocks || !copy) {
        close(fd);
        unlink(name);
        mal_free(o);
        mal_free(blocks);
        mal_free(copy);
        qs_error("Can't open %s (error %d)", name, ENOMEM);
        return -1;
    }
    for (int i = 0; i < RDS_OVF_BLOCKS; ++i) blocks[i] = {-1, 0, 0, 0, nullptr};
    o->last = 0;
    o->hand = 0;
    o->last_miss = -1;
    o->ahead = 1;
    o->fd = fd;
    o->blocks = blocks;
    rds->ovf_stream = o;
    rds->ovf_name = copy;
    return 0;
}

namespace {

// The k bytes at a file offset inside one block, to be stored there: the
// block holds them from then on and is dirty. NULL with the error recorded.
char* store_in(RDS* rds, int64_t at, int32_t k) {
    RdsOvfBlock* b = get_block(rds, at / RDS_OVF_BLOCK);
    if (!b) return nullptr;
    const int32_t pos = static_cast<int32_t>(at % RDS_OVF_BLOCK);
    // Stores leave no gap: a block is written from its valid end on or inside.
    assert(pos <= b->valid);
    if (pos + k > b->valid) b->valid = pos + k;
    b->dirty = 1;
    return b->data + pos;
}

}  // namespace

int rds_ovf_write(RDS* rds, int64_t at, const char* bytes, int32_t n) {
    assert(rds->ovf_stream && n > 0);
    while (n > 0) {
        const int32_t k = std::min(n, RDS_OVF_BLOCK - static_cast<int32_t>(at % RDS_OVF_BLOCK));
        char* to = store_in(rds, at, k);
        if (!to) return -1;
        memcpy(to, bytes, static_cast<size_t>(k));
        at += k;
        bytes += k;
        n -= k;
    }
    return 0;
}

char* rds_ovf_store(RDS* rds, int64_t at, int32_t n) {
    assert(rds->ovf_stream && n > 0 && at % RDS_OVF_BLOCK + n <= RDS_OVF_BLOCK);
    return store_in(rds, at, n);
}

char* rds_ovf_edit(RDS* rds, int64_t at, int32_t n, int* failed) {
    assert(rds->ovf_stream && n > 0);
    const int32_t pos = static_cast<int32_t>(at % RDS_OVF_BLOCK);
    if (pos + n > RDS_OVF_BLOCK) return nullptr;
    RdsOvfBlock* b = get_block(rds, at / RDS_OVF_BLOCK);
    if (!b) {
        *failed = 1;
        return nullptr;
    }
    if (pos + n > b->valid) return nullptr;
    b->dirty = 1;
    return b->data + pos;
}

const char* rds_ovf_view(RDS* rds, int64_t at, int32_t n) {
    if (!rds->ovf_stream || n <= 0) return nullptr;
    const int32_t pos = static_cast<int32_t>(at % RDS_OVF_BLOCK);
    if (pos + n > RDS_OVF_BLOCK) return nullptr;
    RdsOvfBlock* b = get_block(rds, at / RDS_OVF_BLOCK);
    if (!b || pos + n > b->valid) return nullptr;
    return b->data + pos;
}

int rds_ovf_read(RDS* rds, int64_t at, char* bytes, int32_t n) {
    if (!rds->ovf_stream) {
        qs_error("sread error %d", EBADF);
        return -1;
    }
    while (n > 0) {
        RdsOvfBlock* b = get_block(rds, at / RDS_OVF_BLOCK);
        if (!b) return -1;
        const int32_t pos = static_cast<int32_t>(at % RDS_OVF_BLOCK);
        const int32_t k = std::min(n, RDS_OVF_BLOCK - pos);
        if (pos + k > b->valid) {
            qs_error("sread error %d", 0);
            return -1;
        }
        memcpy(bytes, b->data + pos, static_cast<size_t>(k));
        at += k;
        bytes += k;
        n -= k;
    }
    return 0;
}

void rds_ovf_drop(RDS* rds) {
    if (rds->ovf_stream) {
        close(rds->ovf_stream->fd);
        for (int i = 0; i < RDS_OVF_BLOCKS; ++i) mal_free(rds->ovf_stream->blocks[i].data);
        mal_free(rds->ovf_stream->blocks);
        mal_free(rds->ovf_stream->slot_of);
        mal_free(rds->ovf_stream);
        rds->ovf_stream = nullptr;
    }
    if (rds->ovf_name) {
        unlink(rds->ovf_name);
        mal_free(rds->ovf_name);
        rds->ovf_name = nullptr;
    }
}
