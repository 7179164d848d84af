// The driver server with a driver that fills only its capabilities and the
// driver command (no other slot): dictionaries can be built, nothing
// reaches a database. A driver command is a big-endian com_code and the
// bytes of an administrative driver command, handed to dbs_exec_admin as a
// database driver would. The dictionary tests talk to it through the client
// library.
#include <cstring>

#include "dbs/desc/dbs_server_desc.h"
#include "dbs/server/dbs_server.h"
#include "qp/qs_register.h"

namespace {

int driver_command(dbs_server_desc*, int32_t, char** buffer, uint16_t* count) {
    if (*count < 4) return 0;
    unsigned char* b = reinterpret_cast<unsigned char*>(*buffer);
    int32_t code = int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
    uint16_t n = static_cast<uint16_t>(*count - 4);
    memmove(b, b + 4, n);
    int r = dbs_exec_admin(&n, code, *buffer);
    *count = n;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    dbs_process_start(argc, argv);
    qp_register_with_server();
    dbs_capability_block& c = dbs_desc.caps;
    c.max_columns = 254;
    c.max_column_length = 255;
    c.max_length8 = 255;
    c.array_mode = 2;
    c.array_separator = '_';
    c.split_separator = '_';
    c.hidden_prefix = '_';
    dbs_desc.slots.db_driver_command = driver_command;
    dbs_server_startup(argc, argv, 1);
    dbs_server_loop();
}
