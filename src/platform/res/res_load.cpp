// Loading resource files: one "name: value" line at a time, lines for
// other program classes skipped, comments '#' and '!'.
#include <cassert>
#include <cstring>
#include <string>

#include "platform/env/env.h"
#include "platform/hook/hook.h"
#include "platform/msg/messages.h"
#include "platform/res/res_deps.h"
#include "platform/res/res_internal.h"
#include "platform/stream/sopen.h"
#include "platform/stream/stream.h"
#include "platform/text/numtext.h"

namespace {

// Loading turns each usable line of a resource file into one call of set_resource_by_name. load
// works out the program's class, narrows the search to a given table, opens the file and passes
// the stream on to load_lines, which hands complete lines to load_line. A line that sets nothing
// does not stop the load; it is just not counted. The search scope and res_accept_undefined are
// shared state, changed for the duration of a load and put back afterwards.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

char* skip_space(char* p) {
    while (is_space(*p)) ++p;
    return p;
}

// One line of a file; 1 when its resource was set, else 0.
int load_line(char* line, int number, const char* file, const char* cls) {
    char* p = skip_space(line);
    if (!*p || *p == '#' || *p == '!') return 0;
    if (*p == '.' || *p == '*') ++p;
    char* colon = strchr(p, ':');
    if (!colon) {
        al_hook_log(__FILE__, __LINE__, "resource", 0, "Missing ':' at line %d of %s\n", number, file);
        return 0;
    }
    *colon = 0;
    char* name = p;
    // The ':' is already a NUL here, so a '.' or '*' in the value is not taken for the separator.
    // "prog.hostname: a.b" gives class "prog", name "hostname" and value "a.b".
    char* sep = strpbrk(p, "*.");
    if (sep) {
        *sep = 0;
        name = sep + 1;
        if (strcmp(lower_text(p), cls) != 0) {
            res_trace("Skip %s.%s\n", p, name);
            return 0;
        }
    }
    char* value = skip_space(colon + 1);
    if (!*value) {
        al_hook_log(__FILE__, __LINE__, "resource", 0, al_msg(AL_UNEXEOL), number, file);
        return 0;
    }
    strip_trailing_blanks(value);
    return set_resource_by_name(name, value, 1) == 0 ? 1 : 0;
}

int load_lines(al_stream* s, const char* file, const char* cls) {
    // The buffer has room for one character more than the limit, and a length of 1024 is how an
    // over-long line shows itself.
    char line[RES_LINE_MAX + 2];
    int count = 0;
    for (int number = 1; sgets(s, line, sizeof line, 1); ++number) {
        if (strlen(line) <= RES_LINE_MAX) {
            count += load_line(line, number, file, cls);
            continue;
        }
        al_hook_log(__FILE__, __LINE__, "resource", 0, "Line %d of %s is longer than %d characters (ignored)",
                    number, file, RES_LINE_MAX);
        // The rest of the long line is read away, or its tail would be parsed as a line of its
        // own. number stays put meanwhile.
        while (strlen(line) > RES_LINE_MAX && sgets(s, line, sizeof line, 1)) {
        }
    }
    return count;
}

int load(const char* name, resource_desc* table) {
    assert(name);
    const char* prog = res_progname();
    char cls[RES_TEXT_SIZE];
    if (!prog || !*prog || !resource_class(prog, cls)) {
        al_hook_log(__FILE__, __LINE__, "user", 0, "Program error: progname unknown");
        return -1;
    }
    res_saved saved;
    if (table) {
        res_trace("Loading a specified resource (%s)\n", name);
        res_set_aside(&saved, table);
    }
    std::string file;
    al_stream* s;
    if (name[0] == '@') {
        file = name + 1;
        s = sopen_local(file.c_str(), "rt", -1);
    } else {
        file = std::string(get_qhv_dir()) + "/" + name;
        // The name goes in as an argument, so a '%' in it is not read as a format. file only
        // serves the messages here.
        s = open_qhv_file("%s", name);
    }
    int count = -1;
    if (s) {
        res_trace("Loading resource file %s (class = %s)\n", file.c_str(), cls);
        count = load_lines(s, file.c_str(), cls);
        sclose(s);
    }
    // This must also run when the file could not be opened, or the registered tables would stay
    // set aside.
    if (table) res_restore(&saved);
    return count;
}

}  // namespace

int load_resource_file(const char* name, resource_desc* table) { return load(name, table); }

int load_resource_file_all(const char* name) {
    // The earlier value is put back instead of false, so a caller that had already switched it on
    // keeps it.
    bool was = res_accept_undefined;
    res_accept_undefined = true;
    int count = load(name, nullptr);
    res_accept_undefined = was;
    return count;
}
