// Authentication parameters: logins and group names with their enciphered
// passwords. The stored password is deciphered only into the caller's
// buffer (or a scratch buffer that is wiped) and never printed.
#include <cstdio>
#include <cstring>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_param_int.h"
#include "platform/cipher/cipher.h"
#include "xml/xml.h"

namespace {

const char* auth_type(int kind) {
    switch (kind) {
        case DBADM_AUTH_CURRENT_USER: return "CURRENT_USER";
        case DBADM_AUTH_GROUP: return "GROUP";
        case DBADM_AUTH_DBA: return "DBA";
        // An unknown kind is not refused; it is stored as OTHER and the add goes on.
        default: return "OTHER";
    }
}

// Carries the arguments of one add through the walk's untyped data pointer. It lives on
// dbadmAuthParamAdd's stack and borrows its strings, so a visitor must not keep it after the walk.
struct auth_add {
    const char* value;
    const char* name;
    const char* type;
};

int add_to_set(xmlNode* set, void* data) {
    const auth_add& a = *static_cast<const auth_add*>(data);
    // Makes a new element even if the set already has one of this name; the configuration
    // parameters go through dbadmParamObtain instead.
    xmlNode* node = dbadmParamNew(set, DBADM_AUTH_ELEMENT, a.name);
    return !node || dbadmParamWrite(node, {{"TYPE", a.type},
                                           {"VALUE", a.value},
                                           {"PASSWORD", ""},
                                           {"PASSWORD_CURRENT_USER_CHANGEBLE", "FALSE"},
                                           {"NEEDED_FOR_UNINSTALL", "TRUE"}});
}

// Deciphers stored into plain (DBADM_VALUE_SIZE bytes); 0 or 1.
int decipher(const char* stored, char* plain) {
    // Without a hook the length is -1, so that case takes the same path as a failed decipherment.
    // A length of 0 is a success: an empty password.
    int length = pw_decrypt_hook ? pw_decrypt_hook(stored, plain, DBADM_VALUE_SIZE, 0) : -1;
    if (length >= 0) return 0;
    // The hook may have written part of the text before failing, so the whole buffer is cleared,
    // with a call that the compiler may not drop.
    explicit_bzero(plain, DBADM_VALUE_SIZE);
    fputs(pw_decrypt_failed_text, stdout);
    return 1;
}

}  // namespace

int dbadmAuthParamAdd(const char* value, const char* name, int kind) {
    printf(">>dbadmAuthParamAdd\n");
    auth_add a = {value, name, auth_type(kind)};
    // The final 0 stops the walk at the first set that fails; sets visited before it keep their
    // new element.
    int result = dbadmOptionSetWalk(DBADM_OPTION_SET_ALL, DBADM_WALK_ADD, add_to_set, &a, 0);
    printf("<<dbadmAuthParamAdd\n");
    return result;
}

int dbadmAuthParamGet(char* decrypted, const char* name, char* value, char* stored) {
    printf(">>dbadmAuthParamGet\n");
    char stored_scratch[DBADM_VALUE_SIZE];
    char plain_scratch[DBADM_VALUE_SIZE];
    char value_scratch[DBADM_VALUE_SIZE];
    // A caller that passes null for an output still gets the full check, since the read then goes
    // into a local buffer.
    char* password = stored ? stored : stored_scratch;
    char* plain = decrypted ? decrypted : plain_scratch;
    // decipher runs last, so an earlier failure would otherwise leave this buffer unset.
    plain[0] = '\0';
    xmlNode* node = dbadmParamFind(dbadmParamActiveSet(), DBADM_AUTH_ELEMENT, name);
    // The chain stops at its first failure. If VALUE is missing, for example, PASSWORD is not read
    // and the caller's stored buffer keeps its old content.
    int result = !node || dbadmParamRead(node, "VALUE", value ? value : value_scratch) != 0 ||
                 dbadmParamRead(node, "PASSWORD", password) != 0 || decipher(password, plain) != 0;
    // Reached on success and failure alike. Plain text in a caller's own buffer is left for the
    // caller to wipe.
    explicit_bzero(plain_scratch, sizeof plain_scratch);
    printf("<<dbadmAuthParamGet\n");
    return result;
}

// Despite the name, this writes FALSE into VALID, in the active set only.
int dbadmSetAuthParamValid(const char* name) {
    return dbadmParamInvalidate("dbadmSetAuthParamValid", DBADM_AUTH_ELEMENT, name);
}
