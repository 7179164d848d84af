// The result data set (RDS): a store of fixed-layout rows in 8 KB pages with
// an overflow file, appended and fetched in order (plain, bitmap or packed
// rows), or kept in a sorted index of row numbers for ORDER BY, DISTINCT,
// value sets and grouping. Stream images carry the stored bytes on the wire.
// Used by the query processor and by the driver server's buffered updates.
#pragma once

#include <cstdint>

struct al_stream;
struct dbs_dd;
struct dbs_column;
struct RdsIndex;
struct RdsHash;
struct RdsWindow;

// Kind and option bits of RDS::flags.
enum : uint32_t {
    RDS_PACKED = 0x2,   // rows delta-coded, sequential
    RDS_PLAIN = 0x4,    // sequential fixed rows
    RDS_SORTED = 0x8,   // sorted index (always with RDS_PLAIN)
    RDS_KEPT = 0x10,    // list-wide clears skip it
    RDS_OWN_POOL = 0x20,
    RDS_BITMAP = 0x40,  // state bitmap behind each row
    RDS_GROWING = 0x80, // the page table grows; no overflow file
    RDS_KIND_MASK = 0xe,
};

// Types of a column element.
enum : int32_t {
    RDS_CHR = 1, RDS_SHT = 2, RDS_LNG = 3, RDS_FLT = 4, RDS_DBL = 5,
    RDS_STR = 6, RDS_VSTR = 7, RDS_RAW = 8, RDS_VRAW = 9,
};

// Column states (state & RDS_STATE_MASK) and the packed-row marks.
enum : uint8_t {
    RDS_VALUE = 0x1, RDS_CLEAR = 0x2, RDS_NULL = 0x4, RDS_UNREF = 0x40, RDS_STATE_MASK = 0x47,
    RDS_END_ROW = 0x10, RDS_EMPTY_ROW = 0x20,
};
// Codes of the state bitmap (2 bits a column).
enum { RDS_BM_VALUE = 0, RDS_BM_UNREF = 1, RDS_BM_CLEAR = 2, RDS_BM_NULL = 3 };

enum : int32_t {
    RDS_PAGE_SIZE = 8192,
    RDS_PAGES_AT_OPEN = 16,
    RDS_SIZE_LIMIT = 30960,     // largest row size or length
    RDS_IDX_STEP = 256,         // slots of idx at open and per growth
    RDS_IMAGE_BLOCK = 3096,     // block of a stream image
    RDS_DELETED = 2147483647,   // index slot of a deleted row
    RDS_FULL_DEFAULT = 5,
};

// Group function codes.
enum {
    RDS_FN_NONE = 0, RDS_FN_MIN = 1, RDS_FN_MAX = 2, RDS_FN_COUNT = 3, RDS_FN_SUM_LONG = 4,
    RDS_FN_AVG_LONG = 5, RDS_FN_SUM_DBL = 6, RDS_FN_AVG_DBL = 7, RDS_FN_REFCNTD = 8,
    RDS_FN_REFCNTU = 9, RDS_FN_EXISTS = 10,
};

// One column: element type, the state of the current row and of the last
// packed row, element width, place in the row buffer and element count.
// A column takes width * dept bytes at offset; the columns of an RDS lie in
// column order without gaps.
struct RDS_COL {
    int32_t type;
    uint8_t state;
    uint8_t last_state;
    uint16_t width;
    uint16_t offset;
    int16_t dept;
};

// One group function: the 0-based accumulator column and its code.
struct RDS_FUNC {
    int16_t col;
    int16_t func;
};
// Grouping: the grouping columns (a sort description) and the functions.
struct RDS_GROUP {
    int16_t* group_index;
    int32_t nr_funcs;
    RDS_FUNC* funcs;
};

// The overflow file of an RDS: its descriptor and a write-back cache of
// file blocks (least recently used out first), so stores and reads touch
// the file once per block, not once per row. The cache takes a slot per
// block as needed, up to RDS_OVF_BLOCKS; slot_of maps a block number to
// its slot.
struct RdsOvfBlock {
    int64_t no;         // block number, -1 when empty
    int32_t valid;      // bytes of the block that hold data
    uint8_t dirty;      // changed since read: written when it leaves
    uint8_t used;       // used since the clock hand passed (2: being read)
    char* data;         // RDS_OVF_BLOCK bytes
};
struct RdsOverflow {
    int fd;
    int64_t file_len;   // bytes written to the file
    int32_t hand;       // the slot the clock sweep looks at next
    int64_t last_miss;  // block of the last read from the file (-1: none)
    int32_t ahead;      // blocks read at the last miss
    RdsOvfBlock* blocks; // RDS_OVF_BLOCKS of them, nr_blocks in use
    int32_t nr_blocks;
    int32_t last;       // slot of the last block used
    int32_t* slot_of;   // block number -> slot + 1 (0: not cached)
    int64_t map_len;    // entries of slot_of
};

// The result data set. `size` is the stored size of a row (packed: the
// largest packed row; bitmap: len plus the bitmap bytes); `len` the length
// of a caller's row buffer. Stored bytes lie in pages first (slot i holds
// bytes i * 8192 ..), the rest in the overflow file from nr_pages * 8192 on.
struct RDS {
    RDS* next;
    int32_t nr_pages;
    char** pages;
    RDS_COL* cols;
    int16_t nr_cols;
    int16_t size;
    int16_t len;
    int32_t tot_entry;   // rows stored
    int32_t cur_entry;   // rows fetched since the rewind (appended, after appends)
    uint32_t tot_bytes;  // stored bytes
    char* ovf_name;
    RdsOverflow* ovf_stream;
    uint32_t flags;
    int32_t pool;
    RDS_GROUP* group;
    int32_t cur_offset;  // packed: next row to fetch, or the end of the rows
    char* work_buf;      // packed: the last row; bitmap: the current row's bitmap
    int16_t* sort_index; // sort description, ended by 0
    RdsIndex* idx;       // sorted index of row numbers (flag 8)
    int32_t tot_idx;     // slots of the index
    int16_t* float_cols; // flt and dbl columns, ended by -1 (client format not 2)
    char* scratch;       // size bytes for comparisons and packing (own)
    char* value_buf;     // the double record and text that column 1 gives an operand
    int32_t pending;     // rows added at the index's end, not yet sorted in
    const int16_t* pending_sort; // the description they are sorted in by
    RdsHash* hash;       // rows by the hash of their key (DISTINCT and grouping)
    uint32_t changes;    // counts stores while a window is there, and clears (tells when it is stale)
    RdsWindow* window;   // sorted fetch: the rows of the next index positions
    // rds_add_grouped by the hash's road (NULL: by every road); it sees
    // that the group is the one the road was worked out for.
    int (*group_road)(RDS* rds, const RdsHash* hash, const char* row);
};

// --- the store (rds_open.cpp, rds_bytes.cpp, rds_row.cpp) ---
RDS* rds_open(uint32_t flags, int32_t pool, int32_t size, int32_t len, int32_t nr_cols, const RDS_COL* cols);
RDS* rds_open_packed(uint32_t flags, int32_t pool, int32_t size, int32_t len, int32_t nr_cols, const RDS_COL* cols);
int rds_append(RDS* rds, const char* row);
int rds_fetch(RDS* rds, char* row);
int rds_rewind(RDS* rds);
int rds_reset_counts(RDS* rds);
int rds_at_end(const RDS* rds);
int rds_skip(int32_t count, RDS* rds);
int rds_get_row(RDS* rds, int32_t row_nr, char* row);
void rds_last_row(const RDS* rds, char* row);
int rds_row_len(const RDS* rds);
int rds_is_full(const RDS* rds);
int rds_write_bytes(RDS* rds, uint32_t offset, const void* bytes, int32_t count);
int rds_read_bytes(int32_t count, uint32_t offset, RDS* rds, void* buffer);
// Packs the row against work_buf into out (size bytes at least): the count.
int rds_pack_row(RDS* rds, const char* row, char* out);
// Unpacks the row at in (avail bytes) into work_buf and the states: the
// bytes consumed, 0 for the end mark, -1 for a broken row.
int rds_unpack_row(RDS* rds, const char* in, int32_t avail);
void rds_clear(RDS* rds, int force);
void rds_clear_list(RDS* first);
void rds_close(RDS* rds);
void rds_close_list(RDS* first);
void rds_close_list_unkept(RDS* first);
void rds_close_by_pool(RDS** head, int32_t pool);
void rds_free_pages(RDS* rds);
void rds_free_page(char* page);
int open_overflow_file(RDS* rds);
// Removes, once per process, the overflow files in the temporary directory
// that processes no longer running left behind (regular files of this user).
void rds_remove_stale_files(void);

// --- stream images (rds_image.cpp) ---
int rds_write_stream(RDS* rds, al_stream* out);
int rds_read_stream(al_stream* in, RDS* rds);
char* rds_read_packed(int32_t pool, al_stream* in, int skip);
int rds_load_packed(const char* image, RDS* rds);

// --- float formats (rds_float.cpp) ---
int rds_note_float_cols(RDS* rds);
void rds_convert_floats(int from, RDS* rds, char* row, int to);
int rds_convert_set(RDS* rds, int from);
// The client's float format (2 before the init request names one).
int rds_client_float_format(void);

// --- index, search, distinct and grouping (rds_index.cpp, rds_sorted.cpp) ---
int rds_insert_at(RDS* rds, const char* row, int32_t pos, int replace);
int rds_insert_first(const char* row, RDS* rds);
int rds_search(RDS* rds, const char* row, int32_t* pos, char* scratch, const char* bitmap, const int16_t* sort);
int rds_find(const int16_t* sort, int32_t* pos, char* scratch, RDS* rds, const char* row);
int rds_add_sorted(const char* row, RDS* rds);
int rds_add_distinct(RDS* rds, const char* row);
int rds_add_distinct_value(const char* row, RDS* rds);
// rds_add_grouped by every road (rds_sorted.cpp); rds_add_grouped takes
// the hash's road first.
int rds_add_grouped_any(RDS* rds, const char* row);
inline int rds_add_grouped(RDS* rds, const char* row) {
    if (rds && rds->group_road) [[likely]]
        return rds->group_road(rds, rds->hash, row);
    return rds_add_grouped_any(rds, row);
}
int upd_group(RDS* rds, const char* in, char* group_row);
int rds_replace_last(RDS* rds, const char* row);
int rds_delete_last(RDS* rds);
int rds_delete_at(RDS* rds, int32_t pos);
int rds_compact_index(RDS* rds);
// Sorts the whole index by the sort description (states included).
int rds_sort_index(RDS* rds);
// The row number at sorted position pos (RDS_DELETED for a deleted slot).
int32_t rds_idx_at(RDS* rds, int32_t pos);
int rds_put_row_with_states(const char* row, RDS* rds, int32_t row_nr, const char* bitmap);

// --- comparison (rds_compare.cpp) ---
int rds_compare_col(int col, const char* new_row, const char* new_bm, const char* row, const char* bm, const RDS* rds);
int rds_compare_rows(const int16_t* sort, const char* new_row, const char* new_bm, const char* row, const char* bm,
                     const RDS* rds);
// The comparison of two index slots (row numbers) for rds_sort_index.
int rds_sort_compare(RDS* rds, int32_t a, int32_t b);

// --- states and column values (rds_value.cpp) ---
int rds_col_state(int col, const RDS* rds, const char* bitmap);
int rds_col_number(const RDS* rds, const RDS_COL* col);
int rds_states_to_bitmap(char* bitmap, RDS* rds);
int rds_states_from_bitmap(const char* bitmap, RDS* rds);
int64_t rds_get_long(const RDS_COL* col, const char* row);
double rds_get_double(const RDS_COL* col, const char* row);
void rds_put_long(const RDS_COL* col, char* row, int64_t value);
void rds_put_double(const RDS_COL* col, char* row, double value);
int64_t rds_first_col_long(const char* row, const RDS* rds);
double rds_first_col_double(const char* row, const RDS* rds);
void rds_copy_col(char* target, const char* source, const RDS_COL* from, const RDS_COL* to);
void fill_unref(const RDS_COL* col, char* row, int fill);

// --- group functions (rds_group.cpp) ---
int group_func_of_bits(uint32_t usage_bits, int type);
int rds_group_func_of(const RDS* rds, int col);
const char* rds_func_name(int code);

// --- constructors (rds_make.cpp) ---
RDS* rds_open_for_dd_columns(dbs_column* const* columns, int32_t count, int lead);
RDS* rds_open_for_columns(const dbs_dd* dd, int32_t pool);
// The row size of a packed RDS of n columns whose values take len bytes.
int32_t rds_packed_size(const RDS_COL* cols, int n, int32_t len);
int rds_col_from_dd(int kind, const dbs_column* column, RDS_COL* col, int32_t offset);

// --- trace dumps (rds_dump.cpp) ---
void rds_dump(RDS* rds);
void rds_info(RDS* rds);
