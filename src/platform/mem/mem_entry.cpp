// The allocator's thin entry points: category forms, debug forms (source
// file and line ignored), hooks, the checking entry points that do nothing,
// and the table of all entry points in their fixed order.
#include <cstdarg>
#include <cstdint>

#include "platform/mem/mem_diag.h"
#include "platform/mem/mem_internal.h"

// Gives the allocator core its alternative call forms and gathers every entry point in one table.
// A category reaches mal_alloc through shared state: the category forms store it in
// mal_proc.pending_category and allocate straight afterwards. The store keeps the low four bits,
// so 17 becomes 1 and -1 becomes 15. The debug forms drop their first two arguments and pass the
// rest on in the same order. Callers of the table depend on the position of an entry, not on its
// name.
void mal_set_category(int category) { mal_proc.pending_category = static_cast<unsigned>(category) & 15u; }

// mal_alloc has no category parameter, so the category must be stored before the call.
void* mal_alloc_cat(int category, int32_t length, uint32_t flags, int32_t id, mem_group* pool) {
    mal_set_category(category);
    return mal_alloc(length, flags, id, pool);
}

// The caller chooses no flags: the request is by id and tracked, and the pool argument keeps its
// default.
void* mal_alloc_obj(int32_t length, int32_t id, int category) {
    return mal_alloc_cat(category, length, MAL_BY_ID | MAL_TRACKED, id);
}

// Returns the hook it replaces, so that a caller can put that one back later.
mal_hook_fn mal_set_lowmem_hook(mal_hook_fn hook) {
    mal_hook_fn previous = mal_proc.lowmem_hook;
    mal_proc.lowmem_hook = hook;
    return previous;
}

mal_hook_fn mal_set_lowmem_once_hook(mal_hook_fn hook) {
    mal_hook_fn previous = mal_proc.lowmem_once_hook;
    mal_proc.lowmem_once_hook = hook;
    return previous;
}

// name_group calls these only when both are set; with one of them null, an "xml:" name goes
// through ordinary formatting.
void mal_set_xml_name_hooks(mal_xml_name_a_fn a, mal_xml_name_b_fn b) {
    mal_proc.xml_name_a = a;
    mal_proc.xml_name_b = b;
}

int mal_set_check_params(int a, int b) {
    mal_proc.check_params[0] = a;
    mal_proc.check_params[1] = b;
    return 0;
}

void* mal_alloc_dbg(const char*, int, int32_t length, uint32_t flags, int32_t id, mem_group* pool) {
    return mal_alloc(length, flags, id, pool);
}

void* mal_alloc_cat_dbg(const char*, int, int category, int32_t length, uint32_t flags, int32_t id,
                        mem_group* pool) {
    return mal_alloc_cat(category, length, flags, id, pool);
}

void mal_free_dbg(const char*, int, void* block) { mal_free(block); }
// Results pass through unchanged, for example the -1 that mal_del_id and mal_reset_id give for id
// 0.
int mal_del_id_dbg(const char*, int, int32_t id) { return mal_del_id(id); }
int mal_reset_id_dbg(const char*, int, int32_t id) { return mal_reset_id(id); }

// Variable arguments cannot be handed on to another "..." function, so this calls the va_list
// form. The result is held in r because va_end has to run before the return.
int32_t mal_new_id_dbg(const char*, int, int32_t id, int32_t blocksize, mal_cat_name_fn names,
                       const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int32_t r = mal_new_id_v(id, blocksize, names, fmt, ap);
    va_end(ap);
    return r;
}

// The name travels as text and not as a format, so a percent sign in it stays as it is.
int32_t mal_new_named_id_dbg(const char*, int, const char* name, int32_t blocksize) {
    return mal_new_named_id(name, blocksize);
}

void* mal_realloc_dbg(const char*, int, void* block, int32_t length) { return mal_realloc(block, length); }

char* mal_strdup_dbg(const char*, int, const char* text, uint32_t flags, int32_t id) {
    return mal_strdup(text, flags, id);
}

char* mal_strdup_cat_dbg(const char*, int, int category, const char* text, uint32_t flags, int32_t id) {
    return mal_strdup_cat(category, text, flags, id);
}

void* mal_memdup_dbg(const char*, int, int category, const void* source, int32_t length, uint32_t flags,
                     int32_t id) {
    return mal_memdup(category, source, length, flags, id);
}

void* mal_memdup_plain_dbg(const char*, int, const void* source, int32_t length, uint32_t flags, int32_t id) {
    return mal_memdup_plain(source, length, flags, id);
}

namespace {

// The checking entry points: they check nothing.
void check_nothing(void) {}
int check_true(void) { return 1; }
int check_false(void) { return 0; }
// A caller that uses the result goes on with the value it passed in.
intptr_t check_same(intptr_t value) { return value; }

// A plain cast, so that the table is static data, ready before any
// constructor runs.
#define MAL_SYM(f) reinterpret_cast<mal_symbol>(&f)

}  // namespace

// The index is the contract: a row added or removed in the middle shifts all later ones. One
// function may fill several slots, as mal_free does at 10, 45 and 54. The cast drops the
// signature, so a caller must cast a slot back to the function's real type before calling it.
const mal_symbol list_of_alloc_symbols[] = {
    MAL_SYM(check_nothing),             // 0
    MAL_SYM(mal_set_check_params),      // 1
    MAL_SYM(mal_set_category),          // 2
    MAL_SYM(m_help),                    // 3
    MAL_SYM(mal_set_help_hook),         // 4
    MAL_SYM(mal_set_help_hook2),        // 5
    MAL_SYM(mal_alloc),                 // 6
    MAL_SYM(mal_alloc_cat),             // 7
    MAL_SYM(mal_set_blocksize),         // 8
    MAL_SYM(mal_defrag),                // 9
    MAL_SYM(mal_free),                  // 10
    MAL_SYM(mal_del_id),                // 11
    MAL_SYM(mal_id_in_use),             // 12
    MAL_SYM(mal_memdup_plain),          // 13
    MAL_SYM(mal_memdup),                // 14
    MAL_SYM(mal_realloc),               // 15
    MAL_SYM(mal_new_id),                // 16
    MAL_SYM(mal_reset_id),              // 17
    MAL_SYM(mal_set_xml_name_hooks),    // 18
    MAL_SYM(mal_strdup),                // 19
    MAL_SYM(mal_strdup_cat),            // 20
    MAL_SYM(mal_id_usage),              // 21
    MAL_SYM(mal_strdup_dflt),           // 22
    MAL_SYM(mal_strdup_dflt),           // 23
    MAL_SYM(overleap_m_help),           // 24
    MAL_SYM(mal_alloc_dbg),             // 25
    MAL_SYM(mal_alloc_cat_dbg),         // 26
    MAL_SYM(mal_free_dbg),              // 27
    MAL_SYM(mal_del_id_dbg),            // 28
    MAL_SYM(mal_memdup_plain_dbg),      // 29
    MAL_SYM(mal_memdup_dbg),            // 30
    MAL_SYM(mal_realloc_dbg),           // 31
    MAL_SYM(mal_new_id_dbg),            // 32
    MAL_SYM(mal_reset_id_dbg),          // 33
    MAL_SYM(mal_strdup_dbg),            // 34
    MAL_SYM(mal_strdup_cat_dbg),        // 35
    MAL_SYM(check_nothing),             // 36
    MAL_SYM(check_nothing),             // 37
    MAL_SYM(mal_set_lowmem_hook),       // 38
    MAL_SYM(mal_set_lowmem_once_hook),  // 39
    MAL_SYM(check_nothing),             // 40
    MAL_SYM(check_true),                // 41
    MAL_SYM(mal_alloc_obj),             // 42
    MAL_SYM(mal_new_named_id),          // 43
    MAL_SYM(check_nothing),             // 44
    MAL_SYM(mal_free),                  // 45
    MAL_SYM(mal_del_id),                // 46
    MAL_SYM(check_same),                // 47
    MAL_SYM(check_true),                // 48
    MAL_SYM(mal_reset_id),              // 49
    MAL_SYM(check_false),               // 50
    MAL_SYM(check_false),               // 51
    MAL_SYM(mal_alloc_obj),             // 52
    MAL_SYM(mal_new_named_id_dbg),      // 53
    MAL_SYM(mal_free),                  // 54
    MAL_SYM(mal_del_id),                // 55
    MAL_SYM(mal_reset_id),              // 56
    MAL_SYM(check_nothing),             // 57
    MAL_SYM(check_nothing),             // 58
    nullptr,
};
#undef MAL_SYM
// Slots 0 to 58 and the closing null make 60. This catches a lost or extra row, but not two rows
// that changed places.
static_assert(sizeof list_of_alloc_symbols / sizeof list_of_alloc_symbols[0] == 60,
              "59 entry points and the null entry");
