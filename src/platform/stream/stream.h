// Buffered byte streams: one record over a cookie and four callbacks (read,
// write, seek, close) serves local files, remote files, IPC connections and
// memory buffers. Single bytes are read and written inline on the record's
// first two counters; the callbacks are reached only to refill or flush the
// buffer. The big-endian integers and texts of the wire protocols are here too.
//
// Readers of lengths and counts (sget_short, sget_long) get 0xFF for every
// byte past the end of input: callers test AL_S_EOF before trusting a value,
// and protocol readers take strings with the bounded sget_nstring.
#pragma once

#include <cstdint>

struct fs_node;

// Stream callbacks. The cookie is a descriptor for local files, the stream
// itself for remote files, the smem_record of a memory stream, the connection
// record of an IPC stream.
typedef int32_t (*al_read_fn)(intptr_t cookie, void* buffer, int32_t length);   // bytes, 0 end, -1 error
typedef int32_t (*al_write_fn)(intptr_t cookie, const void* buffer, int32_t length);  // bytes, -1 error
typedef int64_t (*al_seek_fn)(intptr_t cookie, int64_t offset, int whence);  // position, -1 error
typedef int (*al_close_fn)(intptr_t cookie);                                 // 0, non-zero failure
// Writes first and then second in one go: both lengths added, -1 error.
typedef int32_t (*al_write_pair_fn)(intptr_t cookie, const void* first, int32_t first_length, const void* second,
                                    int32_t second_length);

// Stream flags.
enum : int32_t {
    AL_S_READ = 0x0001,        // open for reading
    AL_S_WRITE = 0x0002,       // open for writing
    AL_S_FLUSH_PUT = 0x0004,   // sputc flushes after every byte
    AL_S_RDMODE = 0x0008,      // the buffer holds read data
    AL_S_EOF = 0x0010,         // end of input seen
    AL_S_ERR = 0x0020,         // error seen
    AL_S_FLUSH_NL = 0x0040,    // sputc flushes after a newline
    AL_S_WRMODE = 0x0080,      // the buffer is in write mode (data may be pending)
    AL_S_TEXT = 0x0100,        // text mode
    AL_S_IPC = 0x0200,         // one direction of an IPC connection (no seeking)
    AL_S_REMOTE = 0x0400,      // remote file
    AL_S_IPC_PIPE = 0x0800,    // IPC detail: pipe transport
    AL_S_IPC_INPROC = 0x1000,  // IPC detail: in-process transport
    AL_S_IPC_SOCKET = 0x4000,  // IPC detail: socket transport
    AL_S_MEM = 0x8000,         // memory stream
    AL_S_OTHER = 0x10000,      // further kind treated like a memory stream
};

// Portable open flags (what the file server receives).
enum : int32_t {
    AL_O_WRONLY = 0x001,
    AL_O_RDWR = 0x002,
    AL_O_RDONLY = 0x004,
    AL_O_APPEND = 0x008,
    AL_O_EXCL = 0x010,
    AL_O_CREAT = 0x100,
    AL_O_TRUNC = 0x200,
    AL_O_BINARY = 0x400,
    AL_O_TEXT = 0x800,
};

struct al_stream {
    int32_t read_count;       // bytes still unread in the buffer (inline getc)
    int32_t write_room;       // bytes of room left in the buffer (inline putc)
    int32_t buffer_size;      // 0: unbuffered
    unsigned char* current;   // next byte to read or write in the buffer
    unsigned char* buffer;    // buffer start; null until first needed
    fs_node* remote_node;     // file-server connection of a remote file, else null
    al_read_fn read;
    al_write_fn write;
    al_seek_fn seek;          // null for IPC streams
    al_close_fn close;
    intptr_t cookie;          // descriptor (-1 while not open) or record, see above
    int64_t position;         // file position just after the bytes last transferred
    al_stream* next;          // next stream of the process's stream list
    int32_t flags;            // AL_S_*
    int16_t remote_fd;        // the file server's descriptor of a remote file
    al_write_pair_fn write_pair;  // null: a block past the buffer's room goes out in pieces
};

// One entry of the open-mode table: mode text, portable open flags, stream flags.
struct stream_open_mode {
    char mode[4];
    int32_t open_flags;
    int32_t stream_flags;
};
// 24 modes, ended by an entry with an empty mode text and flags 0.
extern const stream_open_mode stream_open_modes[25];

// The entry of a mode text (matched exactly; "" is the last entry), or null.
const stream_open_mode* stream_find_mode(const char* mode);
// Portable open flags to open(2) flags.
int open_flags_to_crt(int32_t open_flags);

// Creation and closing.
al_stream* stream_create(int32_t buffer_size, intptr_t cookie, const char* mode, int32_t extra_flags,
                         al_read_fn read, al_write_fn write, al_seek_fn seek, al_close_fn close,
                         int32_t* open_flags);
al_stream* sfdopen(int fd, const char* mode);
al_stream* sfdopen_flags(int32_t buffer_size, int fd, const char* mode, int* crt_flags);
al_stream* sreopen(al_stream* s, const char* name, const char* mode);
int sclose(al_stream* s);
// Callbacks of descriptor streams (the cookie is the descriptor).
int32_t stream_read_fd(intptr_t cookie, void* buffer, int32_t length);
int32_t stream_write_fd(intptr_t cookie, const void* buffer, int32_t length);
int64_t stream_seek_fd(intptr_t cookie, int64_t offset, int whence);
int stream_close_fd(intptr_t cookie);

// Buffer.
int sflush(al_stream* s);
int sfillbuf(al_stream* s);
int sflushbuf(al_stream* s, int byte);
void sgetbuf(al_stream* s);
int sfreebuf(al_stream* s);

// Reading and writing.
int32_t sread(al_stream* s, void* destination, int32_t length);
int32_t swrite(al_stream* s, const void* source, int32_t length);
int sungetc(int byte, al_stream* s);
int sskip(int64_t count, al_stream* s);
int64_t sseek(al_stream* s, int64_t offset, int whence);
int64_t stell(al_stream* s);
char* sgets(al_stream* s, char* buffer, int size, int crlf);
char* sgets_crlf(al_stream* s, char* buffer, int size);
char* sgets_lf(al_stream* s, char* buffer, int size);
int32_t sputs(const char* text, al_stream* s);
int sfprintf(al_stream* s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Descriptors.
int sfileno(al_stream* s);
int fd_to_handle(int fd);
int sfd_noinherit(int fd);
int sfd_inherit(int fd);

// Big-endian integers and NUL-ended texts. The puts give 0 or -1.
int sput_short(int value, al_stream* s);
int sput_long(int32_t value, al_stream* s);
int sget_short(al_stream* s);
int32_t sget_long(al_stream* s);
// sget_string stores at most SGET_STRING_MAX - 1 bytes and a NUL (the rest of
// a longer string is read and dropped); the buffer must hold SGET_STRING_MAX.
enum { SGET_STRING_MAX = 1025 };
int sget_string(char* buffer, al_stream* s);
int sget_nstring(int size, char* buffer, al_stream* s);

// Memory streams: unbuffered streams over a caller's fixed buffer (the whole
// buffer is data) or over a buffer that the stream allocates, grows and owns.
struct smem_record {
    unsigned char* start;          // buffer start (null: none yet)
    unsigned char* position;       // next byte to read or write
    unsigned char* end_of_data;    // just after the last byte of data
    unsigned char* end_of_buffer;  // just after the buffer
    int32_t flags;                 // SMEM_*
    int32_t initial_size;          // growable: first buffer size (0: 4096)
    int32_t step;                  // growable: growth step (0: doubling)
};
enum : int32_t { SMEM_READ = 1, SMEM_WRITE = 2, SMEM_GROW = 4 };

al_stream* smemopen(void* buffer, int32_t length, const char* mode);
al_stream* smemopen_grow(int32_t initial_size, int32_t step, const char* mode);
int smem_is_fixed(al_stream* s);  // 1 over a caller's buffer, else 0
int smem_get_buffer(al_stream* s, unsigned char** start, int32_t* length);
int smem_set_chunk(al_stream* s, int32_t step);

// A plain buffer record and five operations over it (self is the record):
// read, write, tell, seek (clamped to the size), is binary (always 1).
struct membuf {
    char* current;
    int32_t remaining;  // bytes from current to the end
    char* start;
    int32_t size;
};
struct membuf_ops_table {
    int32_t (*read)(void* self, void* buffer, int32_t length);
    int32_t (*write)(void* self, const void* buffer, int32_t length);
    int32_t (*tell)(void* self);
    int32_t (*seek)(void* self, int32_t position);
    int (*is_binary)(void* self);
};
extern const membuf_ops_table membuf_ops;

// Inline getc and putc on the first two counters.
inline int al_getc(al_stream* s) {
    return --s->read_count >= 0 ? *s->current++ : sfillbuf(s);
}
inline int al_putc(int byte, al_stream* s) {
    return --s->write_room >= 0 ? (*s->current++ = static_cast<unsigned char>(byte)) : sflushbuf(s, byte);
}

inline int sgetc(al_stream* s) { return al_getc(s); }

inline int sputc(al_stream* s, int byte) {
    int r = al_putc(byte, s);
    if (r >= 0 && (s->flags & (AL_S_FLUSH_PUT | AL_S_FLUSH_NL)) &&
        ((s->flags & AL_S_FLUSH_PUT) || r == '\n') && sflush(s) != 0)
        return -1;
    return r;
}
