// Server names: the three forms of a name, the lookup of a tag in
// lib/ipc_info (read once per process) and the line walker shared with the
// remote-information file.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/cipher/cipher.h"
#include "platform/env/env.h"
#include "platform/ipc/ipc_internal_names.h"
#include "platform/ipc/ipc_transport.h"
#include "platform/log/log.h"
#include "platform/res/debug_level.h"
#include "platform/text/snprintf.h"
#include "platform/text/split_words.h"

namespace {

// It stays null when the open or the read fails, so the next lookup tries the file again. Once it
// is set, later edits of the file are not seen.
const char* ipc_info_text;  // lib/ipc_info followed by two NULs; kept for the process

// length leaves out the NUL and must be below size: a 64-byte field takes at most 63 characters.
// When the text does not fit, the field is left untouched.
bool copy_field(char* field, int size, const char* from, size_t length) {
    if (length >= static_cast<size_t>(size)) return false;
    memcpy(field, from, length);
    field[length] = 0;
    return true;
}

// Clears the whole record, so that no half-filled fields reach the caller, and returns -1 so that
// a parser can end with "return refuse(...)". The log shows at most 200 characters of the name.
int refuse(IpcAttachRecord* record, const char* name) {
    memset(record, 0, sizeof *record);
    log_mesg(__FILE__, __LINE__, "ipc", 0, "Server name '%.*s' does not fit", 200, name);
    return -1;
}

// ":user:password:root@host!path"
int parse_remote_login(const char* name, IpcAttachRecord* record) {
    // Each pointer marks the start of a part or the separator behind it.
    // ":bob:<password>:/opt/q@hosta!srv" gives user "bob", root "/opt/q", host "hosta" and name
    // "srv".
    const char* user = name + 1;
    const char* colon = strchr(user, ':');
    if (!colon) return refuse(record, name);
    const char* pass = colon + 1;
    // An enciphered password is at least 32 characters and may hold ':' in them.
    if (strnlen(pass, 32) < 32) return refuse(record, name);
    // The search skips the first 32 characters, so a ':' among them belongs to the password and
    // the first one after them ends it. The length check above keeps pass + 32 inside the string.
    const char* pass_end = strchr(pass + 32, ':');
    if (!pass_end) return refuse(record, name);
    const char* root = pass_end + 1;
    const char* at = strchr(root, '@');
    if (!at) return refuse(record, name);
    const char* host = at + 1;
    // The first '!' after the host ends it; the name is all that follows and may hold further '!'
    // characters.
    const char* bang = strchr(host, '!');
    if (!bang) return refuse(record, name);
    char enciphered[512];
    // The password goes to a local buffer first, because the record takes only the deciphered
    // text.
    if (!copy_field(record->user, sizeof record->user, user, static_cast<size_t>(colon - user)) ||
        !copy_field(enciphered, sizeof enciphered, pass, static_cast<size_t>(pass_end - pass)) ||
        !copy_field(record->root, sizeof record->root, root, static_cast<size_t>(at - root)) ||
        !copy_field(record->host, sizeof record->host, host, static_cast<size_t>(bang - host)) ||
        !copy_field(record->name, sizeof record->name, bang + 1, strlen(bang + 1)))
        return refuse(record, name);
    if (pw_decrypt_hook(enciphered, record->password, sizeof record->password, 0) < 0) {
        memset(record, 0, sizeof *record);
        log_mesg(__FILE__, __LINE__, "ipc", 0, "%s", pw_decrypt_failed_text);
        return -1;
    }
    // The flags are set last, so a record that failed on the way has none.
    record->flags = IPC_SOCKET | IPC_REMOTE;
    return 0;
}

// Null means that the file could not be opened or memory ran out. lookup_tag treats that like an
// empty text and reports the tag as not listed.
const char* read_ipc_info(void) {
    if (ipc_info_text) return ipc_info_text;
    al_stream* s = open_qhv_file("lib/ipc_info");
    if (!s) return nullptr;
    ipc_info_text = ipc_read_all(s);
    sclose(s);
    return ipc_info_text;
}

// Replaces every from by to in text (size bytes): false when it does not fit.
bool replace_all(char* text, int size, const char* from, const char* to) {
    // The result is built apart from text because to may be longer than from. On failure text
    // keeps its old content. Text put in for from is not searched again, so a to that contains
    // from cannot loop.
    char out[IPC_NAME_SIZE * 4];
    size_t n = 0;
    const size_t from_len = strlen(from), to_len = strlen(to);
    for (const char* p = text; *p;) {
        if (strncmp(p, from, from_len) == 0) {
            // The >= keeps one byte free for the closing NUL.
            if (n + to_len >= sizeof out) return false;
            memcpy(out + n, to, to_len);
            n += to_len;
            p += from_len;
        } else {
            if (n + 1 >= sizeof out) return false;
            out[n++] = *p++;
        }
    }
    out[n] = 0;
    return copy_field(text, size, out, n);
}

// Takes a record that already holds the name and the local-program flag, and adds the program path
// and the transport flag. The first usable line with the tag wins; a line that is passed over
// leaves the search running, so a later line with the same tag can still serve.
int lookup_tag(const char* tag, IpcAttachRecord* record, int allow_inproc) {
    const char* text = read_ipc_info();
    const char* root = get_qhv_dir();
    int line_no = 0;
    char line[1024];
    for (const char* p = text; p && *p;) {
        p = ipc_next_line(p, line, sizeof line);
        ++line_no;
        // Skipped lines are counted too, so that line_no in the messages matches the file.
        if (!line[0] || line[0] == '#') continue;
        char* words[IPC_INFO_WORDS + 1];
        const int count = ipc_split_line(line, words, IPC_INFO_WORDS);
        // The count must be tested before words[0] is read: with no words or too many,
        // ipc_split_line fills in nothing.
        if (count == 0 || count > IPC_INFO_WORDS || strcmp(words[0], tag) != 0) continue;
        const char* protocol;
        const char* program;
        // "srv P /bin/srv" has three words, tag, protocol and program. In the six-word form the
        // protocol and program are the last two, and the three words after the tag are not used
        // here.
        if (count == 3) {
            protocol = words[1];
            program = words[2];
        } else if (count == 6) {
            protocol = words[4];
            program = words[5];
        } else {
            log_mesg(__FILE__, __LINE__, "ipc_info", 0,
                     "File %s/lib/ipc_info, line %d, tag \"%s\" - Unexpected number of entries (%d).\n", root,
                     line_no, tag, count);
            continue;
        }
        // Only the first letter decides, so "pipe" and "P" mean the same.
        const char letter = protocol[0];
        if (letter == 'd' || letter == 'D') {
            if (!allow_inproc) continue;
            if (ipc_dir_in_use()) {
                debug_trace(0x20,
                            "Attempt to start more than one shared library: %s. Fall back to standalone driver "
                            "with same logical name (see %s/lib/ipc_info)",
                            tag, root);
                continue;
            }
        }
        // The path is copied first and then changed in place: with root "/opt/q", "${QHV}/bin/srv"
        // becomes "/opt/q/bin/srv". The closing brace keeps "${QHV}" from matching the start of
        // "${QHV_BIN}". The path must fit before and after each replacement.
        if (!copy_field(record->program, sizeof record->program, program, strlen(program)) ||
            !replace_all(record->program, sizeof record->program, "${QHV}", root) ||
            !replace_all(record->program, sizeof record->program, "${QHV_BIN}",
                         get_qhv_bin() ? get_qhv_bin() : ""))
            return refuse(record, program);
        // The transport is or-ed in, which keeps the flag that ipc_parse_name set before the
        // lookup.
        switch (letter) {
        case 'D': case 'd': record->flags |= IPC_INPROC; break;
        case 'M': case 'm': case 'P': case 'p': record->flags |= IPC_PIPE; break;
        case 'S': case 's': record->flags |= IPC_SOCKET; break;
        default:
            memset(record, 0, sizeof *record);
            log_mesg(__FILE__, __LINE__, "ipc", 0, "Unknown protocol '%c'.", letter);
            return -1;
        }
        return 0;
    }
    memset(record, 0, sizeof *record);
    log_mesg(__FILE__, __LINE__, "ipc", 0, "Server '%s' not listed in ipc_info file.", tag);
    return -1;
}

}  // namespace

char* ipc_read_all(al_stream* s) {
    size_t size = 4096, used = 0;
    char* text = static_cast<char*>(malloc(size));
    for (;;) {
        if (!text) return nullptr;
        if (size - used < 2) {
            char* bigger = static_cast<char*>(realloc(text, size * 2));
            if (!bigger) break;
            text = bigger;
            size *= 2;
        }
        const int32_t n = sread(s, text + used, static_cast<int32_t>(size - used - 2));
        // The end of input and a failed read both stop the loop, and what was read so far is
        // returned.
        if (n <= 0) break;
        used += static_cast<size_t>(n);
    }
    if (!text) return nullptr;
    // used never exceeds size - 2, so both NULs fit. An empty stream gives an empty text, not
    // null.
    text[used] = 0;
    text[used + 1] = 0;
    return text;
}

// The first pass has no array and only counts; the second fills words once the count is known to
// fit. A count of 0 also leaves words unset.
int ipc_split_line(char* line, char** words, int max) {
    int count = 0;
    split_words(nullptr, line, " \t", " \t", &count, SPLIT_NO_EMPTY, SPLIT_COUNT, nullptr);
    if (count > max || count == 0) return count;
    split_words(words, line, " \t", " \t", &count, SPLIT_NO_EMPTY, SPLIT_FILL, nullptr);
    return count;
}

// Copies one line without leading blanks and line end, and returns where the next one starts. "  a
// b\r\nc" stores "a b" and returns the address of "c". At the end of the text it returns the final
// NUL, which stops the callers' loops.
const char* ipc_next_line(const char* text, char* buffer, int size) {
    while (*text == ' ' || *text == '\t' || *text == '\r') ++text;
    const char* end = strchr(text, '\n');
    const char* stop = end ? end : text + strlen(text);
    size_t n = static_cast<size_t>(stop - text);
    if (n > 0 && text[n - 1] == '\r') --n;
    // A line that is too long is cut to size - 1 characters. Its rest is dropped rather than taken
    // for a new line, because the return value depends on the newline found and not on n.
    if (n >= static_cast<size_t>(size)) n = static_cast<size_t>(size) - 1;
    memcpy(buffer, text, n);
    buffer[n] = 0;
    return end ? end + 1 : stop;
}

int ipc_parse_name(const char* name, IpcAttachRecord* record, int allow_inproc) {
    memset(record, 0, sizeof *record);
    const char* bang = strchr(name, '!');
    // A leading ':' counts only together with a '!'; without one, the name is looked up as a tag
    // like any other.
    if (bang && name[0] == ':') return parse_remote_login(name, record);
    if (bang) {
        if (!copy_field(record->host, sizeof record->host, name, static_cast<size_t>(bang - name)) ||
            !copy_field(record->name, sizeof record->name, bang + 1, strlen(bang + 1)))
            return refuse(record, name);
        record->flags = IPC_SOCKET | IPC_REMOTE;
        return 0;
    }
    if (!copy_field(record->name, sizeof record->name, name, strlen(name))) return refuse(record, name);
    // This must come before the lookup, which adds the transport flag and clears the record when
    // it fails.
    record->flags = IPC_LOCAL_PROGRAM;
    return lookup_tag(name, record, allow_inproc);
}
