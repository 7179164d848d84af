// Storage generation: the driver files of the back end (storage and driver
// parameters, groups and users) and the storage file attribute.
#include <cstring>

#include "dbadm/dbadm_backend.h"
#include "dbadm_informix/inf.h"
#include "platform/cipher/cipher.h"

namespace {

// inf_storage_param and the STORAGE_FILE_NAME attribute; 0 or 1 (posted).
int storage_file(void) {
    int written = dbadmStorageParamFileWrite();
    if (written == -1) infMessagePut("Error in creating storage file", 5022);
    if (written != 0 || dbadmStorageFilePutValue() != 0) {
        infMessagePut("Error in creating storage file attribute", 5004);
        return 1;
    }
    return 0;
}

// A password of the request document (deciphered from the installer's
// scramble) enciphered under the installation's keys (type 1, "$1S$", as
// mkroot writes it): the driver files then hold nothing that can be read
// without the key file. The driver reads both forms. 0, or 1 when it cannot
// be enciphered (the key file is not usable).
int keyed(const char* plain, char* out, int size) {
    return pw_encrypt(1, plain, out, size, 0) > 0 ? 0 : 1;
}

// inf_groups and inf_users with the passwords under the installation's
// keys; 0 or 1 (posted).
int account_files(void) {
    char group[DBADM_VALUE_SIZE];
    char plain[DBADM_VALUE_SIZE];
    char password[2 * DBADM_VALUE_SIZE + 64];  // "$1S$" and 32 digits per 16 bytes
    char user[DBADM_VALUE_SIZE];
    int result = 0;
    if (dbadmAuthParamGet(plain, "ttqiv.inf.dbgrp", group, nullptr) != 0 || !infIdentifierValid(group)) {
        infMessagePut("Error in getting database group user", 5007);
        result = 1;
    } else if (keyed(plain, password, sizeof password) != 0 || infGroupsFileWrite(group, password) != 0) {
        infMessagePut("Error in creating groups file ", 5024);
        result = 1;
    } else if (dbadmAuthParamGet(plain, "ttqiv.inf.cur_user", user, nullptr) != 0 || !infIdentifierValid(user)) {
        infMessagePut("Error in getting current user", 5007);
        result = 1;
    } else if (keyed(plain, password, sizeof password) != 0 || infUsersFileWrite(user, user, password, group) != 0) {
        infMessagePut("Error in creating groups file ", 5024);
        result = 1;
    }
    explicit_bzero(plain, sizeof plain);
    explicit_bzero(password, sizeof password);
    return result;
}

}  // namespace

int infGenerateStorage(void) {
    if (storage_file() != 0) return 1;
    if (dbadmDriverParamFileWrite() != 0) {
        infMessagePut("Error in creating driver_param file", 5022);
        return 1;
    }
    return account_files();
}
