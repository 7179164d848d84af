// The file-list driver of the compress service: for each name, open the
// input, choose the output name, confirm, run the codec, and give the output
// the input's status before the input is removed. A failed run never leaves
// a partly written output file behind.
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/compress/compress_internal.h"
#include "platform/log/log.h"
#include "platform/msg/error_text.h"
#include "platform/res/res_main.h"
#include "platform/stream/sopen.h"

namespace {

// Runs a codec over a list of names, or over standard input and output, and settles what happens
// to the files afterwards. process_compress_filelist sets up one work area for the whole run, and
// run_file takes each name through open_file, the codec and copystat until a result is not 0.
// out_name and out_is_file are shared state: logerr and remove_output act on them, also when a
// codec reports a write error, so only one run may be active at a time. Both are cleared when the
// run ends.
enum { NAME_SIZE = 4096 };

char out_name[NAME_SIZE];  // the current output file; empty when there is none
// Set only once the output has been opened, so that remove_output does not delete a file the user
// refused to overwrite or that could not be opened.
bool out_is_file;          // out_name names a file (not standard output)

// Case does not matter, so "a.z" counts as compressed too.
bool has_z_suffix(const char* path) {
    size_t n = strlen(path);
    return n >= 2 && strcasecmp(path + n - 2, ".Z") == 0;
}

// Wraps a copy of a standard descriptor, so that closing the stream keeps it.
al_stream* std_stream(int fd, const char* mode) {
    // The copy gets a number of 3 or more, so it cannot take the place of a closed standard
    // descriptor.
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return nullptr;
    al_stream* s = sfdopen(copy, mode);
    if (!s) close(copy);
    return s;
}

void remove_output(void) {
    // A write error removes the file in logerr and then again at the end of run_file, so a file
    // already gone is no error.
    if (out_is_file && unlink(out_name) != 0 && errno != ENOENT)
        log_mesg(__FILE__, __LINE__, "compress", 0, "Failed to remove file: %s\n", out_name);
}

int run_std(int32_t actions, int32_t flags) {
    al_stream* in = std_stream(0, "rb");
    if (!in) {
        log_mesg(__FILE__, __LINE__, "process_compress_filelist", 0, "Failed to open input stream stdin.\n");
        return COMPRESS_E_INPUT;
    }
    al_stream* out = std_stream(1, "wb");
    if (!out) {
        log_mesg(__FILE__, __LINE__, "process_compress_filelist", 0, "Failed to open input stream stdout.\n");
        sclose(in);
        return COMPRESS_E_INPUT;
    }
    flags |= COMPRESS_STDOUT;
    int result;
    if (actions & COMPRESS_ACT_DECOMPRESS) {
        result = (flags & COMPRESS_NO_HEADER) ? COMPRESS_OK : read_header(in, "stdin", &flags);
        if (result == COMPRESS_OK) result = decompress_stream(flags, out, in);
    } else {
        result = compress_stream(out, in, COMPRESS_HSIZE, flags);
    }
    // A failure that shows only at closing counts as a write error, but does not replace an
    // earlier result.
    if (sclose(out) != 0 && result == COMPRESS_OK) {
        logerr();
        result = COMPRESS_E_OUTPUT;
    }
    sclose(in);
    return result;
}

int run_file(const char* name, int32_t actions, int32_t flags, compress_confirm_fn confirm) {
    char path[NAME_SIZE];
    size_t n = strlen(name);
    // One pair of quotes is dropped by moving the start and shortening n; the closing quote stays
    // in the text, so the length must come from n and not from strlen.
    if (n >= 2 && name[0] == '"' && name[n - 1] == '"') {
        ++name;
        n -= 2;
    }
    const bool expand = actions & COMPRESS_ACT_DECOMPRESS;
    // Room for the name and a ".Z" suffix.
    if (n == 0 || n + 3 > sizeof path) {
        log_mesg(__FILE__, __LINE__, "process_compress_filelist", 0, "Unable to expand %.*s\n", (int)n, name);
        return COMPRESS_E_INPUT;
    }
    memcpy(path, name, n);
    path[n] = 0;

    al_stream* in = nullptr;
    int64_t size = -1;
    int result;
    if (!expand) {
        result = open_file(path, 1, &in, &size);
        if (result != COMPRESS_OK) return result;
        memcpy(out_name, path, n);
        memcpy(out_name + n, ".Z", 3);
    } else {
        // Both "a" and "a.Z" read "a.Z" and write "a"; n counts the suffix from here on.
        if (!has_z_suffix(path)) memcpy(path + n, ".Z", 3), n += 2;
        result = open_file(path, 0, &in, &size);
        if (result != COMPRESS_OK) return result;
        if (!(flags & COMPRESS_NO_HEADER)) {
            // The header replaces the block mode and width in this call's own copy of flags, so
            // they do not carry over to the next name.
            result = read_header(in, path, &flags);
            if (result != COMPRESS_OK) {
                sclose(in);
                return result;
            }
        }
        memcpy(out_name, path, n - 2);
        out_name[n - 2] = 0;
    }
    out_is_file = false;

    // Whether the output exists is not tested here: confirm is asked for each name that gets this
    // far, unless force is set.
    if (!(flags & COMPRESS_FORCE) && confirm) {
        int answer = confirm(out_name);
        if (answer == 'n' || answer == 'N') {
            if (flags & COMPRESS_VERBOSE) fputs(" -- file not overwritten\n", stderr);
            sclose(in);
            return COMPRESS_E_NOT_OVERWRITTEN;
        }
    }

    al_stream* out;
    if (flags & COMPRESS_STDOUT) {
        out = std_stream(1, "wb");
        if (!out) {
            log_mesg(__FILE__, __LINE__, "process_compress_filelist", 0, "Failed to open input stream stdout.\n");
            sclose(in);
            return COMPRESS_E_INPUT;
        }
    } else {
        // An input of 1 to 32767 bytes gets a buffer of its own size; an empty, larger or unknown
        // one gets 32768.
        int32_t buffer = size >= 1 && size <= 32767 ? (int32_t)size : COMPRESS_IOBUF_MAX;
        out = sopen_local(out_name, "wb", buffer);
        if (!out) {
            log_mesg(__FILE__, __LINE__, "parse_compress_arguments", 0, "Could not open %s. Skipping file\n",
                     out_name);
            sclose(in);
            return COMPRESS_E_OUTPUT;
        }
        out_is_file = true;
    }
    if (flags & COMPRESS_VERBOSE) fprintf(stderr, "%s: ", path);

    if (!expand) {
        result = compress_stream(out, in, compress_hash_size(size), flags);
        // The table is read from the run's work area, so this must happen before
        // process_compress_filelist ends it.
        if (flags & COMPRESS_DEBUG) compress_dump_tab();
    } else {
        result = (flags & COMPRESS_DEBUG) ? compress_printcodes(flags, in) : decompress_stream(flags, out, in);
    }
    // Closed before copystat, because bytes written at closing would change the modification time
    // set there.
    if (sclose(out) != 0 && result == COMPRESS_OK) {
        logerr();
        result = COMPRESS_E_OUTPUT;
    }
    sclose(in);

    // With standard output or debug the input is kept whatever the result; otherwise a successful
    // run leaves both files to copystat, whose result is final.
    if (!(flags & (COMPRESS_STDOUT | COMPRESS_DEBUG))) {
        if (result == COMPRESS_E_NO_SAVINGS) {
            if (flags & COMPRESS_VERBOSE) fputs(" -- file unchanged\n", stderr);
        } else if (result == COMPRESS_OK) {
            return copystat(flags, path, out_name);
        }
    }
    // Whatever failed, the partial output goes; the input stays. Printing
    // the codes of an input writes nothing to the output either.
    if (result != COMPRESS_OK || (expand && (flags & COMPRESS_DEBUG))) remove_output();
    return result;
}

}  // namespace

int32_t compress_hash_size(int64_t size) {
    // Below 47000 bytes the table has more slots than the input has bytes, and 69001 is more than
    // the 65536 codes of 16 bits, so free slots remain. 10000 bytes give 18013.
    if (size < 0) return COMPRESS_HSIZE;
    if (size <= 4095) return 5003;
    if (size <= 8191) return 9001;
    if (size <= 16383) return 18013;
    if (size <= 32767) return 35023;
    if (size < 47000) return 50021;
    return COMPRESS_HSIZE;
}

int open_file(const char* path, int compress, al_stream** input, int64_t* size) {
    assert(path && input);
    *input = nullptr;
    if (compress && has_z_suffix(path)) {
        log_mesg(__FILE__, __LINE__, "open_file", 0, "%s already has .Z suffix -- no change\n", path);
        return COMPRESS_E_HAS_SUFFIX;
    }
    if (!compress && !has_z_suffix(path)) {
        log_mesg(__FILE__, __LINE__, "open_file", 0, "%s has no .Z suffix -- no decompress\n", path);
        return COMPRESS_E_NO_SUFFIX;
    }
    struct stat st;
    int64_t file_size = stat(path, &st) == 0 ? (int64_t)st.st_size : -1;
    if (size) *size = file_size;
    // A configured size goes first, then the file's own size up to 32768. A failed stat is no
    // error here; opening the file decides.
    int32_t buffer = main_res.compress_iobuf_size > 0 ? main_res.compress_iobuf_size
                     : file_size < 0 || file_size > COMPRESS_IOBUF_MAX ? COMPRESS_IOBUF_MAX
                                                                       : (int32_t)file_size;
    *input = sopen_local(path, "rb", buffer);
    if (!*input) {
        log_mesg(__FILE__, __LINE__, "open_file", 0, "Could not open %s\n", path);
        return COMPRESS_E_INPUT;
    }
    return COMPRESS_OK;
}

int copystat(int32_t flags, const char* input_path, const char* output_path) {
    struct stat st;
    if (stat(input_path, &st) != 0) {
        log_mesg(__FILE__, __LINE__, "copystat", 0, "Cannot get file statistics on: %s\n", input_path);
        return COMPRESS_E_STAT;
    }
    const bool verbose = flags & COMPRESS_VERBOSE;
    // Removing a name with other links would leave the old data under them, so only a regular file
    // with a single link is replaced.
    if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
        // Neither a failed chmod nor a failed unlink of the input changes the result; after the
        // latter both files remain.
        if (chmod(output_path, st.st_mode & 07777) != 0)
            log_mesg(__FILE__, __LINE__, "copystat", 0, "Changing file permssions failed on: %s\n", output_path);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        utimensat(AT_FDCWD, output_path, times, 0);
        if (unlink(input_path) != 0)
            log_mesg(__FILE__, __LINE__, "copystat", 0, "Failed to remove file: %s\n", input_path);
        if (verbose) fprintf(stderr, " -- replaced with %s\n", output_path);
        return COMPRESS_OK;
    }
    if (verbose) fprintf(stderr, "%s: ", input_path);
    int result;
    if (S_ISREG(st.st_mode)) {
        if (verbose) fprintf(stderr, " -- has %ld other links: unchanged\n", (long)st.st_nlink - 1);
        result = COMPRESS_E_LINKS;
    } else {
        if (verbose) fputs(" -- not a regular file: unchanged\n", stderr);
        result = COMPRESS_E_STAT;
    }
    if (unlink(output_path) != 0)
        log_mesg(__FILE__, __LINE__, "copystat", 0, "Failed to remove file: %s\n", output_path);
    return result;
}

int process_compress_filelist(char** files, int32_t actions, int32_t flags, compress_confirm_fn confirm) {
    compress_work* work = compress_work_start_run(flags);
    if (!work) {
        log_mesg(__FILE__, __LINE__, "process_compress_filelist", 0, "Not enough memory to compress\n");
        return COMPRESS_E_INPUT;
    }
    int result = COMPRESS_OK;
    if (!files || !files[0]) {
        result = run_std(actions, flags);
    } else {
        for (char** f = files; *f && result == COMPRESS_OK; ++f) result = run_file(*f, actions, flags, confirm);
    }
    compress_work_end(work, true);
    // Cleared so that compress_out_name gives null and a later logerr outside a run removes
    // nothing.
    out_name[0] = 0;
    out_is_file = false;
    return result;
}

const char* compress_out_name(void) { return out_name[0] ? out_name : nullptr; }

void logerr(void) {
    // Read first, since the calls below may change errno.
    int e = errno;
    // Outside a file-list run the stream is the caller's.
    const char* name = out_is_file ? out_name : compress_work_current() ? "stdout" : "the output";
    log_mesg(__FILE__, __LINE__, "logerr", 0, "Error in writing %s. errno = %d (%s)\n", name, e, errno_text());
    remove_output();
}
