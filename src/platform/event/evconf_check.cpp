// Deciding which filters take an event (EvCnfCheck), printing where it
// would go (evconf_send), level words and the channel's destination.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/event/event_internal.h"
#include "platform/event/evconf_internal.h"

namespace {

int found(int n) {
    printf("EvCnfCheck: found %d filter(s)\n", n);
    return n;
}

// The filter of a matched-list entry.
const evconf_filter& matched_filter(int index) {
    return index < 0 ? evconf.default_filter : evconf.filters[static_cast<size_t>(index)];
}

}  // namespace

int evconf_level(const char* text) {
    if (!text || !*text) return evconf.default_level;
    // A minus sign also starts a number, so "-5" is clamped to EV_LEVEL_DEBUG instead of being
    // looked up as a word.
    const char* digits = text[0] == '-' ? text + 1 : text;
    if (*digits >= '0' && *digits <= '9') {
        long n = strtol(text, nullptr, 10);
        return n < EV_LEVEL_DEBUG ? EV_LEVEL_DEBUG : n > EV_LEVEL_FATAL ? EV_LEVEL_FATAL : static_cast<int>(n);
    }
    std::string word = text;
    for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (int level = EV_LEVEL_DEBUG; level <= EV_LEVEL_FATAL; ++level) {
        // Only the shorter length is compared, so both "deb" and "debugging" match DEBUG. An
        // abbreviation that fits several words gets the lowest of their levels, because the loop
        // runs upwards.
        size_t n = std::min(word.size(), strlen(ev_level_word(level)));
        if (strncmp(word.c_str(), ev_level_word(level), n) == 0) return level;
    }
    return evconf.default_level;
}

// A code inside any range gives the opposite of exclude, a code outside them all gives exclude
// itself. Without ranges, an exclusion list therefore selects every code and an inclusion list
// none.
bool evconf_event_selected(const evconf_filter* filter, int32_t code) {
    for (const evconf_range& r : filter->ranges)
        if (code >= r.from && code <= r.to) return !filter->exclude;
    return filter->exclude;
}

// Tries the filters in the order they were read and leaves the matches in evconf.matched for
// evconf_send. The default filter is considered only when no other filter took the event.
int EvCnfCheck(int32_t code, int level) {
    char id[EV_ID_SIZE], word[EV_LEVEL_TEXT_SIZE];
    printf("Current event %s, level %s:\n", event_id_text(code, id), event_level_text(nullptr, word, level));
    evconf.matched.clear();
    for (size_t i = 0; i < evconf.filters.size(); ++i) {
        const evconf_filter& f = evconf.filters[i];
        if (level < f.level || !evconf_event_selected(&f, code)) continue;
        if (evconf_only_null(f)) {
            printf("EvCnfCheck: [%s] to NULL!!!\n", f.name.c_str());
            // Dropping the event also discards filters matched earlier in this loop, and the
            // default filter is not consulted.
            evconf.matched.clear();
            return 0;
        }
        evconf.matched.push_back(static_cast<int>(i));
        printf("EvCnfCheck: [%s] included\n", f.name.c_str());
    }
    if (!evconf.matched.empty()) return found(static_cast<int>(evconf.matched.size()));
    // For the default filter only the level is compared.
    if (!evconf.has_default || level < evconf.default_filter.level) return found(0);
    evconf.matched.push_back(-1);
    printf("EvCnfCheck: [DEFAULT] included\n");
    return found(1);
}

// Relies on the matched list of the last EvCnfCheck, so that call must come first. The text is
// printed once after all destinations, even when nothing matched.
void evconf_send(const char* text) {
    std::string t = text ? text : "";
    if (!t.empty() && t.back() == '\n') t.pop_back();
    for (int index : evconf.matched) {
        const evconf_filter& f = matched_filter(index);
        printf("EvCnfCheck: Send message to filter [%s]:\n", f.name.c_str());
        for (const evconf_dest& d : f.dests) printf("destination <%s>:\n", d.name.c_str());
    }
    printf("%s\n", t.c_str());
}

int evconf_set_destination(int kind) {
    event_set_destination(kind);  // changes nothing unless 1, 2 or 3
    return kind;
}

void evconf_set_pointer(void* value) { evconf.pointer = value; }
