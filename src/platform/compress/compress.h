// The .Z compressor and decompressor: adaptive LZW with codes of 9 up to 16
// bits and block-mode table clearing, driven like the Unix compress utility
// by an argument list of options and file names, over the platform streams.
//
// Stream format: a 3-byte header (0x1F 0x9D, then bit 7 block mode and bits
// 0-4 the largest code width) unless the no-header option is given, then the
// codes packed least significant bit first in groups of 8 codes (n bytes for
// n-bit codes); a group is written out whole before the width changes or the
// table is cleared. Codes 0-255 are bytes; in block mode 256 is the clear
// code.
#pragma once

#include <cstdint>

struct al_stream;

// Option flags (one word).
enum : int32_t {
    COMPRESS_BITS_MASK = 0x3f,   // the largest code width, 9 to 16
    COMPRESS_FORCE = 0x40,       // compress without savings, overwrite without asking
    COMPRESS_BLOCK = 0x80,       // block mode (on by default)
    COMPRESS_VERBOSE = 0x100,    // progress texts on the error stream
    COMPRESS_NO_HEADER = 0x200,  // no 3-byte header written or read
    COMPRESS_STDOUT = 0x400,     // write to standard output
    COMPRESS_DEBUG = 0x800,      // debug output on the error stream
};

// Action bits.
enum : int32_t {
    COMPRESS_ACT_DECOMPRESS = 1,
    COMPRESS_ACT_VERSION = 2,
    COMPRESS_ACT_HELP = 4,
};

// Results.
enum {
    COMPRESS_OK = 0,
    COMPRESS_E_OPTIONS = 1,       // bad options (message in the caller's buffer)
    COMPRESS_E_NO_SAVINGS = 2,    // output removed, input kept
    COMPRESS_E_HAS_SUFFIX = 3,    // the file to compress already ends in ".Z"
    COMPRESS_E_NO_SUFFIX = 4,     // the file to decompress does not end in ".Z"
    COMPRESS_E_INPUT = 5,         // name not usable, input or standard stream not opened
    COMPRESS_E_OUTPUT = 7,        // output not opened, or writing failed
    COMPRESS_E_FORMAT = 8,        // not in the compressed format, or the header unreadable
    COMPRESS_E_NOT_OVERWRITTEN = 10,  // the confirmation said no
    COMPRESS_E_STAT = 12,         // input status unreadable, or not a regular file
    COMPRESS_E_LINKS = 13,        // the input has other links
    COMPRESS_E_CODE = 14,         // a code beyond the string table
};

enum {
    COMPRESS_MIN_BITS = 9,
    COMPRESS_MAX_BITS = 16,
    COMPRESS_HSIZE = 69001,         // hash table entries for large inputs and standard input
    COMPRESS_MESSAGE_SIZE = 256,    // bytes of the message buffer of parse_compress_arguments
    COMPRESS_IOBUF_MAX = 32768,     // largest stream buffer chosen from a file size
};

// Confirmation before an existing output file is overwritten: given the
// output name, answers a character; 'n' or 'N' means do not overwrite.
typedef int (*compress_confirm_fn)(const char* output_name);

// Parses argv[1..argc-1]: option words beginning with '-' and file names.
// files receives a null-ended list (argc entries suffice) of pointers into
// argv; flags start with block mode and 16 bits. 0, or 1 with a message in
// message (COMPRESS_MESSAGE_SIZE bytes).
int parse_compress_arguments(int argc, char** argv, char** files, int32_t* flags, int32_t* actions,
                             char* message);

// Compresses (or with COMPRESS_ACT_DECOMPRESS expands) every file of the
// list, or standard input to standard output for a null or empty list.
// Stops at the first name whose result is not 0 and gives that result.
int process_compress_filelist(char** files, int32_t actions, int32_t flags, compress_confirm_fn confirm);

// Reads and checks the header; its flags byte sets block mode and the width
// in *flags. 0 or 8.
int read_header(al_stream* input, const char* name, int32_t* flags);
// 0, 2 (no savings and not forced) or 7 (write error).
int compress_stream(al_stream* output, al_stream* input, int32_t hash_size, int32_t flags);
// 0, 7 (write error) or 14 (a code beyond the table).
int decompress_stream(int32_t flags, al_stream* output, al_stream* input);

// Opens path for reading ("rb"): 0, 3, 4 or 5. size (may be null) gets the
// file's size, -1 when its status cannot be read.
int open_file(const char* path, int compress, al_stream** input, int64_t* size);
// After a successful run: gives the output the input's permission bits and
// times and removes the input. 0, 12 or 13 (the output then removed).
int copystat(int32_t flags, const char* input_path, const char* output_path);
// The hash table size for an input of size bytes (-1: unknown).
int32_t compress_hash_size(int64_t size);

// The current output file's name, or null.
const char* compress_out_name(void);
// Reports a write error of the current output and removes that file.
void logerr(void);

// Debug printers (error stream): the codes of a compressed input (0, or 14
// for a code beyond the table), the string table of the last compression,
// and the saving of output bytes against input bytes as "%d.%02d%%".
int compress_printcodes(int32_t flags, al_stream* input);
void compress_dump_tab(void);
void compress_prratio(int64_t input_bytes, int64_t output_bytes);
