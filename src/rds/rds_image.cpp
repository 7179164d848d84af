// Stream images of an RDS (byte count, row count, the stored bytes; integers
// high byte first) on a driver-protocol stream, and the same image kept in
// one memory block (the packed form of buffered updates).
#include <cstring>
#include <vector>

#include "dbsbase/wire/dbs_wire.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "rds/report/qp_trace.h"
#include "rds/report/qs_error.h"
#include "rds/rds_internal.h"

namespace {

uint32_t get_u32(const char* p) { return rds_be_u32(p); }
void put_u32(char* p, uint32_t v) { rds_be_put(p, 4, v); }

bool tracing() { return qp_tracing(QPT_TOKENS); }

// A count of the image as the reader takes it: 0 <= n <= the wire ceiling.
int32_t read_count(dbs_wire_in* w) {
    int32_t n = dbs_wire_i32(w);
    if (tracing() && !w->eof) qp_trace(0, "(Bu4)%d ", n);
    return n;
}

bool count_ok(int32_t bytes, int32_t rows) {
    if (bytes >= 0 && bytes <= dbs_wire_max && rows >= 0) return true;
    // Only traced: the caller names the error (a protocol error on the query stream).
    qp_trace(0, "RDS image of %d bytes refused\n", bytes);
    (void)rows;
    return false;
}

// A refused image is read and dropped, so the stream keeps step (the rows
// word too when it was not read yet); one longer than the wire ceiling is
// logged with the limit. A negative length cannot be read on.
void drop_refused(dbs_wire_in* w, int32_t bytes, bool rows_read) {
    if (bytes < 0) return;
    if (bytes > dbs_wire_max)
        log_mesg(__FILE__, __LINE__, "RDS image", 0,
                 "An RDS image of %d bytes is refused: longer than the limit of %d bytes (setting dbs_wire_max)",
                 bytes, dbs_wire_max);
    dbs_wire_skip(w, static_cast<int64_t>(bytes) + (rows_read ? 0 : 4));
}

// Stores the image's bytes at 0.. of an emptied RDS, block by block.
int store_blocks(RDS* rds, const char* bytes, int32_t length) {
    for (int32_t at = 0; at < length; at += RDS_IMAGE_BLOCK) {
        int32_t n = length - at < RDS_IMAGE_BLOCK ? length - at : RDS_IMAGE_BLOCK;
        if (rds_write_bytes(rds, static_cast<uint32_t>(at), bytes + at, n) != 0) return -1;
    }
    return 0;
}

// Checks the counts of an image against the layout and gives a sorted RDS
// its index: the rows in their stored order, sorted in on first use.
int take_rows(RDS* rds, uint32_t bytes, int32_t rows) {
    if ((rds->flags & RDS_KIND_MASK) != RDS_PACKED &&
        static_cast<uint64_t>(bytes) != static_cast<uint64_t>(rows) * static_cast<uint64_t>(rds_stored_size(rds))) {
        qp_trace(0, "RDS image of %u bytes does not hold %d rows of %d bytes\n", bytes, rows, rds_stored_size(rds));
        return -1;
    }
    if (rds->idx) {
        std::vector<int32_t> order(static_cast<size_t>(rows));
        for (int32_t i = 0; i < rows; ++i) order[static_cast<size_t>(i)] = i;
        if (rds_idx_assign(rds->idx, order.data(), rows) != 0) return -1;
        rds->pending = rows;
        rds->pending_sort = rds->sort_index;
        rds->tot_idx = RDS_IDX_STEP;
        while (rows > rds->tot_idx) rds->tot_idx += RDS_IDX_STEP;
    }
    rds->tot_entry = rows;
    return 0;
}

}  // namespace

int rds_write_stream(RDS* rds, al_stream* out) {
    const uint32_t total = rds->tot_bytes;
    dbs_wire_put_i32(out, static_cast<int32_t>(total));
    if (tracing()) qp_trace(0, "(bu4)%d ", static_cast<int32_t>(total));
    if (total == 0) return 0;
    dbs_wire_put_i32(out, rds->tot_entry);
    if (tracing()) qp_trace(0, "(bu4)%d ", rds->tot_entry);
    char block[RDS_IMAGE_BLOCK];
    for (uint32_t at = 0; at < total; at += RDS_IMAGE_BLOCK) {
        int32_t n = total - at < RDS_IMAGE_BLOCK ? static_cast<int32_t>(total - at) : RDS_IMAGE_BLOCK;
        if (rds_read_bytes(n, at, rds, block) != 0) return -1;
        dbs_wire_put_bytes(out, block, n);
        if (tracing()) qp_trace(0, "(m%d)%.*s ", n, n, block);
    }
    return 0;
}

int rds_read_stream(al_stream* in, RDS* rds) {
    dbs_wire_in w{in, 0, 0, 0, 0};
    int32_t bytes = read_count(&w);
    if (w.eof) return -1;
    // The image replaces what the RDS held.
    rds_drop_contents(rds);
    if (rds->idx) rds_idx_clear(rds->idx);
    rds->pending = 0;
    if (bytes == 0) return 0;
    int32_t rows = read_count(&w);
    if (w.eof) return -1;
    if (!count_ok(bytes, rows)) {
        drop_refused(&w, bytes, true);
        return -1;
    }
    if (rds_ready(rds) != 0) {
        dbs_wire_skip(&w, bytes);
        return -1;
    }
    char block[RDS_IMAGE_BLOCK];
    for (int32_t at = 0; at < bytes; at += RDS_IMAGE_BLOCK) {
        int32_t n = bytes - at < RDS_IMAGE_BLOCK ? bytes - at : RDS_IMAGE_BLOCK;
        dbs_wire_bytes(&w, block, n, n);
        if (w.eof) {
            qs_error("RDS image ends after %d of %d bytes", at, bytes);
            rds_drop_contents(rds);
            return -1;
        }
        if (tracing()) qp_trace(0, "(M%d)%.*s ", n, n, block);
        if (rds_write_bytes(rds, static_cast<uint32_t>(at), block, n) != 0) {
            dbs_wire_skip(&w, bytes - at - n);
            rds_drop_contents(rds);
            return -1;
        }
    }
    if (take_rows(rds, static_cast<uint32_t>(bytes), rows) != 0) {
        rds_drop_contents(rds);
        return -1;
    }
    return 0;
}

char* rds_read_packed(int32_t pool, al_stream* in, int skip) {
    dbs_wire_in w{in, 0, 0, 0, 0};
    int32_t bytes = read_count(&w);
    if (w.eof || bytes == 0) return nullptr;
    if (!count_ok(bytes, 0)) {
        drop_refused(&w, bytes, false);
        return nullptr;
    }
    if (skip) {
        char block[RDS_IMAGE_BLOCK];
        int64_t left = static_cast<int64_t>(static_cast<uint32_t>(bytes)) + 4;
        while (left > 0 && !w.eof) {
            int32_t n = left < RDS_IMAGE_BLOCK ? static_cast<int32_t>(left) : RDS_IMAGE_BLOCK;
            dbs_wire_bytes(&w, block, n, n);
            if (tracing() && !w.eof) qp_trace(0, "(M%d)%.*s ", n, n, block);
            left -= n;
        }
        return nullptr;
    }
    int32_t rows = read_count(&w);
    if (w.eof) return nullptr;
    if (!count_ok(bytes, rows)) {
        drop_refused(&w, bytes, true);
        return nullptr;
    }
    // The bytes first into a buffer that grows as they arrive: a count
    // claimed ahead of them commits no memory for them.
    char* received = nullptr;
    int32_t capacity = 0;
    const int got = dbs_wire_grow(&w, &received, &capacity, bytes);
    auto* image = got != 0 ? nullptr
                  : static_cast<char*>(pool ? mal_alloc(bytes + 8, MAL_BY_ID | MAL_TRACKED, pool)
                                            : mal_alloc(bytes + 8, MAL_DEFAULT | MAL_TRACKED));
    if (image) memcpy(image + 8, received, static_cast<size_t>(bytes));
    if (received) mal_free(received);
    if (!image) {
        if (!w.eof) qs_error("No memory for an RDS image of %d bytes", bytes);
        return nullptr;
    }
    put_u32(image, static_cast<uint32_t>(bytes));
    put_u32(image + 4, static_cast<uint32_t>(rows));
    if (tracing()) qp_trace(0, "(M%d)%.*s ", bytes, bytes, image + 8);
    return image;
}

int rds_load_packed(const char* image, RDS* rds) {
    const uint32_t bytes = get_u32(image), rows = get_u32(image + 4);
    // A count with the top bit set is no image.
    if ((bytes | rows) & 0x80000000u) {
        qs_error("RDS image of %u bytes and %u rows refused", bytes, rows);
        return -1;
    }
    rds_drop_contents(rds);
    if (rds->idx) rds_idx_clear(rds->idx);
    rds->pending = 0;
    if (bytes == 0) return 0;
    if (rds_ready(rds) != 0 || store_blocks(rds, image + 8, static_cast<int32_t>(bytes)) != 0 ||
        take_rows(rds, bytes, static_cast<int32_t>(rows)) != 0) {
        rds_drop_contents(rds);
        return -1;
    }
    return 0;
}
