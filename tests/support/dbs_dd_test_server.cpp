// The driver server with a driver that fills only its capabilities (no
// slot): dictionaries can be built, nothing reaches a database. The
// dictionary tests talk to it through the client library.
#include "dbs/desc/dbs_server_desc.h"
#include "dbs/server/dbs_server.h"

int main(int argc, char** argv) {
    dbs_process_start(argc, argv);
    dbs_capability_block& c = dbs_desc.caps;
    c.max_columns = 254;
    c.max_column_length = 255;
    c.max_length8 = 255;
    c.array_mode = 2;
    c.array_separator = '_';
    c.split_separator = '_';
    c.hidden_prefix = '_';
    dbs_server_startup(argc, argv, 1);
    dbs_server_loop();
}
