// Request 8: reading a table description from the request bytes, the
// checks a build relies on, and installing the built dictionary (with the
// shared cache told).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "platform/env/env.h"
#include "platform/mem/mem.h"
#include "platform/vmc/vmc_init.h"

namespace {

enum { TEXT_CEILING = 256 };  // a text without its NUL this far ends the request

// Takes all n bytes or none: a request for 4 bytes with 3 left returns -1 and moves nothing. A
// success advances the block itself, so consecutive reads continue where the last one stopped.
int mem_read(void* ctx, void* buffer, int n) {
    auto* m = static_cast<dbs_mem_source*>(ctx);
    if (n > m->left) return -1;
    std::memcpy(buffer, m->pos, size_t(n));
    m->pos += n;
    m->left -= n;
    return 0;
}

// Reads the request field by field; the first fault is kept, reading goes on.
struct reader {
    dbs_byte_source* in = nullptr;
    // Set by a failed read or by a text over the ceiling. From then on no byte is taken, integers
    // come back as 0 and texts as empty, so callers need to test it only once, after the last
    // field.
    bool ended = false;
    int32_t fault = 0;
    std::string what;

    void bad(const std::string& why) {
        // The comma keeps both assignments under the if, so the code and its text always belong to
        // the same fault.
        if (!fault) fault = DBS_E_BAD_DD, what = why;
    }
    bool bytes(void* p, int n) {
        if (ended) return false;
        if (in->read(in->ctx, p, n) < 0) ended = true;
        return !ended;
    }
    int32_t i32() {
        uint8_t b[4] = {};
        bytes(b, 4);
        // High byte first: 00 00 01 02 gives 258. The casts to uint32_t keep a top byte of 0x80 or
        // more from overflowing a signed int in the shift.
        return static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]);
    }
    int16_t i16() {
        uint8_t b[2] = {};
        bytes(b, 2);
        return static_cast<int16_t>((b[0] << 8) | b[1]);
    }
    uint16_t u16() { return static_cast<uint16_t>(i16()); }
    uint8_t u8() {
        uint8_t b = 0;
        bytes(&b, 1);
        return b;
    }
    // A text to its NUL into a field of size bytes (NUL included).
    void text(char* out, int size, const char* field) {
        // n counts the characters read, not those stored. With a field of 9 bytes, eight
        // characters are kept and the ninth records the fault, but reading goes on to the NUL so
        // that the next field starts at its right place.
        int n = 0;
        for (;;) {
            char c = 0;
            if (!bytes(&c, 1)) break;
            if (c == 0) break;
            if (n < size - 1) out[n] = c;
            else if (n == size - 1) bad(std::string(field) + " longer than its field");
            // 255 characters and a NUL still pass; the 256th character without a NUL ends the
            // request.
            if (++n >= TEXT_CEILING) {
                ended = true;
                break;
            }
        }
        // Runs on every way out of the loop, so the field is terminated even when the text was cut
        // or the request ended.
        out[n < size ? n : size - 1] = 0;
    }
};

// Asks for at least one element, so a NULL result means that memory ran out and never that the
// count was 0.
template <typename T>
T* alloc_array(int n) {
    return static_cast<T*>(mal_alloc(int32_t(sizeof(T)) * (n > 0 ? n : 1), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
}

// Client type 14 keeps its type in store mode 1 only when lib/vmc_mbstore
// of this version exists; tested once per process.
bool keeps_mbstring() {
    if (VMCget_store_mode() != VMC_STORE_CLASSIC) return true;
    // -1 stands for not tested yet. The answer is kept, so a file added or removed later is not
    // noticed by a running process.
    static int exists = -1;
    if (exists < 0) {
        char path[1024];
        std::snprintf(path, sizeof path, "%s/lib/vmc_mbstore%s", get_qhv_dir(), al_version_text());
        FILE* f = std::fopen(path, "r");
        exists = f ? 1 : 0;
        if (f) std::fclose(f);
    }
    return exists == 1;
}

// Reads a count and that many column numbers. cols needs room for DBS_DD_MAX_PARTS entries.
void read_parts(reader& r, int16_t* n_out, int16_t* cols, const char* what) {
    uint16_t n = r.u16();
    if (n > DBS_DD_MAX_PARTS) r.bad(std::string(what) + " with more than 32 parts");
    // Every announced number is read even past the limit, to stay in step with the request: of 40
    // parts the first 32 are stored, the other 8 dropped, and the fault is already recorded.
    for (int i = 0; i < n; ++i) {
        int16_t c = r.i16();
        if (i < DBS_DD_MAX_PARTS) cols[i] = c;
    }
    *n_out = static_cast<int16_t>(n > int(DBS_DD_MAX_PARTS) ? int(DBS_DD_MAX_PARTS) : int(n));
}

}  // namespace

// The source holds only a pointer to the block, so the block must outlive it, and reading changes
// the block's position and remaining length.
dbs_byte_source dbs_mem_source_of(dbs_mem_source* block) { return dbs_byte_source{mem_read, block}; }

// Also takes a partly allocated description. The reset wipes the table name along with the
// pointers and counts, so whoever wants to report the name must do so before calling this.
void dbs_ddinfo_free(dbs_ddinfo* info) {
    mal_free(info->columns);
    mal_free(info->combined);
    mal_free(info->indexes);
    mal_free(info->relations);
    mal_free(info->refs_in);
    mal_free(info->refs_out);
    *info = dbs_ddinfo{};
}

// Reads the fixed head, then the entries in the order of their counts. On 0 the caller owns the
// arrays and releases them with dbs_ddinfo_free; on -1 they are already released and dbs_errno
// tells the reason.
int dbs_ddinfo_read(dbs_byte_source* in, dbs_ddinfo* info) {
    *info = dbs_ddinfo{};
    reader r;
    r.in = in;
    info->session_id = r.i32();
    r.bytes(info->tname, 9);
    if (!memchr(info->tname, 0, 9)) r.bad("table name of 9 characters");
    // Needed even after the fault above, because the name is printed as a string in the error
    // report.
    info->tname[8] = 0;
    uint16_t counts[8];
    for (uint16_t& c : counts) c = r.u16();
    const char* names[] = {"columns", "combined columns", "indexes", "relation words",
                           nullptr, "incoming references", "outgoing references", nullptr};
    // The two nullptr names are the company number and the reference mode, which are values and
    // not counts, so the limit does not apply to them.
    for (int i = 0; i < 8; ++i)
        if (names[i] && counts[i] > 32767) r.bad(std::string("count of ") + names[i] + " above 32767");
    // A count above the limit is taken as 0, since as an int16_t it would turn negative. The fault
    // recorded above already makes the request fail.
    auto count = [&](int i) { return counts[i] > 32767 ? 0 : int(counts[i]); };
    info->n_columns = int16_t(count(0));
    info->n_combined = int16_t(count(1));
    info->n_indexes = int16_t(count(2));
    info->n_relation_words = int16_t(count(3));
    info->compnr = static_cast<int16_t>(counts[4]);
    info->n_refs_in = int16_t(count(5));
    info->n_refs_out = int16_t(count(6));
    info->ref_mode = static_cast<int16_t>(counts[7]);
    info->columns = alloc_array<dbs_client_column>(info->n_columns);
    info->combined = alloc_array<dbs_combined_entry>(info->n_combined);
    info->indexes = alloc_array<dbs_index_entry>(info->n_indexes);
    info->relations = alloc_array<int16_t>(info->n_relation_words);
    info->refs_in = alloc_array<dbs_ref_in_entry>(info->n_refs_in);
    info->refs_out = alloc_array<dbs_ref_out_entry>(info->n_refs_out);
    // When an allocation failed the loops below still run, so the source is read to the end of the
    // description before the error is returned.
    bool memory = info->columns && info->combined && info->indexes && info->relations && info->refs_in && info->refs_out;
    // Without memory every entry goes to one scratch entry.
    dbs_client_column scratch_col;
    dbs_combined_entry scratch_comb;
    dbs_index_entry scratch_idx;
    int16_t scratch_word;
    dbs_ref_in_entry scratch_in;
    dbs_ref_out_entry scratch_out;
    for (int i = 0; i < info->n_columns; ++i) {
        dbs_client_column* c = memory ? &info->columns[i] : &scratch_col;
        r.text(c->name, sizeof c->name, "column name");
        c->size = r.u16();
        c->offset = r.i16();
        c->c_type = r.u8();
        c->flags = r.u16();
        c->elements = r.u8();
        c->unused = r.u8();
        c->digits = r.u8();
        // The request carries the size of all language slots together, each one byte longer than
        // the value. Size 33 with 3 elements gives 33 / 3 - 1 = 10, and from here on size means
        // one language's value. A slot under 2 bytes would leave a length of 0.
        if (c->flags & DBS_CF_MLF) {
            if (c->elements == 0 || c->size / c->elements < 2) r.bad(std::string("multi-language column ") + c->name + " without slots");
            else c->size = static_cast<uint16_t>(c->size / c->elements - 1);
        }
        if (c->c_type == 14 && !keeps_mbstring()) c->c_type = 6;
    }
    for (int i = 0; i < info->n_combined; ++i) {
        dbs_combined_entry* e = memory ? &info->combined[i] : &scratch_comb;
        r.text(e->name, sizeof e->name, "combined column name");
        read_parts(r, &e->n, e->cols, "combined column");
    }
    for (int i = 0; i < info->n_indexes; ++i) {
        dbs_index_entry* e = memory ? &info->indexes[i] : &scratch_idx;
        e->idx_no = r.u8();
        e->dupl = r.u8();
        e->defined = r.u8();
        read_parts(r, &e->n, e->cols, "index");
    }
    for (int i = 0; i < info->n_relation_words; ++i) (memory ? info->relations[i] : scratch_word) = r.i16();
    for (int i = 0; i < info->n_refs_in; ++i) {
        dbs_ref_in_entry* e = memory ? &info->refs_in[i] : &scratch_in;
        r.text(e->from, sizeof e->from, "reference text");
        e->rule = r.i16();
    }
    for (int i = 0; i < info->n_refs_out; ++i) {
        dbs_ref_out_entry* e = memory ? &info->refs_out[i] : &scratch_out;
        r.text(e->from, sizeof e->from, "reference text");
        r.text(e->to, sizeof e->to, "reference text");
        e->rule = r.i16();
    }
    // Tested first, as the fields after the break are only zeros and a fault found among them
    // would mislead.
    if (r.ended) {
        dbs_ddinfo_free(info);
        return dbs_errno = DBS_E_ILLEGAL_ARG, -1;
    }
    if (!memory) {
        dbs_ddinfo_free(info);
        return dbs_errno = DBS_E_MEMORY, -1;
    }
    if (r.fault) {
        dbs_errno = r.fault;
        detail_error_set("dbs_recv_ddinfo", __LINE__, __FILE__);
        dbs_mesg_printf("\nDescription of table '%s': %s.", info->tname, r.what.c_str());
        detail_error_flush(__FILE__, __LINE__);
        dbs_ddinfo_free(info);
        return -1;
    }
    return 0;
}

namespace {

// fmt must consume exactly two ints. Messages with fewer numbers end in %.0d and pass 0, which
// printf formats as no characters at all.
int refuse(const dbs_ddinfo* info, const char* fmt, int a, int b) {
    dbs_errno = DBS_E_BAD_DD;
    detail_error_set("dbs_handle_ddinfo", __LINE__, __FILE__);
    dbs_mesg_printf("\nDescription of table '%.8s': ", info->tname);
    dbs_mesg_printf(fmt, a, b);
    return detail_error_flush(__FILE__, __LINE__);
}

// An empty name fails on its first character. The casts matter because isalpha and isalnum are
// undefined for negative char values.
bool client_name_ok(const char* name) {
    if (!(isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
    for (const char* p = name; *p; ++p)
        if (!(isalnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '.' || *p == '$' || *p == '#')) return false;
    return true;
}

// The dot must stand at index 8 with at least one character after it, so short table names are
// blank-padded: "abc     .id" passes, "abc.id" does not. The length test comes first and keeps
// text[8] inside the string.
bool ref_text_ok(const char* text) { return strlen(text) > 9 && text[8] == '.'; }

// Column numbers count from 0, so with 5 columns 0 to 4 are valid. what is a format that receives
// the number and its position in the list.
int check_numbers(const dbs_ddinfo* info, const int16_t* cols, int n, const char* what) {
    for (int i = 0; i < n; ++i)
        if (cols[i] < 0 || cols[i] >= info->n_columns) return refuse(info, what, cols[i], i);
    return 0;
}

}  // namespace

// Expects a description as dbs_ddinfo_read leaves it, with multi-language sizes already cut to one
// value. It changes nothing in it and stops at the first fault.
int dbs_ddinfo_check(const dbs_ddinfo* info) {
    if (info->compnr < 0 || info->compnr > 999) return refuse(info, "company number %d is not 0 to 999%.0d", info->compnr, 0);
    if (!dbs_sql_name_ok(info->tname, 8)) return refuse(info, "the table name is not a valid SQL name%.0d%.0d", 0, 0);
    if (info->n_columns < 1) return refuse(info, "no columns%.0d%.0d", 0, 0);
    for (int i = 0; i < info->n_columns; ++i) {
        const dbs_client_column* c = &info->columns[i];
        if (!client_name_ok(c->name)) return refuse(info, "column %d has no valid name%.0d", i, 0);
        bool array = c->flags & DBS_CF_ARRAY;
        // Has to precede the length test, which divides by elements.
        if ((array || (c->flags & DBS_CF_MLF)) && c->elements == 0)
            return refuse(info, "column %d has no elements%.0d", i, 0);
        if (c->size == 0 || (array && c->size / c->elements == 0))
            return refuse(info, "column %d has a zero length%.0d", i, 0);
        // Turns the single value back into the room it takes in a row: 3 * (10 + 1) = 33 bytes,
        // which fit at offset 32734 but not at 32735.
        int whole = (c->flags & DBS_CF_MLF) ? c->elements * (c->size + 1) : c->size;
        if (c->offset < 0 || c->offset + whole > 32767)
            return refuse(info, "column %d at offset %d lies outside a row", i, c->offset);
    }
    for (int i = 0; i < info->n_combined; ++i) {
        const dbs_combined_entry* e = &info->combined[i];
        if (e->n < 1 || e->name[0] == 0) return refuse(info, "combined column %d has no name or parts%.0d", i, 0);
        if (check_numbers(info, e->cols, e->n, "combined column part names column %d (part %d)") < 0) return -1;
    }
    if (info->n_indexes > DBS_DD_MAX_INDEXES) return refuse(info, "%d indexes, at most %d", info->n_indexes, DBS_DD_MAX_INDEXES);
    for (int i = 0; i < info->n_indexes; ++i)
        if (check_numbers(info, info->indexes[i].cols, info->indexes[i].n, "key part names column %d (part %d)") < 0)
            return -1;
    if (info->n_relation_words > 0) {
        // Word 0 is the number of relations; each relation follows as its part count and that many
        // column numbers. In 2, 1, 0, 2, 0, 3 the first relation is column 0 and the second
        // columns 0 and 3, with at going 1, 3, 6.
        const int16_t* w = info->relations;
        int at = 1;
        for (int r = 0; r < w[0]; ++r) {
            // The position is tested before w[at] is read, and the whole relation must fit before
            // its column numbers are looked at.
            if (at >= info->n_relation_words || w[at] < 1 || at + 1 + w[at] > info->n_relation_words)
                return refuse(info, "relation %d does not fit the %d relation words", r, info->n_relation_words);
            if (check_numbers(info, w + at + 1, w[at], "relation part names column %d (part %d)") < 0) return -1;
            at += 1 + w[at];
        }
        if (w[0] < 0) return refuse(info, "a negative number of relations (%d)%.0d", w[0], 0);
    }
    for (int i = 0; i < info->n_refs_in; ++i)
        if (!ref_text_ok(info->refs_in[i].from)) return refuse(info, "incoming reference %d is not table.column%.0d", i, 0);
    for (int i = 0; i < info->n_refs_out; ++i)
        if (!ref_text_ok(info->refs_out[i].from) || !ref_text_ok(info->refs_out[i].to))
            return refuse(info, "outgoing reference %d is not table.column%.0d", i, 0);
    return 0;
}

// Returns -1 only when no dictionary was built; the results of the cache calls are not looked at.
int dbs_ddinfo_install(dbs_session* session, dbs_ddinfo* info) {
    dbs_dd* dd = dbs_handle_ddinfo(session, info);
    if (!dd) return -1;
    // Only a dictionary whose name does not begin with an upper-case letter is stored in the
    // shared cache. For one that does, the entry of the same name with a lower-case first letter
    // is invalidated instead: "Tabc" invalidates "tabc".
    if (islower(static_cast<unsigned char>(dd->tname[0])) || !isupper(static_cast<unsigned char>(dd->tname[0]))) {
        dbs_dd_svc.shm_store(dd);
    } else {
        char name[9];
        std::memcpy(name, dd->tname, sizeof name);
        name[0] = static_cast<char>(tolower(static_cast<unsigned char>(name[0])));
        dbs_dd_svc.shm_invalidate(name, dd->compnr);
    }
    return 0;
}
