// The cached texts of the information files: read whole on first use, the
// parameter files normalised once (a backslash before the line end and
// every tab become blanks), kept until qdb_info_free; the users and groups
// texts are wiped and dropped after every logon lookup and rewrite.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <list>
#include <string>

#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "platform/env/env.h"
#include "platform/stream/stream.h"
#include "qp/info/qdb_info.h"
#include "qp/info/qdb_info_int.h"

namespace {

struct cached_text {
    std::string path;
    std::string text;
    bool logon;  // a users or groups text
};

// A handful of files per process; a list, so that a text handed out stays
// where it is while others are added or dropped.
std::list<cached_text>& cache() {
    static std::list<cached_text> texts;
    return texts;
}

bool is_logon_file(const char* path) {
    const dbs_capability_block& caps = dbs_desc.caps;
    return (caps.users_file && strcmp(path, caps.users_file) == 0) ||
           (caps.groups_file && strcmp(path, caps.groups_file) == 0);
}

void normalise(std::string* text) {
    for (size_t i = 0; i < text->size(); ++i) {
        char& c = (*text)[i];
        if (c == '\t') {
            c = ' ';
        } else if (c == '\\') {
            size_t end = i + 1;
            if (end < text->size() && (*text)[end] == '\r') ++end;
            if (end < text->size() && (*text)[end] == '\n')
                for (size_t j = i; j <= end; ++j) (*text)[j] = ' ';
        }
    }
}

bool read_whole(al_stream* s, std::string* text) {
    int64_t length = sseek(s, 0, SEEK_END);
    if (length < 0 || sseek(s, 0, SEEK_SET) != 0) return false;
    text->resize(static_cast<size_t>(length));
    int32_t got = length ? sread(s, text->data(), static_cast<int32_t>(length)) : 0;
    if (got < 0) {
        text->clear();  // a read error leaves the text empty
        return true;
    }
    text->resize(static_cast<size_t>(got));
    return true;
}

}  // namespace

void qdb_wipe(std::string* s) {
    volatile char* p = s->data();
    for (size_t i = 0; i < s->size(); ++i) p[i] = 0;
    s->clear();
}

int qdb_info_fail(const char* context, int line, const char* fmt, ...) {
    detail_error_set(context, line, __FILE__);
    char message[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(message, sizeof message, fmt, ap);
    va_end(ap);
    dbs_mesg_printf("\n%s", message);
    return detail_error_flush(__FILE__, line);
}

bool qdb_line_walk::next(std::string* line) {
    if (!at || !*at) return false;
    const char* end = strchr(at, '\n');
    size_t n = end ? static_cast<size_t>(end - at) : strlen(at);
    line->assign(at, n);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    at = end ? end + 1 : at + n;
    return true;
}

int qdb_read_info_file(const char* path, const char** text) {
    static const char empty[] = "";
    *text = empty;
    if (!path) {
        dbs_errno = QDB_E_SECURITY;
        return qdb_info_fail("Info file", __LINE__, "Cannot read file '%s': errno %d.", "", EINVAL);
    }
    for (cached_text& c : cache())
        if (c.path == path) return *text = c.text.c_str(), 0;
    al_stream* s = open_qhv_file("%s", path);
    if (!s) {
        int err = errno;
        dbs_errno = QDB_E_SECURITY;
        return qdb_info_fail("Info file", __LINE__, "Cannot read file '%s': errno %d.", path, err);
    }
    cached_text c{path, std::string(), is_logon_file(path)};
    bool ok = read_whole(s, &c.text);
    sclose(s);
    if (!ok) {
        dbs_errno = QDB_E_SECURITY;
        return qdb_info_fail("Info file", __LINE__, "Cannot read file '%s': errno %d.", path, errno);
    }
    if (!c.logon) normalise(&c.text);
    cache().push_back(std::move(c));
    *text = cache().back().text.c_str();
    return 0;
}

void qdb_info_drop_logon_texts(void) {
    for (cached_text& c : cache())
        if (c.logon) qdb_wipe(&c.text);
    cache().remove_if([](const cached_text& c) { return c.logon; });
}

void qdb_info_free(void) {
    for (cached_text& c : cache()) qdb_wipe(&c.text);
    cache().clear();
}
