// Storage generation: the driver files of the back end (storage and driver
// parameters, groups and users) and the storage file attribute.
#include <cstring>

#include "dbadm/dbadm_backend.h"
#include "dbadm_informix/inf.h"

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

// inf_groups and inf_users with the passwords as stored; 0 or 1 (posted).
int account_files(void) {
    char group[DBADM_VALUE_SIZE];
    char group_password[DBADM_VALUE_SIZE];
    char user[DBADM_VALUE_SIZE];
    char user_password[DBADM_VALUE_SIZE];
    if (dbadmAuthParamGet(nullptr, "ttqiv.inf.dbgrp", group, group_password) != 0 ||
        !infIdentifierValid(group)) {
        infMessagePut("Error in getting database group user", 5007);
        return 1;
    }
    if (infGroupsFileWrite(group, group_password) != 0) {
        infMessagePut("Error in creating groups file ", 5024);
        return 1;
    }
    if (dbadmAuthParamGet(nullptr, "ttqiv.inf.cur_user", user, user_password) != 0 || !infIdentifierValid(user)) {
        infMessagePut("Error in getting current user", 5007);
        return 1;
    }
    if (infUsersFileWrite(user, user, user_password, group) != 0) {
        infMessagePut("Error in creating groups file ", 5024);
        return 1;
    }
    return 0;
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
