// The scheme keys: settings of the installation, read once per process from
// its key file, which the first use creates with fresh random keys.
//
// File: $ZELK_CIPHER_KEYS (an absolute path), else "<root>/lib/cipher_keys".
// It must be a regular file of this user (or root's own when run as root)
// that no group or other user may read or write. Format, one record a line:
//   # comment                  blank lines and '#' lines are ignored
//   <tag> <64 hex digits>      one line for every tag of pw_scheme_table
// A file that does not hold exactly one key per tag is refused, never
// replaced: the passwords enciphered with its keys depend on it.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cipher/cipher.h"
#include "platform/env/env.h"
#include "platform/host/last_error.h"
#include "platform/log/log.h"

namespace {

enum {
    KEY_COUNT = 4,      // rows of pw_scheme_table
    FILE_MAX = 4096,    // longest key file accepted
    KEY_BYTES = PW_KEY_LENGTH / 2,
};

const char KEYS_VARIABLE[] = "ZELK_CIPHER_KEYS";
const char DEFAULT_NAME[] = "lib/cipher_keys";
const char CATEGORY[] = "pw_scheme_key";

char keys[KEY_COUNT][PW_KEY_LENGTH + 1];  // per table row, in row order
bool keys_loaded;                         // keys holds the file's keys

// The row of pw_scheme_table whose tag is exactly tag, or -1.
int scheme_index(const char* tag) {
    const pw_scheme* row = pw_find_scheme(tag);
    return row && strcmp(row->tag, tag) == 0 ? static_cast<int>(row - pw_scheme_table) : -1;
}

// Logs why the key file cannot be used and sets the error: always false.
bool refuse(const char* path, int err, const char* why) {
    log_mesg(__FILE__, __LINE__, CATEGORY, 0, "Cipher key file %s: %s", path, why);
    al_set_error(err);
    return false;
}

// The key file's path into path (PATH_MAX bytes).
bool key_file_path(char* path) {
    const char* name = al_getenv_std(KEYS_VARIABLE);
    int n;
    if (name && *name) {
        if (name[0] != '/') return refuse(name, EINVAL, "ZELK_CIPHER_KEYS must be an absolute path");
        n = snprintf(path, PATH_MAX, "%s", name);
    } else {
        const char* root = get_qhv_dir();
        if (!root || !*root) return refuse(DEFAULT_NAME, ENOENT, "no installation root");
        n = snprintf(path, PATH_MAX, "%s/%s", root, DEFAULT_NAME);
    }
    if (n < 0 || n >= PATH_MAX) return refuse(name && *name ? name : DEFAULT_NAME, ENAMETOOLONG, "path too long");
    return true;
}

// Takes the keys from the file's text: one "<tag> <key>" line per tag.
bool parse_keys(const char* path, char* text) {
    bool seen[KEY_COUNT] = {};
    char found[KEY_COUNT][PW_KEY_LENGTH + 1];
    bool ok = true;
    for (char* line = text; ok && line && *line;) {
        char* end = strchr(line, '\n');
        if (end) *end = '\0';
        char* p = line;
        while (isspace(static_cast<unsigned char>(*p))) ++p;
        if (*p && *p != '#') {
            const char* tag = p;
            while (*p && !isspace(static_cast<unsigned char>(*p))) ++p;
            const char after = *p;
            *p = '\0';
            const int row = scheme_index(tag);
            *p = after;
            while (*p == ' ' || *p == '\t') ++p;
            const char* key = p;
            while (isxdigit(static_cast<unsigned char>(*p))) ++p;
            const bool key_ok = p - key == PW_KEY_LENGTH;
            while (isspace(static_cast<unsigned char>(*p))) ++p;
            if (row < 0 || !key_ok || *p || seen[row]) {
                ok = refuse(path, EINVAL, "a line is not one known tag and a key of 64 hexadecimal digits");
            } else {
                memcpy(found[row], key, PW_KEY_LENGTH);
                found[row][PW_KEY_LENGTH] = '\0';
                seen[row] = true;
            }
        }
        line = end ? end + 1 : nullptr;
    }
    for (int i = 0; ok && i < KEY_COUNT; ++i)
        if (!seen[i]) ok = refuse(path, EINVAL, "a scheme has no key");
    if (ok) memcpy(keys, found, sizeof keys);
    explicit_bzero(found, sizeof found);
    return ok;
}

// Reads the key file into keys. absent is set when it does not exist.
bool read_key_file(const char* path, bool* absent) {
    *absent = false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            *absent = true;
            return false;
        }
        return refuse(path, errno, strerror(errno));
    }
    char text[FILE_MAX + 1];
    struct stat st;
    bool ok;
    if (fstat(fd, &st) != 0) {
        ok = refuse(path, errno, strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        ok = refuse(path, EACCES, "not a regular file: refused");
    } else if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        ok = refuse(path, EACCES, "readable or writable by others (needs mode 0600): refused");
    } else if (st.st_uid != geteuid() && geteuid() != 0) {
        ok = refuse(path, EACCES, "owned by another user: refused");
    } else {
        size_t length = 0;
        ssize_t n = 0;
        while (length <= FILE_MAX && (n = read(fd, text + length, FILE_MAX + 1 - length)) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            length += static_cast<size_t>(n);
        }
        if (n < 0)
            ok = refuse(path, errno, strerror(errno));
        else if (length > FILE_MAX)
            ok = refuse(path, EINVAL, "too long");
        else if (memchr(text, '\0', length))
            ok = refuse(path, EINVAL, "not a text");
        else {
            text[length] = '\0';
            ok = parse_keys(path, text);
        }
    }
    close(fd);
    explicit_bzero(text, sizeof text);
    return ok;
}

bool write_all(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool fill_random(uint8_t* bytes, size_t length) {
    while (length > 0) {
        const ssize_t n = getrandom(bytes, length, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Makes the text of a new key file with fresh random keys; its length, or
// 0 when no random bytes could be had.
size_t new_key_text(char* text, size_t size) {
    uint8_t random[KEY_COUNT][KEY_BYTES];
    size_t length = 0;
    if (fill_random(&random[0][0], sizeof random)) {
        length = static_cast<size_t>(snprintf(text, size,
            "# Cipher keys of this installation: every stored password depends on\n"
            "# them. Keep this file owner-only (mode 0600) and never change a key.\n"));
        for (int i = 0; i < KEY_COUNT; ++i) {
            char hex[PW_KEY_LENGTH + 1];
            hex_encode_upper(hex, KEY_BYTES, random[i]);
            length += static_cast<size_t>(snprintf(text + length, size - length, "%s %s\n", pw_scheme_table[i].tag, hex));
            explicit_bzero(hex, sizeof hex);
        }
        assert(length < size);
    }
    explicit_bzero(random, sizeof random);
    return length;
}

// Flushes the directory that holds path, so a new entry survives a crash.
void sync_parent(const char* path) {
    char dir[PATH_MAX];
    snprintf(dir, sizeof dir, "%s", path);
    char* slash = strrchr(dir, '/');
    if (!slash) return;
    slash[slash == dir ? 1 : 0] = '\0';
    const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Creates the key file with fresh keys: written whole beside it, then
// linked in place unless another process has made one meanwhile (kept).
bool create_key_file(const char* path) {
    char temp[PATH_MAX];
    if (snprintf(temp, sizeof temp, "%s.XXXXXX", path) >= static_cast<int>(sizeof temp))
        return refuse(path, ENAMETOOLONG, "path too long");
    const int fd = mkostemp(temp, O_CLOEXEC);  // mode 0600
    if (fd < 0) return refuse(path, errno, strerror(errno));
    char text[1024];
    const size_t length = new_key_text(text, sizeof text);
    bool ok = length > 0 && write_all(fd, text, length) && fsync(fd) == 0;
    int err = errno;
    explicit_bzero(text, sizeof text);
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && link(temp, path) != 0 && errno != EEXIST) {
        ok = false;
        err = errno;
    }
    unlink(temp);
    if (!ok) return refuse(path, err, strerror(err));
    sync_parent(path);
    return true;
}

bool load_keys(void) {
    char path[PATH_MAX];
    if (!key_file_path(path)) return false;
    bool absent;
    if (read_key_file(path, &absent)) return true;
    if (!absent || !create_key_file(path)) return false;
    if (read_key_file(path, &absent)) return true;
    if (absent) refuse(path, ENOENT, "removed while it was made");
    return false;
}

}  // namespace

const char* pw_scheme_key(const char* tag) {
    static_assert(sizeof keys / sizeof keys[0] == KEY_COUNT, "one key per scheme");
    if (!tag) return nullptr;
    assert(!pw_scheme_table[KEY_COUNT].tag);
    const int row = scheme_index(tag);
    if (row < 0) {
        al_set_error(EINVAL);
        return nullptr;
    }
    assert(row < KEY_COUNT);
    if (!keys_loaded) keys_loaded = load_keys();
    return keys_loaded ? keys[row] : nullptr;
}

void pw_keys_reset(void) {
    explicit_bzero(keys, sizeof keys);
    keys_loaded = false;
}
