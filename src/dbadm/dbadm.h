// The administration tool's request-document framework: the process-wide
// state of one run, the entry and its action operations, the option-set and
// parameter operations, the messages and result attributes, and the driver
// configuration files. A database back end (dbadm_backend.h) reads and
// changes the request document only through these operations.
//
// Every operation prints ">>" and its name on entry and "<<" and its name on
// exit to standard output, with tab-indented detail lines between, and
// returns 0 on success and 1 on failure unless its comment says otherwise.
// Values of the document are read into buffers of DBADM_VALUE_SIZE bytes.
#pragma once

#include <cstdint>

struct al_stream;
struct resource_desc;
struct xmlContext;
struct xmlNode;

enum { DBADM_VALUE_SIZE = 1025 };  // every value buffer: 1024 characters and a NUL

// Bits of dbadmCallFlags: the result operations a back-end step has called.
enum : int32_t {
    DBADM_CALLED_OPTION_SET_CREATE = 0x1,   // dbadmOptionSetCreate
    DBADM_CALLED_HELP_ID_PUT = 0x2,         // dbadmHelpIdPutValue
    DBADM_CALLED_DRIVER_STRING_PUT = 0x4,   // dbadmDriverStringPutValue
    DBADM_CALLED_STORAGE_FILE_PUT = 0x8,    // dbadmStorageFilePutValue
};

// Action codes of dbadmActionGet.
enum {
    DBADM_ACTION_NONE = 0,
    DBADM_ACTION_CHECK = 2,             // DBADM_DATABASE_CHECK
    DBADM_ACTION_VALIDATE_CONF = 3,     // DBADM_DATABASE_VALIDATE_CONF
    DBADM_ACTION_VALIDATE = 4,          // DBADM_DATABASE_VALIDATE
    DBADM_ACTION_VALIDATE_STORAGE = 6,  // DBADM_DATABASE_VALIDATE_STORAGE
    DBADM_ACTION_ADD = 7,               // DBADM_DATABASE_ADD
    DBADM_ACTION_UNINSTALL = 8,         // DBADM_DATABASE_UNINSTALL
    DBADM_ACTION_LOAD_START = 9,        // DBADM_DATABASE_LOAD_START
    DBADM_ACTION_COMPLETE = 10,         // DBADM_DATABASE_COMPLETE
};

// Exit codes of the program.
enum {
    DBADM_EXIT_OK = 0,
    DBADM_EXIT_FAILED = 1,          // an action failed; a broken back-end contract
    DBADM_EXIT_NO_QHV = 2,
    DBADM_EXIT_BAD_OPTION = 3,
    DBADM_EXIT_NO_FILE = 4,
    DBADM_EXIT_OPEN = 5,
    DBADM_EXIT_REOPEN = 6,
    DBADM_EXIT_WRITE = 7,
    DBADM_EXIT_INIT = 8,
    DBADM_EXIT_CONTEXT = 9,
    DBADM_EXIT_PARSE = 10,
    DBADM_EXIT_NO_ROOT = 11,
    DBADM_EXIT_NO_ACTIVE_SET = 12,
    DBADM_EXIT_NO_ACTIVE_ID = 13,
    DBADM_EXIT_ROOT_UNSET = 14,     // an option set created before the root exists
    DBADM_EXIT_ACTIVE_UNSET = 15,   // a getter or validity setter without an active set
};

// Option-set numbers: 1 addresses every set; 10 and 11 are the two sets a
// back end creates.
enum { DBADM_OPTION_SET_ALL = 1, DBADM_OPTION_SET_LOCAL = 10, DBADM_OPTION_SET_REMOTE = 11 };

// Kinds of an authentication parameter (its TYPE text).
enum { DBADM_AUTH_CURRENT_USER = 1, DBADM_AUTH_GROUP = 2, DBADM_AUTH_DBA = 4 };  // others "OTHER"

// Kinds of _dbadmConnectParamAdd.
enum { DBADM_CONNECT_PLAIN = 2, DBADM_CONNECT_DROPDOWN = 5 };

// Type numbers of a configuration parameter (its TYPE text).
enum {
    DBADM_CONFIG_YENO = 1,
    DBADM_CONFIG_CHAR = 2,
    DBADM_CONFIG_INT = 3,
    DBADM_CONFIG_UINT = 4,
    DBADM_CONFIG_DROPDOWN = 5,
    DBADM_CONFIG_DROPDOWNLIST = 6,
};

// Parameter kinds of dbadmValidationFailed.
enum {
    DBADM_PARAM_CONNECT = 0,
    DBADM_PARAM_CONFIG = 1,
    DBADM_PARAM_AUTH = 2,
    DBADM_PARAM_STORAGE = 3,
};

// Help-identifier kinds of dbadmHelpIdPutValue: 1 the root's
// OPTION_SET_HELP_ID, 2 to 8 an attribute of every option set.
enum {
    DBADM_HELP_OPTION_SET = 1,
    DBADM_HELP_AUTHENTICATION = 2,
    DBADM_HELP_CONNECT = 3,
    DBADM_HELP_CONFIGURATION = 4,
    DBADM_HELP_STORAGE = 5,
    DBADM_HELP_RESOURCE = 6,
    DBADM_HELP_STORAGE_FILE = 7,
    DBADM_HELP_PARAM_FILE = 8,
};

// ---- Process-wide state of one run (set up by the entry) ----

extern xmlContext* dbadmXmlContext;  // the one context that holds the request tree
extern xmlNode* xmlIdRoot;           // RDBMS_INSTALLATION; NULL until found or made
extern xmlNode* xmlIdOsActive;       // the OPTION_SET whose CURRENT is "TRUE" (-C only)
extern int32_t dbadmCallFlags;       // DBADM_CALLED_* bits, set and never cleared
extern int dbadmAction;              // the code dbadmActionGet gave last

// ---- Entry, document and action loop ----

// The program: command line, set-up, one mode, write-back; returns the exit
// code (some failures end the process at once with theirs).
int dbadmMain(int argc, char** argv);

// Builds the fresh document in dbadmXmlContext, sets xmlIdRoot and stores
// the first top-level node (the comment) in *first; 0.
int dbadmXmlCreateRoot(xmlNode** first);
// Writes the tree from first into the stream in the document's written
// form, then deletes the tree; 0, or non-zero when the writer failed.
int dbadmXmlFlushToFile(xmlNode* first, al_stream* stream);

// The OPTION_SET child of xmlIdRoot whose CURRENT is exactly "TRUE", or NULL.
xmlNode* dbadmOptionSetGetActive(void);
// The child of base named element whose attribute equals value exactly, or
// NULL: the first element of that name in base's subtree and its right
// siblings are examined in order.
xmlNode* dbadmGetChildNodeByAttributeValue(xmlNode* base, const char* attribute, const char* element,
                                           const char* value);

// The next action of the document's ACTION element (DBADM_ACTION_*); a
// recognised attribute is deleted.
int dbadmActionGet(void);
// Initialises the database administration library; 0.
int dbadmInitialize(void);

// The action operations.
int dbadmDiscovery(void);
int dbadmValidateConnect(int option_set_number);
int dbadmValidateConf(void);
int dbadmValidateInput(void);
int dbadmGenerateStorage(void);
int dbadmValidateStorage(void);
int dbadmDatabaseAdd(void);
int dbadmDatabaseRemove(void);
int dbadmDatabaseLoadStart(void);
int dbadmDatabaseLoadComplete(void);

// Attributes of xmlIdRoot: copied into buffer[DBADM_VALUE_SIZE] (1 when
// missing); set (1 on failure); 1 when MULTI_BYTE is exactly "1".
int dbadmAttributeGet(const char* name, char* buffer);
int dbadmAttributeSet(const char* name, const char* value);
int dbadmMultibyteInstall(void);

// ---- Option sets and parameters ----
// Add, put, clear and delete take an option-set number (DBADM_OPTION_SET_ALL
// or one set's ID); getters and validity setters work on xmlIdOsActive and
// end the process with DBADM_EXIT_ACTIVE_UNSET when it is unset. Outputs are
// buffers of DBADM_VALUE_SIZE bytes; those marked optional may be NULL.

int dbadmOptionSetCreate(int option_set_number);  // 10 or 11
// The integer value of the active set's ID (at most 7 characters count).
int dbadmOptionSetActiveId(int* number);

// Walking the option sets an operation addresses: every set for
// DBADM_OPTION_SET_ALL, else the one set whose ID is the number. The walk
// kind selects the trace lines; visit is called on each set and returns 0 or
// 1. With go_on 0 the walk stops at the first failing visit, else it goes on.
// 1 when no set was found or a visit failed, else 0.
enum { DBADM_WALK_ADD = 0, DBADM_WALK_PUT = 1, DBADM_WALK_CLEAR = 2, DBADM_WALK_DELETE = 3 };
typedef int (*dbadmOptionSetVisitor)(xmlNode* set, void* data);
int dbadmOptionSetWalk(int option_set_number, int walk, dbadmOptionSetVisitor visit, void* data, int go_on);

int dbadmAuthParamAdd(const char* value, const char* name, int kind);  // every option set
// decrypted and stored are optional.
int dbadmAuthParamGet(char* decrypted, const char* name, char* value, char* stored);
int dbadmSetAuthParamValid(const char* name);

// list: entries up to the first NULL or empty one (kind DBADM_CONNECT_DROPDOWN).
int _dbadmConnectParamAdd(const char* value, const char* const* list, int option_set_number, const char* name,
                          int kind);
int dbadmConnectParamAdd(const char* value, const char* name);  // plain, every option set
int dbadmConnectParamGet(const char* name, char* value);
int dbadmSetConnectParamValid(const char* name);

// type: DBADM_CONFIG_YENO .. DBADM_CONFIG_DROPDOWNLIST (other numbers: 1,
// nothing changed; the list types get an empty MINIMUM and no DROPDOWN);
// advanced 1 writes ADVANCED "TRUE".
int dbadmConfigParamAdd(const char* current, int option_set_number, const char* name, const char* dflt,
                        const char* minimum, const char* maximum, int advanced, int type);
// The list types: the value list stands in place of the minimum.
int dbadmConfigParamDropdownAdd(const char* current, int option_set_number, const char* name, const char* dflt,
                                const char* const* list, const char* maximum, int advanced);
int dbadmConfigParamDropdownListAdd(const char* current, int option_set_number, const char* name,
                                    const char* dflt, const char* const* list, const char* maximum,
                                    int advanced);
// Every output but value is optional.
int dbadmConfigParamGet(const char* name, char* value, char* current, char* dflt, char* minimum, char* maximum);
int dbadmSetConfigParamValid(const char* name);

int dbadmStorageParamAdd(int option_set_number, const char* name, int default_size, int minimum_size,
                         int maximum_size);
int dbadmStorageParamPut(const char* value, int option_set_number, const char* name, int size, int protect);
int dbadmStorageParamClear(const char* name, int option_set_number, int protect);
// VALUE and SIZE of the parameter's first FILEINFO; size is optional.
int dbadmStorageParamGet(int* size, const char* name, char* value);
int dbadmSetStorageParamValid(const char* name, int index);

// element: the parameter element's name (CONFIGURATION_PARAMETER ...).
int dbadmParamDelete(const char* name, int option_set_number, const char* element);
int dbadmConfigParamDelete(int option_set_number, const char* name);
int dbadmStorageParamDelete(int option_set_number, const char* name);
// kind: DBADM_PARAM_*; index is used for storage parameters only.
int dbadmValidationFailed(const char* name, int kind, int index);

// ---- Messages, help identifiers and result attributes ----

// Posts a failure into DB_ERROR (absent texts are left as they are) and
// prints it with severity 3.
int dbadmMessagePut(const char* code, const char* message);
// Appends an ERROR_LOG_RECORD holding the text under DB_ERROR.
int dbadmMessageLog(const char* text, int severity);
// Writes the help identifier in decimal into the kind's attribute.
int dbadmHelpIdPutValue(int kind, int help_id);
// Posts the failure of a help-identifier write ("1300", "5005").
int dbadmHelpIdError(void);
int dbadmRdbmsPutValue(const char* text);          // RDBMS
int dbadmDriverStringPutValue(const char* text);   // TABLE_DEF
int dbadmStorageFilePutValue(void);                // STORAGE_FILE_NAME from the root's QHV
int dbadmDatabaseExists(int flag);                 // DATABASE_EXISTS, "TRUE" for 1
int dbadmDatabaseValidateConf(int flag);           // DATABASE_VALIDATE_CONF, "TRUE" for 1
int dbadmPrivateAttributePut(const char* name, const char* value);
int dbadmPrivateAttributeGet(const char* name, char* buffer);  // buffer[DBADM_VALUE_SIZE]
int dbadmPrivateAttributeDelete(const char* name);

// ---- Driver configuration files and the driver resource table ----
// Files go below the directory named by the root's QHV attribute; the
// writers return 0 on success and -1 on failure.

int dbadmDriverDirEnsure(const char* subdirectory);
// Writes "first:second:rest\n" to lib/informix/<file> opened with mode.
int dbadmDriverFileWrite(const char* second, const char* rest, const char* mode, const char* file,
                         const char* first);
int infGroupsFileWrite(const char* group, const char* password);
int infUsersFileWrite(const char* user, const char* logon, const char* password, const char* group);
// The appending forms: mode "at+", to lib/<subdirectory>/<file>.
int infGroupsFileAppend(const char* subdirectory, const char* file, const char* group, const char* password);
int infUsersFileAppend(const char* subdirectory, const char* file, const char* user, const char* logon,
                       const char* password, const char* group);
// The back end's two generated files: inf_storage_param from the built-in
// storage table (-1 when the file cannot be made, -2 when writing it failed
// afterwards), and the two lines of inf_driver_param. Every writer replaces
// its file whole (temporary file and rename); inf_groups and inf_users are
// made 0600.
int dbadmStorageParamFileWrite(void);
int dbadmDriverParamFileWrite(void);
int dbadmParamFileWrite(const char* index_params, const char* other_file, const char* file,
                        const char* table_params);

int dbadmResourceInit(void);
resource_desc* dbadmResourceFind(const char* name);  // NULL when absent
int dbadmResourceGet(const char* name, char* buffer);  // 1 and an empty buffer when absent
// The same, and the row goes back to the reserved empty slot.
int dbadmResourceGetFree(const char* name, char* buffer);
int dbadmResourceSave(void);
int dbadmResourceLockTimeoutSet(void);
int dbadmResourceRdsFullWrite(void);
