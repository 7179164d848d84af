// The database back end as the framework sees it: one operation per step of
// an action, each returning 0 (success) or 1 (failure, with its message
// posted through dbadmMessagePut), and the initialisation of the back end's
// administration library. The framework's action operations (dbadm.h) call
// these through dbadm_backend and check the back end's contract afterwards.
// The Informix back end (informix/) defines them and puts them in the table
// when the program starts (infRegisterBackend), so the framework never links
// its back end.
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

// The back end in force. Unset, initialising does nothing and every step
// fails with 1.
struct dbadm_backend_ops {
    int (*library_init)(int value);
    int (*discovery)(void);
    int (*validate_connect)(int option_set_number);
    int (*validate_input)(void);
    int (*generate_storage)(void);
    int (*database_add)(void);
    int (*database_remove)(void);
};
extern dbadm_backend_ops dbadm_backend;

// Puts the Informix back end's steps in dbadm_backend (informix/).
void infRegisterBackend(void);
