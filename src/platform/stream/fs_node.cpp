// File-server connections: one per host and logon name, made on first use
// through the attach function and kept on the process's list until
// host_close_all.
#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/env/env.h"
#include "platform/host/last_error.h"
#include "platform/mem/mem.h"
#include "platform/path/path.h"
#include "platform/stream/fs_client.h"
#include "platform/stream/stream_deps.h"
#include "platform/text/snprintf.h"

// Turns a name into the connection that serves it. fs_explode_node expands the name and hands each
// candidate, credentials put back, to host_node until one gives a node. host_node takes out host
// and logon name, looks for a node with both on this list, and only when there is none lets
// attach_node reach the server. Nodes are shared, so a caller must not free the one it gets.
// host_close_all empties the list, and node pointers kept elsewhere are dead after it.
fs_node* fs_nodes;

namespace {

fs_attach_fn attach_fn;  // null: the IPC layer's attach

enum { ATTACH_TEXT_SIZE = 1024 };

fs_node* refuse(int err) {
    al_set_error(err);
    return nullptr;
}

// ipc_attach, through the hook.
int ipc_layer_attach(const char* name, int argc, char** argv, al_stream** pair) {
    if (al_hook.attach) return al_hook.attach(name, argc, argv, pair);
    al_set_error(ENOENT);
    return -1;
}

fs_node* find_node(const char* host, const char* logon) {
    // Both texts must match exactly, so one host under two logon names has two connections. The
    // broken flag is not looked at: such a node is given out again and fs_begin then refuses it.
    for (fs_node* n = fs_nodes; n; n = n->next)
        if (strcmp(n->host, host) == 0 && strcmp(n->logon, logon) == 0) return n;
    return nullptr;
}

// Reaches the server through the attach function and puts the new node on
// the list; null when the attach fails.
fs_node* attach_node(const char* attach_text, const char* host, const char* logon) {
    fs_masked m(attach_text);
    strm_trace(STRM_TRACE_STEPS, "attach_process(%s)\n", m.text);
    char scm[ATTACH_TEXT_SIZE];
    char set[] = "-set";
    char* argv[3] = {set, scm, nullptr};
    int argc = 0;
    // With the group set, argv is "-set", the assignment and null, with an argc of 2; without it
    // the attach gets a null argv and 0.
    if (const char* group = al_hook_getenv("ZELK_SCM_GRP")) {
        if (al_snprintf(scm, sizeof scm, "ZELK_SCM_GRP=%s", group) < 0) return refuse(ENAMETOOLONG);
        argc = 2;
    }
    fs_node* n = static_cast<fs_node*>(mal_alloc(sizeof(fs_node), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    if (!n) return refuse(ENOMEM);
    // These copies rely on host_node having checked both lengths against the fields.
    memcpy(n->host, host, strlen(host) + 1);
    memcpy(n->logon, logon, strlen(logon) + 1);
    al_stream* pair[2] = {nullptr, nullptr};
    // Cleared so that an old value is not taken for the error of the attach; if it stays 0, a
    // failure is reported as ENOENT.
    errno = 0;
    int r = (attach_fn ? attach_fn : ipc_layer_attach)(attach_text, argc, argc ? argv : nullptr, pair);
    if (r != 0 || !pair[0] || !pair[1]) {
        // Saved before the cleanup, since closing a stream may change errno.
        int err = errno ? errno : ENOENT;
        for (al_stream* s : pair)
            if (s) sclose(s);
        strm_trace(STRM_TRACE_STEPS, "\tattach_process failed\n");
        mal_free(n);
        return refuse(err);
    }
    strm_trace(STRM_TRACE_STEPS, "\tattach_process oke\n");
    n->reply = pair[0];
    n->request = pair[1];
    // The node joins the list only with both streams in place, so find_node cannot meet a
    // half-made one.
    n->next = fs_nodes;
    fs_nodes = n;
    return n;
}

}  // namespace

fs_attach_fn fs_set_attach(fs_attach_fn fn) {
    // The default is returned as its function, not as null, so the caller can hand the result back
    // later to restore it.
    fs_attach_fn old = attach_fn ? attach_fn : ipc_layer_attach;
    attach_fn = fn;
    return old;
}

fs_node* host_node(const char* name) {
    fs_masked m(name);
    strm_trace(STRM_TRACE_STEPS, "host_node(%s)\n", m.text);
    const char* server = al_hook_getenv("FS_SERVER");
    if (!server || !*server) server = "fs";
    if (!name || !strchr(name, '!')) return refuse(ENOENT);

    char logon[FS_LOGON_MAX + 1] = "";
    const char* host = name;
    if (*name == ':') {
        strm_trace(STRM_TRACE_STEPS, "\tNew format filename = '%s'\n", m.text);
        const char* user = name + 1;
        const char* colon = strchr(user, ':');
        if (!colon) {
            host = user;
        } else {
            size_t len = static_cast<size_t>(colon - user);
            if (len > FS_LOGON_MAX) return refuse(ENAMETOOLONG);
            memcpy(logon, user, len);
            logon[len] = 0;
            // A password text of fixed length, then the root up to the at sign.
            const char* password = colon + 1;
            // The password text is counted, not searched, so an at sign inside it does not end it.
            // The check also keeps the search below from starting past the end of the name.
            if (strnlen(password, FS_PASSWORD_LEN) < FS_PASSWORD_LEN) return refuse(EINVAL);
            const char* at = strchr(password + FS_PASSWORD_LEN, '@');
            if (!at) return refuse(EINVAL);
            host = at + 1;
        }
        strm_trace(STRM_TRACE_STEPS, "\t\ts = '%s' file = '%s\n", host, m.text);
        strm_trace(STRM_TRACE_STEPS, "\tlogon_name(%s)\n", logon);
    } else {
        // Options in braces before the machine name are passed over.
        for (const char* p = name; *p != '!'; ++p)
            if (*p == '}') host = p + 1;
    }
    // For "{opt}m!f" host now points at "m!f", so the host is "m" with a length of 1.
    const char* bang = strchr(host, '!');
    if (!bang) return refuse(ENOENT);
    size_t host_len = static_cast<size_t>(bang - host);
    if (host_len == 0) return refuse(EINVAL);
    // The field holds the NUL as well, so 31 characters are the longest host name.
    if (host_len >= FS_HOST_SIZE) return refuse(ENAMETOOLONG);
    char host_name[FS_HOST_SIZE];
    memcpy(host_name, host, host_len);
    host_name[host_len] = 0;
    strm_trace(STRM_TRACE_STEPS, "\tfile '%s' host '%s'\n", bang + 1, host_name);

    if (fs_node* n = find_node(host_name, logon)) return n;

    char text[ATTACH_TEXT_SIZE];
    // A credential form keeps all its text before the '!', while a plain name sends the host
    // alone, without options in braces. "m!f" with the default server gives "m!fs" and then the
    // version text.
    int k = *name == ':' ? al_snprintf(text, sizeof text, "%.*s!%s%s", static_cast<int>(bang - name), name,
                                       server, al_version_text())
                         : al_snprintf(text, sizeof text, "%s!%s%s", host_name, server, al_version_text());
    if (k < 0) return refuse(ENAMETOOLONG);
    return attach_node(text, host_name, logon);
}

fs_node* fs_explode_node(const char* name, char* exploded) {
    assert(exploded);
    exploded[0] = 0;
    const char* proper = name ? fs_name_proper(name) : nullptr;
    if (!proper) {
        if (!name) al_set_error(EINVAL);
        return nullptr;
    }
    fs_masked m(name);
    explode_state st = {};
    char candidate[EXPLODE_PATH_SIZE];
    fs_node* n = nullptr;
    for (int more = strm_explode(candidate, proper, &st, "sopen", 0); more;
         more = strm_explode(candidate, proper, &st, "sopen", 0)) {
        strm_trace(STRM_TRACE_STEPS, "explode: %s, %s, %s\n", m.text, candidate, st.exploded);
        char full[ATTACH_TEXT_SIZE];
        // A candidate too long with its credentials is passed over like one whose server cannot be
        // reached: n stays null and the loop goes on.
        if (fs_with_credentials(name, st.exploded, full, sizeof full)) n = host_node(full);
        strm_trace(STRM_TRACE_STEPS, "host_explode_node(%s), errno %d\n", m.text, errno);
        if (n) {
            strm_trace(STRM_TRACE_OPENS, "host_explode_node %s\n", st.exploded);
            memcpy(exploded, st.exploded, strlen(st.exploded) + 1);
            // Needed only when the loop is left before the expansion has run out. The call is
            // handed st again, so st.exploded is copied before it.
            strm_explode(candidate, proper, &st, "sopen", 1);
            break;
        }
    }
    int err = n ? 0 : ENOENT;
    set_last_explode_path(n ? exploded : proper);
    strm_trace(STRM_TRACE_STEPS, "host_explode_node(%s) 0x%p\n", m.text, static_cast<void*>(n));
    // Replaces whatever error the last candidate left, and comes after the trace so that nothing
    // changes it before the return.
    if (!n) al_set_error(err);
    return n;
}

fs_node* host_explode_node(const char* name) {
    char exploded[FS_PATH_SIZE];
    return fs_explode_node(name, exploded);
}

void host_close_all(void) {
    while (fs_node* n = fs_nodes) {
        // The list moves on first, so it does not hold a node that is being closed.
        fs_nodes = n->next;
        // Written without fs_begin, so a broken connection is sent the end command too; no reply
        // is read.
        sput_short(FS_END, n->request);
        sflush(n->request);
        sclose(n->reply);
        sclose(n->request);
        mal_free(n);
    }
}
