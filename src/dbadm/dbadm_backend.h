// The database back end as the framework sees it: one operation per step of
// an action, each returning 0 (success) or 1 (failure, with its message
// posted through dbadmMessagePut), and the initialisation of the back end's
// administration library. The framework's action operations (dbadm.h) call
// these and check the back end's contract afterwards. The Informix back end
// (informix/) defines them.
#pragma once

// Initialises the administration library with the value 1, once per run
// before any action; the framework does not use the result.
int infLibraryInit(int value);

int infDiscovery(void);                           // -x: what the installer must fill in
int infValidateConnect(int option_set_number);    // DBADM_DATABASE_CHECK
int infValidateInput(void);                       // DBADM_DATABASE_VALIDATE, first half
int infGenerateStorage(void);                     // DBADM_DATABASE_VALIDATE, second half
int infDatabaseAdd(void);                         // DBADM_DATABASE_ADD
int infDatabaseRemove(void);                      // DBADM_DATABASE_UNINSTALL
