// Process-wide state of the trace log shared by its files.
#pragma once

#include <cstdint>

#include "platform/trace/trace.h"

struct resource_desc;

// One category's settings and the copy of them last recorded.
struct krev_category {
    int32_t level;           // level mask
    int32_t threshold;       // microseconds, -1 off
    int32_t last_level;
    int32_t last_threshold;
};

// A queued type-0 payload.
struct krev_queued {
    krev_queued* next;
    int32_t length;
    unsigned char data[1];  // length bytes
};

struct krev_log_state {
    int state;                 // KREV_CLOSED ...
    int fd;                    // the log's descriptor, -1 when none
    int32_t open_count;        // calls of krev_open
    bool exit_registered;      // krev_exit runs at exit
    bool any_level_seen;       // some category had a nonzero level
    krev_queued* queue_head;
    krev_queued* queue_tail;
    krev_hook_fn open_hook;
    krev_hook_fn settings_hook;
    krev_message_hook_fn message_hook;
    unsigned char* record;     // krev_write_parts's buffer
    int32_t record_size;
    unsigned char* read_buf;   // krev_read's payload buffer
    int32_t read_size;
    // The file this process created for writing, so that a reopen may
    // append to it (and to nothing else that took its name).
    bool created;
    uint64_t created_dev, created_ino;
};

extern krev_log_state krev_log;
extern krev_category krev_settings[KREV_CATEGORIES];
extern char krev_config[KREV_TEXT_SIZE];   // resource krev
extern char krev_logfile[KREV_TEXT_SIZE];  // resource krevlog
extern int32_t krev_html;                  // resource krev_html (read by nothing)
extern resource_desc krev_resource_table[];

extern const char* const krev_category_names[KREV_CATEGORIES];
// The default settings: level and threshold of each category.
extern const int32_t krev_default_level[KREV_CATEGORIES];
extern const int32_t krev_default_threshold[KREV_CATEGORIES];

// Whether path names a file directly inside the temporary or the log
// directory (its directory resolved through links).
bool krev_path_allowed(const char* path);
// Creates path new (no link followed, mode 0660) or, when this process
// created it before, reopens it; flags for open(2) besides those. -1 on failure.
int krev_create_private(const char* path, int flags, bool* created, uint64_t* dev, uint64_t* ino);
