// Run-time resource commands: name=value, name+bits and name-bits, the
// resource named by its environment name.
#include <cassert>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/log/log.h"
#include "platform/res/res_internal.h"

namespace {

// Reads a text of commands one by one and applies each to the resource with that environment name.
// update_resources parses a command, finds the resource, checks that it may be changed at run time
// and hands it to apply, which converts, combines bits or stores. A failing command is logged and
// turns the result into -1, but the ones after it still run. When a table is given, it replaces
// the registered tables for the duration of the call.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// One parsed command; a missing operator is shown as a blank.
struct res_command {
    char name[RES_COMMAND_MAX + 1];
    char op;
    char value[RES_COMMAND_MAX + 1];
    bool correct;
};

// Copies [from, to) into out (RES_COMMAND_MAX + 1 bytes); a longer text
// leaves out empty and gives false.
bool take(const char* from, const char* to, char* out) {
    size_t n = static_cast<size_t>(to - from);
    // RES_COMMAND_MAX characters still fit, because the buffers have one more byte for the
    // terminator.
    if (n > RES_COMMAND_MAX) {
        out[0] = 0;
        return false;
    }
    memcpy(out, from, n);
    out[n] = 0;
    return true;
}

// Parses the command at *p and moves *p past it.
void parse(const char** p, res_command* c) {
    const char* s = *p;
    while (is_space(*s)) ++s;
    const char* start = s;
    while (is_name_char(*s)) ++s;
    bool fits = take(start, s, c->name);
    // Whatever follows the name is taken as the operator; at the end of the text it is 0, which
    // makes the command incorrect.
    c->op = *s;
    if (*s) ++s;
    // Quotes allow blanks in a value. There is no escape for the quote itself, and a missing
    // closing quote lets the value run to the end of the text.
    if (*s == '\'' || *s == '"') {
        char quote = *s++;
        start = s;
        while (*s && *s != quote) ++s;
        // take comes before the test of fits, so value is filled for the error message even when
        // the name was too long.
        fits = take(start, s, c->value) && fits;
        if (*s) ++s;
    } else {
        start = s;
        while (*s && !is_space(*s)) ++s;
        fits = take(start, s, c->value) && fits;
    }
    // An empty value is refused, quoted or not.
    c->correct = fits && c->name[0] && c->op && c->value[0];
    if (!c->op) c->op = ' ';
    *p = s;
}

// Applies one command to a changeable resource: 0 or -1.
int apply(resource_desc* d, char op, const char* value) {
    value = res_bool_word(d, value);
    res_trace("Updating resource '%s' ('%c''%s')\n", d->name, op, res_shown(d, value));
    int r = 0;
    if ((d->flags & RES_CONV) && d->convert) {
        // The conversion gets the value alone, without the operator, and does the storing itself.
        res_trace("Starting resource conversion function for resource '%s'\n", d->name);
        if (d->convert(d, value) < 0) return -1;
    } else {
        // An octal or hex resource not yet marked as set counts as fresh: its bits build on 0 and
        // not on the default.
        bool fresh = (d->flags & (RES_OCTAL | RES_HEX)) && !(d->flags & RES_SET);
        if (fresh && !res_is_number(d) && op != '=') {
            al_hook_log(__FILE__, __LINE__, "change resource", LOG_WARNING,
                        "WARNING: No bitwise operators possible for %s (ignored)\n", d->name);
            return -1;
        }
        if (res_is_number(d)) {
            unsigned long n;
            if (!res_parse_number(d, value, res_base(d), &n)) return -1;
            unsigned long old = fresh ? 0 : res_get_number(d);
            // For an octal resource already set to 020, "+0100" gives 16 | 64 = 80, which is 0120,
            // and "-020" then leaves 0100.
            res_put_number(d, op == '=' ? n : op == '+' ? (old | n) : op == '-' ? (old & ~n) : old);
        } else {
            int env = d->flags & RES_ENV;
            // With RES_ENV off, set_resource does not let the environment override the command,
            // and it exports nothing either. The saved bit is put back before the result is
            // tested, so a failure does not lose it.
            d->flags &= ~RES_ENV;
            r = set_resource(d, value, 1);
            d->flags |= env;
            if (r != 0) return -1;
        }
    }
    // Runs after the new value is in place. A negative result makes the command fail, but the
    // value stays.
    if (d->notify && d->notify() < 0) r = -1;
    // From now on + and - build on the stored value, and a later registration does not reset it to
    // the default.
    d->flags |= RES_SET;
    return r;
}

// Whether commands could reach a secret resource of table.
bool holds_secret(const resource_desc* table) {
    // Commands name resources by environment name, so a secret without RES_ENV is out of their
    // reach and does not count.
    for (const resource_desc* d = table; !res_is_end(d); ++d)
        if ((d->flags & (RES_SECRET | RES_ENV)) == (RES_SECRET | RES_ENV)) return true;
    return false;
}

}  // namespace

int update_resources(const char* commands, resource_desc* table) {
    assert(commands);
    res_saved saved;
    if (table) {
        // A command text that could set a secret is masked as a whole, since it has not been
        // parsed yet.
        res_trace("Updating resources with command '%s'\n", holds_secret(table) ? "*****" : commands);
        res_set_aside(&saved, table);
    }
    int result = 0;
    res_command c;
    // Each pass starts at a character that is not blank, and parse consumes at least that one, so
    // the loop ends.
    for (const char* p = commands;;) {
        while (is_space(*p)) ++p;
        if (!*p) break;
        parse(&p, &c);
        if (!c.correct) {
            al_hook_log(__FILE__, __LINE__, "resource update", 0, "Command \"%s%c%s\" not correct. (ignored)", c.name,
                        c.op, c.value);
            res_trace("Command \"%s%c%s\" ignored.\n", c.name, c.op, c.value);
            result = -1;
            continue;
        }
        resource_desc* d = res_find_env(c.name);
        int r = -1;
        if (!d)
            al_hook_log(__FILE__, __LINE__, "resource update", LOG_WARNING,
                        "WARNING: Resource '%s' was not found (ignored)\n", c.name);
        else if (!(d->flags & RES_RUNTIME))
            al_hook_log(__FILE__, __LINE__, "resource update", LOG_WARNING,
                        "WARNING: Resource '%s' cannot be changed at run time (ignored)\n", c.name);
        else
            r = apply(d, c.op, c.value);
        if (r != 0) {
            const char* shown = d ? res_shown(d, c.value) : c.value;
            al_hook_log(__FILE__, __LINE__, "resource update", 0, "Command \"%s%c%s\" failed. (ignored)", c.name, c.op,
                        shown);
            res_trace("Command \"%s%c%s\" failed.\n", c.name, c.op, shown);
            result = -1;
        }
    }
    // The loop has no early return, so the registered tables come back after failed commands too.
    if (table) res_restore(&saved);
    return result;
}
