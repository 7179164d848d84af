// Hints of a query block: index hints, buffer rows, array fetching, first
// rows, a hint string, the table order and "no hints".
#include <cassert>
#include <cstring>

#include "platform/mem/mem.h"
#include "qp/qp_func.h"

namespace {
// Collects the hints of a query block in one record, where a bit in hflags tells which hints were
// given and the fields hold their values. The setters store the value and then set the bit, and
// readers and qp_hints_free go by the bits, so a field means nothing without its bit. Index hints
// and the hint string are allocated under the record's mem_id and belong to it.
constexpr uint32_t bit(int b) { return 1u << b; }
}

QpHints* qp_hints_create(int32_t mem_id) {
    // Zeroed memory is the valid empty state: no bit set, no list and no string.
    auto* h = static_cast<QpHints*>(mal_alloc(sizeof(QpHints), MAL_BY_ID | MAL_TRACKED | MAL_ZERO, mem_id));
    if (h) h->mem_id = mem_id;
    return h;
}

void qp_hints_free(QpHints* hints) {
    if (!hints) return;
    if (hints->hflags & bit(QH_INDEX) && hints->index_hints) {
        // The list does not free what its nodes point to, so the index hints go first, while the
        // nodes still exist.
        for (QpListNode* n = hints->index_hints->head; n; n = n->next) mal_free(n->data);
        qp_list_free(hints->index_hints);
    }
    if (hints->hflags & bit(QH_STRING)) mal_free(hints->hint_string);
    mal_free(hints);
}

int qp_hints_add_index(QpHints* hints, QPS_TABLE* table, int nr_parts, const uint8_t* parts, int mode) {
    // At most four parts are accepted, because they are copied into the fixed parts array of the
    // hint below.
    assert(nr_parts >= 0 && nr_parts <= 4);
    // The list is created with the first index hint and shared by later ones.
    if (!hints->index_hints && qp_list_create(hints->mem_id, &hints->index_hints) != 0) return -1;
    auto* ih = static_cast<QpIndexHint*>(
        mal_alloc(sizeof(QpIndexHint), MAL_BY_ID | MAL_TRACKED | MAL_ZERO, hints->mem_id));
    if (!ih) return -1;
    ih->table = table;
    memcpy(ih->parts, parts, static_cast<size_t>(nr_parts));
    ih->nr_parts = static_cast<uint8_t>(nr_parts);
    ih->mode = static_cast<uint8_t>(mode);
    if (qp_list_insert(hints->index_hints, ih) != 0) {
        // After a failed insert no list owns the hint, so it is freed here.
        mal_free(ih);
        return -1;
    }
    hints->hflags |= bit(QH_INDEX);
    return 0;
}

int qp_hints_set_string(const char* text, QpHints* hints) {
    // The copy is made before the old string is freed: a failed allocation keeps the previous
    // hint, and text may even point to the old string.
    char* copy = mal_strdup(text, MAL_BY_ID | MAL_TRACKED, hints->mem_id);
    if (!copy) return -1;
    if (hints->hflags & bit(QH_STRING)) mal_free(hints->hint_string);
    hints->hint_string = copy;
    hints->hflags |= bit(QH_STRING);
    return 0;
}

void qp_hints_set_buffer_rows(QpHints* hints, int32_t n) {
    hints->buffer_rows = n;
    hints->hflags |= bit(QH_BUFFER_ROWS);
}
void qp_hints_set_array_fetch(QpHints* hints, int on) {
    hints->array_fetch = on ? 1 : 0;
    // The bit records that the hint was given, not its value: on = 0 still sets it, which keeps
    // "switched off" apart from "not mentioned".
    hints->hflags |= bit(QH_ARRAY_FETCH);
}
void qp_hints_set_array_size(QpHints* hints, int32_t n) {
    hints->array_size = n;
    hints->hflags |= bit(QH_ARRAY_SIZE);
}
void qp_hints_set_first_rows(QpHints* hints, int on) {
    hints->first_rows = on ? 1 : 0;
    hints->hflags |= bit(QH_FIRST_ROWS);
}
void qp_hints_set_ordered(QpHints* hints) { hints->hflags |= bit(QH_ORDERED); }
void qp_hints_set_no_hints(QpHints* hints) { hints->hflags |= bit(QH_NO_HINTS); }
void qp_hints_set_bit(QpHints* hints, int b) { hints->hflags |= bit(b); }
int qp_hints_has(const QpHints* hints, int b) { return hints && (hints->hflags & bit(b)) != 0; }
int qp_hints_has_plan_hint(const QpHints* hints) {
    // Only these four count as plan hints. A record with nothing but buffer rows, array settings
    // or "no hints" gives 0, as does a null pointer.
    return hints && (hints->hflags & (bit(QH_INDEX) | bit(QH_FIRST_ROWS) | bit(QH_STRING) | bit(QH_ORDERED))) ? 1
                                                                                                           : 0;
}
