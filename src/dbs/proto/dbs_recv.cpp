// Receive functions of the session, table, transaction, command, read and
// blob requests and of init. Each reads its whole request; a field that
// breaks its bound is marked in the reader and refused by the loop.
#include <strings.h>

#include <cctype>
#include <cstring>

#include "dbsbase/err/dbs_errno.h"
#include "dbs/proto/dbs_msg.h"
#include "platform/lang/data_lang.h"
#include "platform/mem/mem.h"
#include "platform/text/snprintf.h"

namespace {

enum { LANGS_MAX = DATA_LANG_KIND_MAX, LANG_NAME = 64 };

// A data language the language table takes: a code of 1 to 5 letters,
// blanks or '_' that is not "und", and at most one base language ('b').
// Anything else would stop the process when the table is installed.
bool lang_ok(const char* code, int status, int* bases) {
    size_t n = strlen(code);
    if (n == 0 || n > DATA_LANG_CODE_LEN) return false;
    for (size_t i = 0; i < n; ++i)
        if (!isalpha(static_cast<unsigned char>(code[i])) && code[i] != '_' && code[i] != ' ') return false;
    if (strncasecmp(code, "und", 3) == 0 && strspn(code + 3, " ") == n - 3) return false;
    if (status == 'b' && ++*bases > 1) return false;
    return status != 0 && status != '\n';
}

}  // namespace

void dbs_recv_nothing(dbs_msg*, dbs_wire_in*) {}

void dbs_recv_init(dbs_msg* msg, dbs_wire_in* in) {
    msg->client_value = dbs_wire_i32(in);
    msg->float_format = static_cast<int16_t>(dbs_wire_i16(in));
    msg->number_format = static_cast<int16_t>(dbs_wire_i16(in));
    msg->protocol = dbs_wire_i32(in);
    dbs_wire_string(in, msg->client_name, sizeof msg->client_name);
    dbs_wire_string(in, msg->tools_version, sizeof msg->tools_version);
    dbs_wire_string(in, msg->compnr_spec, sizeof msg->compnr_spec);
    dbs_wire_string(in, msg->root, sizeof msg->root);
    msg->no_refs = strcmp(msg->root, "NO REFS") == 0;
    if (msg->no_refs) dbs_wire_string(in, msg->root, sizeof msg->root);
    int32_t n = dbs_wire_i32(in);
    if (n < 0) {
        in->refused = 1;
        n = 0;
    }
    int32_t need = (n < LANGS_MAX ? n : LANGS_MAX) * (LANG_NAME + 3) + 1;
    if (need > msg->langs_capacity) {
        char* grown = static_cast<char*>(mal_alloc(need, MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
        if (grown) {
            if (msg->langs) mal_free(msg->langs);
            msg->langs = grown;
            msg->langs_capacity = need;
        }
    }
    int used = 0, bases = 0;
    if (msg->langs) msg->langs[0] = 0;
    for (int32_t i = 0; i < n && !in->eof; ++i) {
        char lang[LANG_NAME];
        dbs_wire_string(in, lang, sizeof lang);
        int code = dbs_wire_i8(in);
        if (i >= LANGS_MAX || !msg->langs || !lang_ok(lang, code, &bases)) {
            in->refused = 1;
            continue;
        }
        used += al_snprintf(msg->langs + used, msg->langs_capacity - used, "%s:%c\n", lang, code);
    }
    if (n == 0 && msg->langs) mal_free(msg->langs), msg->langs = nullptr, msg->langs_capacity = 0;
}

void dbs_recv_open_session(dbs_msg* msg, dbs_wire_in* in) {
    // The first 15 characters are kept; a longer name is cut, not refused.
    const int was_refused = in->refused;
    dbs_wire_string(in, msg->session_name, sizeof msg->session_name);
    in->refused = was_refused;
}

void dbs_recv_close_session(dbs_msg* msg, dbs_wire_in* in) {
    msg->session_id = dbs_wire_i32(in);
    msg->mode = dbs_wire_i8(in);
}

void dbs_recv_table(dbs_msg* msg, dbs_wire_in* in) {
    msg->session_id = dbs_wire_i32(in);
    dbs_wire_string(in, msg->table, sizeof msg->table);
    msg->compnr = dbs_wire_i16(in);
    msg->command = dbs_wire_i32(in);
    msg->argument = dbs_wire_i32(in);
    msg->session_value = dbs_wire_i32(in);
}

void dbs_recv_transaction(dbs_msg* msg, dbs_wire_in* in) {
    msg->session_id = dbs_wire_i32(in);
    msg->command = dbs_wire_i32(in);
    for (int32_t& v : msg->trans_values) v = dbs_wire_i32(in);
}

namespace {

void read_command_bytes(dbs_msg* msg, dbs_wire_in* in) {
    int32_t n = dbs_wire_u16(in);
    msg->data = msg->cmd;
    dbs_wire_bytes(in, msg->cmd, n, DBS_CMD_MAX);
    msg->length = static_cast<uint16_t>(n < DBS_CMD_MAX ? n : DBS_CMD_MAX);
}

}  // namespace

void dbs_recv_exec_session(dbs_msg* msg, dbs_wire_in* in) {
    msg->session_id = dbs_wire_i32(in);
    msg->com_code = dbs_wire_i32(in);
    read_command_bytes(msg, in);
}

void dbs_recv_driver_command(dbs_msg* msg, dbs_wire_in* in) {
    msg->session_id = dbs_wire_i32(in);
    read_command_bytes(msg, in);
}

void dbs_recv_read_eq(dbs_msg* msg, dbs_wire_in* in) {
    msg->session_id = dbs_wire_i32(in);
    dbs_wire_string(in, msg->table, sizeof msg->table);
    msg->compnr = dbs_wire_i16(in);
    msg->mode = dbs_wire_i32(in);
    int32_t n = dbs_wire_u16(in);
    msg->key_length = 0;
    if (dbs_wire_grow(in, &msg->key, &msg->key_capacity, n) == 0) msg->key_length = n;
}

void dbs_recv_blob(dbs_msg* msg, dbs_wire_in* in) {
    msg->session_id = dbs_wire_i32(in);
    msg->action = dbs_wire_i32(in);
    msg->blob_length = 0;
    msg->blob_size = 0;
    if (msg->action < DBS_BLOB_READ || msg->action > DBS_BLOB_SIZE) return;
    dbs_wire_string(in, msg->table, sizeof msg->table);
    dbs_wire_string(in, msg->column, sizeof msg->column);
    msg->compnr = dbs_wire_i16(in);
    msg->offset = dbs_wire_i32(in);
    msg->blob_flag = dbs_wire_i16(in);
    msg->blob_length = dbs_wire_i32(in);
    dbs_wire_bytes(in, msg->locator, DBS_BLOB_LOCATOR, DBS_BLOB_LOCATOR);
    if (msg->blob_length == 0) return;
    if (msg->blob_flag != 0) {
        // Four bytes that would be the address of an in-process client's
        // data area: never taken as one.
        char address[4];
        dbs_wire_bytes(in, address, 4, 4);
        if (!dbs_errno) dbs_errno = DBS_E_ILLEGAL_ARG;
        return;
    }
    dbs_wire_grow(in, &msg->blob, &msg->blob_capacity, msg->blob_length);
}
