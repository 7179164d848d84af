// The allocator dump m_help: process totals, the global free regions, the
// details of every memory id in chain order, and the gap analysis of all
// address ranges; written to the memory log and the line hooks.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/mem/mem_diag.h"
#include "platform/mem/mem_internal.h"

namespace {

// Prints the state of the whole allocator as text, in one pass from m_help: process totals, then
// each group of the chain that starts at mal_global_pool, then the address ranges of all chunks
// and free regions. The flags decide which lists are shown. Lists are read through mal_walk, which
// gives back the header it stopped at when one fails its check. A dump also writes state: each
// group's figures and the gap total are kept, so that the next dump can show them as the previous
// values.
typedef unsigned long ul;

// One address range of the gap analysis.
struct gap_entry {
    const char* start;
    // One past the last byte, so two ranges touch when the end of one equals the start of the
    // next.
    const char* end;
    const mem_group* owner;  // null for a global free region
};

// The table is static, so filling it takes no memory from the allocator and leaves the lists being
// walked as they are. Ranges beyond the cap are counted, not stored.
constexpr size_t gap_cap = 2048;
gap_entry gap_table[gap_cap];
// Starts at 0, so the first gap analysis reports its whole total as the increase.
size_t prev_gap_bytes = 0;  // gap bytes found by the previous dump

// Rounds down: 1023 bytes print as 0K and 2047 as 1K. Sums are therefore added in bytes and
// converted only for printing.
ul kb(size_t n) { return static_cast<ul>(n / 1024); }
const char* end_of(const void* p, size_t size) { return static_cast<const char*>(p) + size; }

// Where a walk stopped at a header that failed its check.
void print_unsound(const void* bad, const void* last) {
    // A null bad means that the walk met no failing header, and nothing is printed.
    if (bad)
        mal_memlog_printf("   >>>bad header (%p) after (%p): the rest of this list is not shown\n", bad, last);
}

void print_regions() {
    // The heading appears only when there is a region to list.
    if (mal_proc.regions) mal_memlog_printf("Global free blocks:\n");
    size_t sum = 0;
    const mal_region* last = nullptr;
    const mal_region* bad = mal_walk<mal_region>(
        mal_proc.regions,
        [&](const mal_region* r) {
            sum += r->size;
            mal_memlog_printf("     (%p-%p:%lu3K) next (%p) sum %3luK\n", static_cast<const void*>(r),
                              static_cast<const void*>(end_of(r, r->size)), kb(r->size),
                              static_cast<void*>(r->next), kb(sum));
        },
        &last);
    print_unsound(bad, last);
}

// The result of the walk is dropped, so after a bad header the sum covers only the blocks before
// it. print_blocks, run under the same flag, prints the notice.
size_t list_bytes(const mal_block_header* b) {
    size_t sum = 0;
    mal_walk<mal_block_header>(b, [&](const mal_block_header* x) { sum += x->size; });
    return sum;
}

// The line of list heads: used list (flag 4) and free list with carve area (flag 2).
void print_list_heads(const mem_group* g, int flags) {
    char line[1023];
    size_t len = 0;
    // Stays empty when neither flag is set, which the last test uses to print no line at all.
    line[0] = 0;
    if (flags & MAL_HELP_USED) {
        size_t sum = list_bytes(g->used);
        // snprintf returns the length the full text would have had, which can exceed the buffer.
        // The len test before the second part keeps sizeof line - len from wrapping to a huge
        // size.
        len += static_cast<size_t>(snprintf(line + len, sizeof line - len, "  used_list (%p:%8lu:%8luK) ",
                                            static_cast<void*>(g->used), static_cast<ul>(sum), kb(sum)));
    }
    if ((flags & MAL_HELP_FREE) && len < sizeof line) {
        size_t sum = list_bytes(g->free_list);
        snprintf(line + len, sizeof line - len, "free_list (%p:%8lu:%8luK) free_base (%p:%lu:%luK)",
                 static_cast<void*>(g->free_list), static_cast<ul>(sum), kb(sum),
                 static_cast<void*>(g->carve), static_cast<ul>(g->carve_room), kb(g->carve_room));
    }
    if (line[0]) mal_memlog_printf("%s\n", line);
}

// The tot column reads g->total, so mal_group_figures must have run for this group first, as
// print_group sees to.
void print_chunks(const mem_group* g) {
    mal_memlog_printf(" Block info for group %4d (%-20s)\n", g->id, g->name);
    size_t sum = 0;
    const mal_chunk* last = nullptr;
    const mal_chunk* bad = mal_walk<mal_chunk>(
        g->chunks,
        [&](const mal_chunk* c) {
            sum += c->size;
            mal_memlog_printf("   (%p-%p:%6luK) next (%p) sum %6luK tot %6luK\n", static_cast<const void*>(c),
                              static_cast<const void*>(end_of(c, c->size)), kb(c->size),
                              static_cast<void*>(c->next), kb(sum), kb(g->total));
        },
        &last);
    print_unsound(bad, last);
}

void print_categories(const mem_group* g) {
    mal_memlog_printf("  Color Details for id %d (%s)\n", g->id, g->name);
    mal_memlog_printf("   %-20.20s : %-28.28s [%-6.6s/%-6.6s] : %-18.18s [realloc]\n", "", "allocated memory",
                      "n-free", "w-free", "peak usage");
    char rule[102];
    // Fills 101 characters and leaves the last byte for the terminator; with the first three
    // turned into spaces, 98 dashes remain.
    memset(rule, '-', sizeof rule - 1);
    memcpy(rule, "   ", 3);
    rule[sizeof rule - 1] = 0;
    mal_memlog_printf("%s\n", rule);
    for (int cat = 0; cat < MAL_CATEGORIES; ++cat) {
        const mem_cat_stats& s = g->stats->cats[cat];
        // A category without blocks of either kind gets no row, even if its peak is not zero.
        if (!s.untracked && !s.tracked) continue;
        // The second byte count takes one MAL_HDR off for each tracked block, so 3 tracked blocks
        // put it 3 * MAL_HDR below the first. Untracked blocks take nothing off. The n-free column
        // holds the untracked count and w-free the tracked one.
        mal_memlog_printf("   %-20.20s | %5luK (%9lu/%9lu) [%6ld/%6ld] | %5luK (%9lu) [%6ld]\n",
                          mal_cat_name(g, cat), kb(s.current), static_cast<ul>(s.current),
                          static_cast<ul>(s.current - MAL_HDR * s.tracked), static_cast<long>(s.untracked),
                          static_cast<long>(s.tracked), kb(s.peak), static_cast<ul>(s.peak),
                          static_cast<long>(s.moved));
    }
}

// Blocks of a used or free list. The used-block format has no line end of
// its own: one is added so that every block gets a line.
void print_blocks(const mem_group* g, const mal_block_header* head, bool used) {
    mal_memlog_printf(used ? " Used memory for group %4d (%-20s)\n" : " Free memory for group %4d (%-20s)\n",
                      g->id, g->name);
    const mal_block_header* last = nullptr;
    const mal_block_header* bad = mal_walk<mal_block_header>(head, [&](const mal_block_header* b) {
        const void* start = b;
        const void* end = end_of(b, b->size);
        // Adding 1 steps over one whole header, so this is the address just behind it.
        const void* adrs = b + 1;
        // The category sits in the top four bits of word0: 0x30000005 gives 3.
        int color = static_cast<int>(b->word0 >> 28);
        if (used) {
            mal_memlog_printf(
                "used (%p-%p:%8lu:%8luK) adrs (%p) next (%p) prev (%p) color %d"
                "\n",
                start, end, static_cast<ul>(b->size), kb(b->size), adrs, static_cast<void*>(b->next),
                static_cast<void*>(b->prev), color);
        } else {
            mal_memlog_printf("free (%p-%p:%8lu:%8luK) adrs (%p) next (%p) prev (%p) color %d\n", start, end,
                              static_cast<ul>(b->size), kb(b->size), adrs, static_cast<void*>(b->next),
                              static_cast<void*>(b->prev), color);
        }
    }, &last);
    print_unsound(bad, last);
}

void print_group(mem_group* g, int flags) {
    // Must come first: the lines below read the usage, total and free_bytes that it brings up to
    // date.
    mal_group_figures(g);
    mem_group_stats* st = g->stats;
    mal_memlog_printf(
        "Details of group:%4d [%-43s] Blocksize:%9lu : curr:%9lu  tot:%9lu free:%9lu prev:%9lu  "
        "tot:%9lu free:%9lu\n",
        g->id, g->name, static_cast<ul>(g->blocksize), static_cast<ul>(g->usage), static_cast<ul>(g->total),
        static_cast<ul>(g->free_bytes), static_cast<ul>(st->prev_usage), static_cast<ul>(st->prev_total),
        static_cast<ul>(st->prev_free));
    print_list_heads(g, flags);
    if (flags & MAL_HELP_CHUNKS) print_chunks(g);
    print_categories(g);
    if (flags & MAL_HELP_USED) print_blocks(g, g->used, true);
    if (flags & MAL_HELP_FREE) print_blocks(g, g->free_list, false);
    // Saved only after printing; stored earlier, the prev columns would repeat the current
    // figures.
    st->prev_usage = g->usage;
    st->prev_total = g->total;
    st->prev_free = g->free_bytes;
    mal_memlog_printf("\n");
}

void print_gaps() {
    size_t n = 0, dropped = 0;
    // Regions are added before chunks, so when the table fills up it is the chunks of the later
    // groups that go missing.
    auto add = [&](const void* start, size_t size, const mem_group* owner) {
        if (n < gap_cap)
            gap_table[n++] = {static_cast<const char*>(start), end_of(start, size), owner};
        else
            ++dropped;
    };
    // The walk results are not looked at here. Ranges behind a bad header stay out of the table,
    // and their space can show up as a gap.
    mal_walk<mal_region>(mal_proc.regions, [&](const mal_region* r) { add(r, r->size, nullptr); });
    for (mem_group* g = &mal_global_pool; g; g = g->next)
        mal_walk<mal_chunk>(g->chunks, [&](const mal_chunk* c) { add(c, c->size, g); });
    // Chunks hang newest first in each group, so only after sorting do neighbours in the table lie
    // next to each other in memory.
    std::sort(gap_table, gap_table + n,
              [](const gap_entry& a, const gap_entry& b) { return a.start < b.start; });

    mal_memlog_printf("Gap analysis: Sorted Memory Blocks by address\n");
    size_t gap_bytes = 0;
    ul gaps = 0;
    for (size_t i = 0; i < n; ++i) {
        const gap_entry& e = gap_table[i];
        // The first range has no predecessor. After that, a range ending at 0x5000 followed by one
        // starting at 0x7000 gives a gap of 0x2000 bytes, printed as 8K.
        if (i > 0 && e.start != gap_table[i - 1].end) {
            // A range that starts before the previous one ends counts as a gap of size 0, since
            // the unsigned difference would otherwise be enormous.
            size_t gap =
                e.start > gap_table[i - 1].end ? static_cast<size_t>(e.start - gap_table[i - 1].end) : 0;
            mal_memlog_printf("   >>>GAP of %8luK:\n", kb(gap));
            gap_bytes += gap;
            ++gaps;
        }
        int id = e.owner ? e.owner->id : 0;
        if (i == 0)
            mal_memlog_printf("     (%p-%p) %8luK id %d\n", static_cast<const void*>(e.start),
                              static_cast<const void*>(e.end), kb(static_cast<size_t>(e.end - e.start)), id);
        else
            mal_memlog_printf("     (%p-%p) %8luK id %3d %s\n", static_cast<const void*>(e.start),
                              static_cast<const void*>(e.end), kb(static_cast<size_t>(e.end - e.start)), id,
                              e.owner ? e.owner->name : "Free Block");
    }
    if (dropped) mal_memlog_printf("   >>>%lu more ranges not listed\n", static_cast<ul>(dropped));
    // A shrinking total shows an increase of 0 instead of wrapping: 8192 bytes before and 4096 now
    // give 0. The 4096 is then kept, so a later 8192 shows 4K.
    size_t increase = gap_bytes > prev_gap_bytes ? gap_bytes - prev_gap_bytes : 0;
    // Converted from the byte sum, so four gaps of 512 bytes print as 0K each but as 2K in total.
    mal_memlog_printf("   >>>GAP Total: %8luK increase %8luK nr of gaps: %8lu\n", kb(gap_bytes), kb(increase),
                      gaps);
    prev_gap_bytes = gap_bytes;
}

}  // namespace

void m_help(int flags, const char* file, int line, const char* fmt, ...) {
    char message[1024];
    // Without a format the event text stays empty; a longer one is cut to 1023 characters.
    message[0] = 0;
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(message, sizeof message, fmt, ap);
        va_end(ap);
    }
    // Printing a null pointer through %s is undefined, so a missing file name becomes an empty
    // one.
    if (!file) file = "";
    mal_memlog_open();
    size_t vm = mal_vm_in_use();
    // Use below the baseline gives 0 rather than a wrapped difference.
    size_t grown = vm > mal_proc.vm_baseline ? vm - mal_proc.vm_baseline : 0;
    // The flags print in octal: 9, totals and chunks, shows as 0011. The figure called sbrk mem is
    // the growth of virtual memory since the baseline.
    mal_memlog_printf(
        "*** m_help called from '%s' with flags 0%3.3o, sbrk mem %7luK (curr VM %lu first VM %lu) \n",
        mem_diag_progname(), static_cast<unsigned>(flags), kb(grown), static_cast<ul>(vm),
        static_cast<ul>(mal_proc.vm_baseline));
    mal_memlog_printf("*** m_help start: %-30s:%-5d Event: %s\n", file, line, message);
    mal_memlog_printf("Native mallinfo \n");
    size_t priv = mal_private_bytes() / 1024;
    // The format takes an int, so the kilobyte count is capped at INT_MAX before the cast.
    mal_memlog_printf("  private use:         %7dK\n", static_cast<int>(priv < INT_MAX ? priv : INT_MAX));
    if (flags & MAL_HELP_TOTALS)
        mal_memlog_printf("total %9lu current %9lu free %9lu VM %luK)\n", static_cast<ul>(mal_proc.sys_peak),
                          static_cast<ul>(mal_proc.sys_mem), static_cast<ul>(mal_proc.region_total),
                          kb(grown));
    if (flags & MAL_HELP_CHUNKS) print_regions();
    for (mem_group* g = &mal_global_pool; g; g = g->next) print_group(g, flags);
    if (flags & MAL_HELP_CHUNKS) print_gaps();
    mal_memlog_printf("*** m_help end:   %-30s:%-5d Event %s\n", file, line, message);
    mal_memlog_printf("\n");
    mal_memlog_printf("\n");
    mal_memlog_close();
}

// The flags come last here but first in m_help; file and line are those of the caller.
void overleap_m_help(const char* file, int line, int flags) {
    m_help(flags, file, line, "called from overleap_m_help");
}
