// Remote information: how to log on to a remote host, from the product
// user's remote-information file (re-read when it changes) or from the
// process-wide information that ipc_check_remote_args sets. Stored
// credentials go only to the host they were stored for.
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/cipher/cipher.h"
#include "platform/env/env.h"
#include "platform/hook/hook.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/ipc_internal_names.h"
#include "platform/log/log.h"
#include "platform/stream/sopen.h"
#include "platform/text/snprintf.h"
#include "platform/user/user.h"

namespace {

// Answers for its own host only; ipc_read_remote_info goes to the file for other hosts.
IpcRemoteInfo process_info;  // set by ipc_check_remote_args
int process_info_set;

// The cached file text and what it was read from.
char* file_text;
// Name, time and size together identify the cached text; a difference in one of them causes a new
// read. The name also appears in the messages about bad lines.
char file_name[1024];
time_t file_mtime;
off_t file_size;

// The text must be shorter than size to leave room for its NUL. A text that does not fit leaves
// the field as it was.
bool put(char* field, size_t size, const char* text) {
    const size_t n = strlen(text);
    if (n >= size) return false;
    memcpy(field, text, n + 1);
    return true;
}

// The file's text, read again when it changed; NULL (logged) on failure.
const char* remote_file(void) {
    char name[1024];
    struct stat st;
    // Two places are tried: for user "bob" first lib/user/r/rbob, then lib/user/rbob. A failure is
    // logged with the second name only.
    al_snprintf(name, sizeof name, "%s/lib/user/r/r%s", get_qhv_dir(), product_user_name());
    if (stat(name, &st) != 0) {
        al_snprintf(name, sizeof name, "%s/lib/user/r%s", get_qhv_dir(), product_user_name());
        if (stat(name, &st) != 0) {
            log_mesg(__FILE__, __LINE__, "remote info file", 0, "Error %d: cannot stat '%s'.\n", errno, name);
            return nullptr;
        }
    }
    // An empty file is an error even when an earlier text is cached.
    if (st.st_size == 0) {
        log_mesg(__FILE__, __LINE__, "ipc", 0, "Error: nothing in '%s'.\n", name);
        return nullptr;
    }
    if (file_text && strcmp(name, file_name) == 0 && st.st_mtime == file_mtime && st.st_size == file_size)
        return file_text;
    al_stream* s = sopen_local(name, "r", -1);
    if (!s) {
        log_mesg(__FILE__, __LINE__, "remote info", 0, "Error %d: cannot open '%s'.\n", errno, name);
        return nullptr;
    }
    char* text = ipc_read_all(s);
    sclose(s);
    // The old text is released only after the new one has been read, so a failure here leaves the
    // cache as it was.
    if (!text) return nullptr;
    free(file_text);
    file_text = text;
    al_snprintf(file_name, sizeof file_name, "%s", name);
    // These values were taken before the read. If the file changes after the stat, its new time or
    // size differs from them and the next call reads it again.
    file_mtime = st.st_mtime;
    file_size = st.st_size;
    return file_text;
}

// out must have room for IPC_PASSWORD_SIZE bytes, as no size is passed. On failure it is left as
// an empty string.
bool decipher(const char* text, char* out, int type) {
    if (pw_decrypt_hook(text, out, IPC_PASSWORD_SIZE, type) >= 0) return true;
    out[0] = 0;
    return false;
}

// The second word: [keyword[:port]!]root.
bool read_root_word(char* word, IpcRemoteInfo* info) {
    // The word is cut up in place. "SSPI:512!/opt/q" gives protocol SSPI, port "512" and root
    // "/opt/q"; a plain "/opt/q" is all root and keeps the REXEC default.
    char* bang = strchr(word, '!');
    info->protocol = IPC_PROTO_REXEC;
    if (!bang) return put(info->root, sizeof info->root, word);
    *bang = 0;
    char* colon = strchr(word, ':');
    if (colon) {
        *colon = 0;
        // A port has at most 9 characters, the same limit as in ipc_check_remote_args.
        if (!put(info->port, sizeof info->port, colon + 1) || strlen(colon + 1) > 9) return false;
    }
    // Keywords are compared without regard to case; one that matches none of these leaves the
    // protocol at REXEC.
    if (strcasecmp(word, "ZELK") == 0) info->protocol = IPC_PROTO_LOGIN;
    else if (strcasecmp(word, "SSPI") == 0) info->protocol = IPC_PROTO_SSPI;
    else if (strcasecmp(word, "UNILOG") == 0) info->protocol = IPC_PROTO_UNILOG;
    return put(info->root, sizeof info->root, bang + 1);
}

// Returns 0 so that read_line can log and pass over the line in one statement.
int unexpected_entries(const char* path, int line_no, const char* host, int n) {
    log_mesg(__FILE__, __LINE__, "ipc", 0, "File %s, line %d, tag \"%s\" - Unexpected number of entries (%d).\n",
             path, line_no, host, n);
    return 0;
}

// One matching line of n words into info: 1 accepted, 0 passed over.
int read_line(const char* path, int line_no, char** w, int n, IpcRemoteInfo* info) {
    // This check must come first, since w[1] is read below.
    if (n < 2) return unexpected_entries(path, line_no, w[0], n);
    const char* user = product_user_name();
    // The product user is the default login name; only the six-word form replaces it. A field that
    // does not fit rejects the line without a message.
    if (!put(info->os_user, sizeof info->os_user, user) || !put(info->host, sizeof info->host, w[0]) ||
        !read_root_word(w[1], info))
        return 0;
    switch (n) {
    case 2:
        // Two words carry no password, which is accepted for SSPI alone.
        return info->protocol == IPC_PROTO_SSPI;
    case 3:
        // The length tells the two meanings of the third word apart: 32 characters or more are an
        // enciphered password, anything shorter must be "NP" or "*".
        if (strlen(w[2]) >= 32) return decipher(w[2], info->password, 0);
        if (strcasecmp(w[2], "NP") == 0 || strcmp(w[2], "*") == 0) {
            log_mesg(__FILE__, __LINE__, "ipc", LOG_WARNING, "File %s: %s%s%s", path,
                     "\nThe used protocol is Unified Logon. This protocol is obsolete\n",
                     "and is automatically converted to the SPPI protocol.\n",
                     "To avoid this warning, please change the protocol to SSPI.\n");
            // The conversion overrides whatever protocol and port the second word gave.
            info->protocol = IPC_PROTO_SSPI;
            put(info->port, sizeof info->port, "512");
            return 1;
        }
        log_mesg(__FILE__, __LINE__, "ipc", 0, "File %s, line %d: Unexpected protocol '%s'.\n", path, line_no,
                 w[2]);
        return 0;
    case 4:
        // A third word with a backslash is taken whole. Otherwise it is the domain: "dom" for user
        // "bob" becomes "dom\bob".
        if (strchr(w[2], '\\')) {
            if (!put(info->domain_user, sizeof info->domain_user, w[2])) return 0;
        } else if (al_snprintf(info->domain_user, sizeof info->domain_user, "%s\\%s", w[2], info->os_user) >=
                   static_cast<int>(sizeof info->domain_user)) {
            return 0;
        }
        return decipher(w[3], info->password, 0);
    case 6:
        if (!put(info->os_user, sizeof info->os_user, w[2]) || !decipher(w[3], info->password, 0)) return 0;
        // The two yes/no words count only when the line names a user other than the product user;
        // otherwise both flags keep the 0 from the caller's memset.
        if (strcmp(info->os_user, user) != 0) {
            info->remote_flag1 = strcasecmp(w[4], "yes") == 0;
            info->remote_flag2 = strcasecmp(w[5], "yes") == 0;
        }
        return 1;
    default:
        return unexpected_entries(path, line_no, w[0], n);
    }
}

}  // namespace

int ipc_read_remote_info(IpcRemoteInfo* info, const char* host) {
    // Information set for the process comes before the file, which is then not even looked at.
    // Host names are compared without regard to case.
    if (process_info_set && strcasecmp(process_info.host, host) == 0) {
        *info = process_info;
        return 0;
    }
    const char* text = remote_file();
    if (!text) return -1;
    int line_no = 0;
    char line[2048];
    for (const char* p = text; *p;) {
        p = ipc_next_line(p, line, sizeof line);
        ++line_no;
        if (!line[0] || line[0] == '#') continue;
        char* words[IPC_REMOTE_WORDS + 1];
        const int n = ipc_split_line(line, words, IPC_REMOTE_WORDS);
        if (n == 0 || n > IPC_REMOTE_WORDS || strcasecmp(words[0], host) != 0) continue;
        // Each matching line starts from a cleared structure, so nothing from a rejected line
        // mixes into a later one. The caller's info is written only when a line is accepted.
        IpcRemoteInfo found;
        memset(&found, 0, sizeof found);
        const int ok = read_line(file_name, line_no, words, n, &found);
        if (ok) {
            *info = found;
            memset(&found, 0, sizeof found);
            return 0;
        }
        memset(&found, 0, sizeof found);
    }
    // Reached as well when the host has lines but each was rejected.
    log_mesg(__FILE__, __LINE__, "ipc", 0, "Host '%s' not listed (or error in format line) in %s file.", host,
             file_name);
    return -1;
}

int ipc_check_remote_args(const char* host, const char* port, const char* root, const char* os_user,
                          const char* enc_password, IpcTicketFn ticket, int protocol, int remote_flag2,
                          const char** message) {
    IpcRemoteInfo info;
    memset(&info, 0, sizeof info);
    const char* failed = nullptr;
    // The tests run in order and the first failure picks the message. Host and root are required;
    // a null port, user or password leaves its field empty.
    if (!host || !put(info.host, sizeof info.host, host)) failed = "invalid hostname";
    else if (port && (strlen(port) >= 10 || !put(info.port, sizeof info.port, port))) failed = "invalid port number";
    else if (!root || !put(info.root, sizeof info.root, root)) failed = "invalid qhv";
    else if (os_user && !put(info.os_user, sizeof info.os_user, os_user)) failed = "invalid os user name";
    else if (enc_password && pw_decrypt_hook(enc_password, info.password, sizeof info.password, 1) < 0)
        failed = "invalid encrypted password";
    if (failed) {
        memset(&info, 0, sizeof info);
        // The message is a string constant that the caller must not free. It is set only on
        // failure.
        if (message) *message = failed;
        return -1;
    }
    info.protocol = protocol;
    info.ticket = ticket;
    info.remote_flag2 = remote_flag2;
    // The shared copy is replaced only after every check has passed, so a failed call leaves
    // earlier information in force.
    process_info = info;
    memset(&info, 0, sizeof info);
    process_info_set = 1;
    return 0;
}

// Becomes 1 with the first successful ipc_check_remote_args and is not reset here.
int ipc_remote_args_set(void) { return process_info_set; }

namespace {
// The user environment (user/) asks through the hook.
__attribute__((constructor(101))) void set_hook(void) { al_hook.remote_args_set = ipc_remote_args_set; }
}  // namespace
