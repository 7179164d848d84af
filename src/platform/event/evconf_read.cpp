// Reading the filters: the default filter of [defaults] and the filters
// that [OUTPUT] names, with their program, user, level, event and
// destination lists. Every step is traced on the output stream; a bad word
// is reported and skipped.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/event/event.h"
#include "platform/event/evconf_internal.h"
#include "platform/os/init.h"
#include "platform/text/split_words.h"
#include "platform/user/user.h"

// Turns the sections of the configuration file into the filters that EvCnfCheck tests, all held in
// this one object. evconf_read_defaults has to run first, because it sets the level that
// evconf_level falls back on and the default filter that known_filter compares names with.
// evconf_read_filters then goes through the numbered keys, and read_filter checks program and user
// before it adds a filter and fills in its level, ranges, destinations and records. A bad word in
// an event or destination list costs only that word.
evconf_state evconf = {
    .has_default = false,
    .default_filter = {},
    .filters = {},
    .matched = {},
    .default_level = EV_LEVEL_WARNING,
    .pointer = nullptr,
};

namespace {

// The point separates as well, so a program or user name containing one is split into two words
// and cannot be matched as a whole.
const char LIST_SEPARATORS[] = "\t ,;.";

// Pairs a destination word with its id. read_dests stores the name from here, so the spelling in
// the file does not carry over.
struct dest_entry {
    const char* name;
    int id;
};

const dest_entry dest_table[] = {
    {"default", EVCONF_DEST_DEFAULT}, {"defscreen", EVCONF_DEST_DEFSCREEN}, {"deflog", EVCONF_DEST_DEFLOG},
    {"screen", EVCONF_DEST_SCREEN},   {"log", EVCONF_DEST_LOG},             {"file", EVCONF_DEST_FILE},
    {"command", EVCONF_DEST_COMMAND}, {"null", EVCONF_DEST_NULL},
};

// A list value: its words and whether it excludes them.
struct word_list {
    bool exclude;
    std::vector<std::string> words;
};

word_list split_list(const char* value) {
    word_list list = {true, {}};  // an empty list excludes nothing
    if (!*value) return list;
    // Only a '!' in first position counts, and it applies to the whole list: "!a,b" excludes both
    // a and b.
    list.exclude = value[0] == '!';
    char** words = split_words_alloc(value + (list.exclude ? 1 : 0), LIST_SEPARATORS, "", SPLIT_NO_EMPTY);
    // The words are copied into strings because the array is released right after the loop.
    for (char** w = words; w && *w; ++w) list.words.push_back(*w);
    split_words_free(words);
    return list;
}

bool names(const word_list& list, const char* name) {
    for (const std::string& w : list.words)
        if (strcasecmp(w.c_str(), name) == 0) return true;
    return false;
}

// An inclusion list that names it, or an exclusion list that does not.
bool applies(const word_list& list, const char* name) { return names(list, name) != list.exclude; }

bool is_category_letter(char c) { return c >= '@' && c <= 'Z'; }

// The category number of three letters '@' to 'Z', or -1.
int32_t category_of(const char* s) {
    // A string that is too short fails at its terminator, so nothing behind it is read.
    for (int i = 0; i < 3; ++i)
        if (!is_category_letter(s[i])) return -1;
    // Each letter is a five-bit digit with '@' as 0: "ABC" gives 1 * 1024 + 2 * 32 + 3 = 1091.
    return (s[0] - 64) * 1024 + (s[1] - 64) * 32 + (s[2] - 64);
}

// The code of an id (three letters and four digits), or -1.
int32_t code_of(const std::string& id) {
    if (id.size() != 7) return -1;
    int32_t category = category_of(id.c_str());
    if (category < 0) return -1;
    int32_t digits = 0;
    for (size_t i = 3; i < 7; ++i) {
        if (id[i] < '0' || id[i] > '9') return -1;
        digits = digits * 10 + (id[i] - '0');
    }
    // The category sits above four decimal digits: "ABC0012" gives 1091 * 10000 + 12 = 10910012.
    // The largest code, 274829999 for "ZZZ9999", fits in an int32_t.
    return category * 10000 + digits;
}

const char* clude(bool exclude) { return exclude ? "ex" : "in"; }

// One word of the event list that is not three characters long.
void add_event_word(evconf_filter* f, const std::string& word) {
    printf("%sclude event(s) '%s'\n", clude(f->exclude), word.c_str());
    size_t dash = word.find('-');
    // Without a dash the count is npos, so first becomes the whole word.
    std::string first = word.substr(0, dash);
    int32_t from = code_of(first);
    if (from < 0) {
        printf("[%s]: Invalid event id '%s' skipped.\n", f->name.c_str(), first.c_str());
        return;
    }
    if (dash == std::string::npos) {
        f->ranges.push_back({from, from});
        return;
    }
    std::string second = word.substr(dash + 1);
    int32_t to = code_of(second);
    if (to < 0) {
        printf("Invalid (to-)event id '%s' skipped.\n", second.c_str());
        return;
    }
    // Dividing by 10000 leaves the category. A range must stay within one: ABC0100-ABC0200 is
    // accepted, ABC0100-ABD0200 is reported and skipped.
    if (to / 10000 != from / 10000) {
        printf("[%s]: 2nd category is %-3.3s, must also be %-3.3s\n", f->name.c_str(), second.c_str(),
               first.c_str());
        return;
    }
    // Equal ends are accepted and select a single code.
    if (to < from) {
        printf("[%s]: 2nd number (%d) must be higher than 1th (%d)\n", f->name.c_str(), to % 10000, from % 10000);
        return;
    }
    f->ranges.push_back({from, to});
}

void read_events(evconf_filter* f, const char* value) {
    word_list list = split_list(value);
    // Must be set before the words are handled, because the trace lines of add_event_word read it
    // from the filter.
    f->exclude = list.exclude;
    for (const std::string& word : list.words) {
        if (word.size() != 3) {
            add_event_word(f, word);
            continue;
        }
        int32_t category = category_of(word.c_str());
        if (category < 0) {
            printf("[%s]: Invalid category '%s' skipped.\n", f->name.c_str(), word.c_str());
            continue;
        }
        printf("%sclude category '%s'\n", clude(f->exclude), word.c_str());
        // Covers all numbers of the category: "ABC" becomes the range 10910000 to 10919999.
        f->ranges.push_back({category * 10000, category * 10000 + 9999});
    }
}

// Adds each known destination once, in the order of the list. The word "null" is accepted only
// while the filter has no destination yet. A leading '!' has no effect here, since only the words
// of the list are used.
void read_dests(evconf_filter* f, const char* value) {
    for (const std::string& word : split_list(value).words) {
        const dest_entry* d = nullptr;
        for (const dest_entry& e : dest_table)
            if (strcasecmp(e.name, word.c_str()) == 0) d = &e;
        if (!d) {
            printf("[%s]: Invalid destination '%s' (skipped)\n", f->name.c_str(), word.c_str());
            continue;
        }
        bool present = false;
        for (const evconf_dest& have : f->dests) present = present || have.id == d->id;
        if (present) {
            printf("[%s]: Duplicate destination '%s' (skipped)\n", f->name.c_str(), word.c_str());
        } else if (d->id == EVCONF_DEST_NULL && !f->dests.empty()) {
            printf("[%s]: Destination 'null' ignored\n", f->name.c_str());
        } else {
            f->dests.push_back({d->id, d->name});
        }
    }
    // Keeps the rule that a filter has at least one destination, also when all words were invalid.
    if (f->dests.empty()) f->dests.push_back({EVCONF_DEST_DEFAULT, "default"});
}

// The program name without its trailing digits and points.
std::string base_program(void) {
    // Digits and points are removed from the end in any mix: "tool12.3" becomes "tool", while
    // "a2b" stays whole.
    std::string name = al_progname();
    while (!name.empty() && (name.back() == '.' || (name.back() >= '0' && name.back() <= '9'))) name.pop_back();
    return name;
}

// Once the defaults are read, a section called "default" in any case counts as a duplicate of
// "DEFAULT". The check also keeps a second evconf_read_filters from adding the same filters again.
bool known_filter(const char* name) {
    if (evconf.has_default && strcasecmp(evconf.default_filter.name.c_str(), name) == 0) return true;
    for (const evconf_filter& f : evconf.filters)
        if (strcasecmp(f.name.c_str(), name) == 0) return true;
    return false;
}

void read_filter(const char* name, const std::string& program) {
    char value[EVCONF_VALUE_SIZE];
    evconf_value(name, "prog", value);
    // Program and user are both checked before the filter is added, so one that does not apply
    // leaves no entry behind.
    if (!applies(split_list(value), program.c_str())) {
        printf("[%s] is not applicable for '%s'\n", name, program.c_str());
        return;
    }
    const char* user = product_user_name();
    evconf_value(name, "user", value);
    if (!applies(split_list(value), user)) {
        printf("[%s] is not applicable for '%s'\n", name, user);
        return;
    }
    evconf.filters.push_back(evconf_filter{name, EV_LEVEL_WARNING, true, {}, {}, {}});
    // The pointer goes into the vector and would dangle if another filter were added; the steps
    // below only change this one.
    evconf_filter* f = &evconf.filters.back();
    printf("%s: Now scanning filter [%s]:\n", program.c_str(), name);

    evconf_value(name, "level", value);
    f->level = evconf_level(value);
    printf("Found level %s:\n", value);
    char word[EV_LEVEL_TEXT_SIZE];
    printf("level %s translated to %s\n", value, event_level_text(nullptr, word, f->level));

    evconf_value(name, "event", value);
    read_events(f, value);
    evconf_value(name, "dest", value);
    read_dests(f, value);
    // A filter that only drops events produces no output, so its record keys are not read.
    if (!evconf_only_null(*f)) f->records = evconf_records(name);
}

}  // namespace

void evconf_read_defaults(void) {
    char value[EVCONF_VALUE_SIZE];
    evconf_value("defaults", "level", value);
    // An empty or unknown word yields the level already in evconf.default_level: WARNING from the
    // initializer on the first call, the previous result on a later one.
    int level = evconf_level(value);
    // With this cap, events of level WARNING and above always pass the default filter's level
    // test.
    if (level > EV_LEVEL_WARNING) level = EV_LEVEL_WARNING;
    evconf.default_level = level;
    // An exclusion list without ranges excludes nothing, so the filter stands for all events.
    evconf.default_filter = evconf_filter{"DEFAULT", level, true, {}, {{EVCONF_DEST_DEFAULT, "default"}},
                                          evconf_records("defaults")};
    evconf.has_default = true;
}

void evconf_read_filters(void) {
    std::string program = base_program();
    for (int n = 1; n <= EVCONF_FILTER_KEYS; ++n) {
        char key[16], name[EVCONF_VALUE_SIZE];
        // Numbers below ten are padded: the key read is filter01, and filter1 would not be found.
        snprintf(key, sizeof key, "filter%02d", n);
        evconf_value("OUTPUT", key, name);
        // A missing number is passed over, so the numbering may have gaps.
        if (!name[0]) continue;
        if (known_filter(name))
            printf("[OUTPUT]-section contains duplicate filter '%s'\n", name);
        else
            read_filter(name, program);
    }
}
