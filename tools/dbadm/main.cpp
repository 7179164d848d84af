// The installation administration tool: carries out a request document
// (dbadm -C <file>) or writes a fresh one (dbadm -x <file>).
#include "dbadm/dbadm.h"
#include "dbadm/dbadm_backend.h"

int main(int argc, char** argv) {
    infRegisterBackend();
    return dbadmMain(argc, argv);
}
