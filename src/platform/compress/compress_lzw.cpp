// Compressing into the .Z format (compress_stream) and reading its header
// (read_header). The hash table finds the code of (prefix code, byte); a miss
// outputs the prefix code and gives the pair the next free code. Once the
// table is full, block mode clears it whenever the compression ratio falls.
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/compress/compress_internal.h"
#include "platform/log/log.h"
#include "platform/msg/error_text.h"

namespace {

// Packs codes least significant bit first into groups of 8 codes (n_bits
// bytes) and writes them to the stream in chunks. Its functions are all
// inlined, so that the record lives in registers.
#define WRITER_INLINE [[gnu::always_inline]] inline
struct code_writer {
    al_stream* out;
    unsigned char* buf;      // COMPRESS_IO_BUF bytes of the work memory
    int32_t pos;             // bytes waiting in buf
    uint64_t acc;            // bits not yet in buf, fewer than 32 between codes
    int32_t acc_bits;
    int32_t n_bits, max_code, max_bits;
    int32_t group_codes;     // codes in the current group, 0..7
    int64_t bytes_out;       // bytes of the stream, counted as each group is completed
    int64_t codes_out;
    bool failed;
    bool debug;
    int32_t column;          // codes on the current debug line
};

WRITER_INLINE void writer_flush(code_writer* w) {
    if (w->pos > 0 && !w->failed && swrite(w->out, w->buf, w->pos) != w->pos) w->failed = true;
    w->pos = 0;
}

// The whole bytes of acc into buf.
WRITER_INLINE void writer_bytes(code_writer* w) {
    for (; w->acc_bits >= 8; w->acc_bits -= 8, w->acc >>= 8) w->buf[w->pos++] = (unsigned char)w->acc;
}

// Prints a code, 13 to a line; the new column.
int32_t print_code(int32_t column, int32_t code) {
    ++column;
    fprintf(stderr, "%5d%c", code, column == 13 ? '\n' : ' ');
    return column == 13 ? 0 : column;
}

WRITER_INLINE void writer_put(code_writer* w, int32_t code) {
    assert(code >= 0 && code < (1 << w->n_bits));
    w->acc |= (uint64_t)code << w->acc_bits;
    w->acc_bits += w->n_bits;
    if (w->acc_bits >= 32) {
        uint32_t v = (uint32_t)w->acc;
        unsigned char* b = w->buf + w->pos;
        b[0] = (unsigned char)v;
        b[1] = (unsigned char)(v >> 8);
        b[2] = (unsigned char)(v >> 16);
        b[3] = (unsigned char)(v >> 24);
        w->pos += 4;
        w->acc >>= 32;
        w->acc_bits -= 32;
    }
    ++w->codes_out;
    if (++w->group_codes == 8) {
        // 8 codes of n bits are n bytes: what is left in acc is whole bytes.
        assert(w->acc_bits % 8 == 0);
        writer_bytes(w);
        w->group_codes = 0;
        w->bytes_out += w->n_bits;
        if (w->pos >= COMPRESS_IO_CHUNK) writer_flush(w);
    }
    if (__builtin_expect(w->debug, 0)) w->column = print_code(w->column, code);
}

// Writes the current group out whole (zero padded) before the width changes.
WRITER_INLINE void writer_end_group(code_writer* w) {
    if (w->group_codes == 0) return;
    int32_t used = (w->group_codes * w->n_bits + 7) / 8;
    w->acc_bits = (w->acc_bits + 7) / 8 * 8;
    writer_bytes(w);
    memset(w->buf + w->pos, 0, (size_t)(w->n_bits - used));
    w->pos += w->n_bits - used;
    w->acc = 0;
    w->acc_bits = 0;
    w->group_codes = 0;
    w->bytes_out += w->n_bits;
    if (w->pos >= COMPRESS_IO_CHUNK) writer_flush(w);
}

// One code, then the width change that the next free code or a clear asks for.
WRITER_INLINE void writer_output(code_writer* w, int32_t code, int32_t free_ent, bool clear) {
    writer_put(w, code);
    if (__builtin_expect(free_ent > w->max_code || clear, 0)) {
        writer_end_group(w);
        w->n_bits = clear ? COMPRESS_MIN_BITS : w->n_bits + 1;
        w->max_code = clear ? COMPRESS_INIT_MAX_CODE : compress_max_code(w->n_bits, w->max_bits);
        if (w->debug) fprintf(stderr, "\nChange to %d bits\n", w->n_bits);
    }
}

// The last codes: the bytes that hold them, then everything to the stream.
WRITER_INLINE void writer_finish(code_writer* w) {
    if (w->group_codes > 0) {
        w->bytes_out += (w->group_codes * w->n_bits + 7) / 8;
        w->acc_bits = (w->acc_bits + 7) / 8 * 8;
        writer_bytes(w);
        w->acc = 0;
        w->acc_bits = 0;
        w->group_codes = 0;
    }
    writer_flush(w);
}

void clear_hash(int32_t* htab, int32_t size) {
    for (int32_t i = 0; i < size; ++i) htab[i] = -1;
}

// The ratio of input to output bytes, times 256.
int64_t ratio_of(int64_t in_count, int64_t bytes_out) {
    if (in_count >= 0x800000) {
        int64_t o = bytes_out >> 8;
        return o == 0 ? INT32_MAX : in_count / o;
    }
    return bytes_out == 0 ? INT32_MAX : (in_count << 8) / bytes_out;
}

}  // namespace

int compress_stream(al_stream* output, al_stream* input, int32_t hash_size, int32_t flags) {
    bool owned = false;
    compress_work* work = compress_work_begin(flags, &owned);
    if (!work) {
        log_mesg(__FILE__, __LINE__, "compress_stream", 0, "Not enough memory to compress\n");
        return COMPRESS_E_OUTPUT;
    }
    if (hash_size < 1 || hash_size > COMPRESS_HSIZE) hash_size = COMPRESS_HSIZE;
    const int32_t max_bits = compress_flag_bits(flags);
    const int32_t max_max_code = 1 << max_bits;
    const bool block = flags & COMPRESS_BLOCK;
    const bool debug = flags & COMPRESS_DEBUG;

    code_writer w = {};
    w.buf = work->out_buf;
    w.out = output;
    w.n_bits = COMPRESS_MIN_BITS;
    w.max_bits = max_bits;
    w.max_code = COMPRESS_INIT_MAX_CODE;
    w.debug = debug;
    if (!(flags & COMPRESS_NO_HEADER)) {
        w.buf[0] = 0x1f;
        w.buf[1] = 0x9d;
        w.buf[2] = (unsigned char)(max_bits | (block ? 0x80 : 0));
        w.pos = 3;
        w.bytes_out = 3;
    }

    int32_t* htab = work->htab;
    uint16_t* codetab = work->codetab;
    int32_t hshift = 0;
    for (int32_t f = hash_size; f < 65536; f *= 2) ++hshift;
    hshift = 8 - hshift;
    clear_hash(htab, hash_size);
    int32_t free_ent = block ? COMPRESS_FIRST : 256;
    int32_t stored = 0;  // slots in use; one stays empty so that probing ends
    int64_t in_count = 0, checkpoint = COMPRESS_CHECK_GAP, ratio = 0;

    unsigned char* inbuf = work->in_buf;
    int32_t ent = -1;
    bool read_failed = false;
    for (;;) {
        int32_t n = sread(input, inbuf, COMPRESS_IO_CHUNK);
        if (n <= 0) {
            read_failed = input->flags & AL_S_ERR;
            break;
        }
        int32_t k = 0;
        if (ent < 0) {
            ent = inbuf[0];
            k = 1;
            in_count = 1;
        }
        for (; k < n; ++k) {
            int32_t c = inbuf[k];
            ++in_count;
            int32_t fcode = (c << max_bits) + ent;
            int32_t i = (c << hshift) ^ ent;
            if (i >= hash_size) i %= hash_size;
            if (htab[i] == fcode) {
                ent = codetab[i];
                continue;
            }
            if (htab[i] >= 0) {
                int32_t disp = i == 0 ? 1 : hash_size - i;
                bool found = false;
                do {
                    if ((i -= disp) < 0) i += hash_size;
                    if (htab[i] == fcode) {
                        found = true;
                        break;
                    }
                } while (htab[i] >= 0);
                if (found) {
                    ent = codetab[i];
                    continue;
                }
            }
            writer_output(&w, ent, free_ent, false);
            ent = c;
            if (free_ent < max_max_code) {
                if (stored < hash_size - 1) {
                    codetab[i] = (uint16_t)free_ent;
                    htab[i] = fcode;
                    ++stored;
                }
                ++free_ent;
            } else if (block && in_count >= checkpoint) {
                checkpoint = in_count + COMPRESS_CHECK_GAP;
                int64_t rat = ratio_of(in_count, w.bytes_out);
                if (debug) {
                    fprintf(stderr, "count: %lld, ratio: ", (long long)in_count);
                    compress_prratio(in_count, w.bytes_out);
                    fputc('\n', stderr);
                }
                if (rat > ratio) {
                    ratio = rat;
                } else {
                    ratio = 0;
                    clear_hash(htab, hash_size);
                    stored = 0;
                    free_ent = COMPRESS_FIRST;
                    writer_output(&w, COMPRESS_CLEAR, free_ent, true);
                    if (debug) fputs("clear\n", stderr);
                }
            }
        }
        if (w.failed) break;
    }
    if (ent >= 0 && !read_failed) writer_output(&w, ent, free_ent, false);
    writer_finish(&w);

    work->hash_size = hash_size;
    work->free_ent = free_ent;
    work->max_bits = max_bits;
    work->block = block;
    compress_work_end(work, owned);

    if (read_failed) {
        log_mesg(__FILE__, __LINE__, "compress_stream", 0, "Error in reading input. errno = %d (%s)\n", errno,
                 errno_text());
        return COMPRESS_E_INPUT;
    }
    if (w.failed) {
        logerr();
        return COMPRESS_E_OUTPUT;
    }
    if ((flags & COMPRESS_VERBOSE) && !(flags & COMPRESS_STDOUT)) {
        if (debug) {
            fprintf(stderr, "%lld chars in, %lld codes (%lld bytes) out, compression factor: ", (long long)in_count,
                    (long long)w.codes_out, (long long)w.bytes_out);
            compress_prratio(in_count, w.bytes_out);
            fprintf(stderr, "\n\tCompression as in compact: ");
            compress_prratio(in_count, w.bytes_out);
            fprintf(stderr, "\n\tLargest code (of last block) was %d (%d bits)\n", free_ent - 1, w.n_bits);
        } else {
            fprintf(stderr, "Compression: ");
            compress_prratio(in_count, w.bytes_out);
        }
    }
    if (w.bytes_out > in_count && !(flags & COMPRESS_FORCE)) return COMPRESS_E_NO_SAVINGS;
    return COMPRESS_OK;
}

int read_header(al_stream* input, const char* name, int32_t* flags) {
    unsigned char h[3];
    errno = 0;
    int32_t n = sread(input, h, 3);
    if (n != 3 || h[0] != 0x1f || h[1] != 0x9d) {
        if ((input->flags & AL_S_ERR) && errno != 0) {
            int e = errno;
            log_mesg(__FILE__, __LINE__, "read_header", 0, "Error in reading %s. errno = %d (%s)\n", name, e,
                     errno_text());
        } else {
            log_mesg(__FILE__, __LINE__, "read_header", 0, "%s: not in compressed format\n", name);
        }
        return COMPRESS_E_FORMAT;
    }
    if (h[2] & 0x80) *flags |= COMPRESS_BLOCK;
    else *flags &= ~COMPRESS_BLOCK;
    int32_t bits = h[2] & 0x1f;
    if (bits >= COMPRESS_MIN_BITS && bits <= COMPRESS_MAX_BITS) *flags = (*flags & ~COMPRESS_BITS_MASK) | bits;
    return COMPRESS_OK;
}
