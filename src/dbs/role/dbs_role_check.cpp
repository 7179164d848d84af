// Permission keys and levels, the checks before table and row actions, and
// the operand provider through which a condition reads the row's columns.
#include <cstdint>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/role/dbs_role.h"
#include "dbs/session/dbs_session.h"
#include "platform/log/log.h"
#include "platform/text/snprintf.h"
#include "platform/user/user.h"

namespace {

// Decides whether the roles permit an action on a table or row, for both the physical and the
// logical company number. Each role is searched from the most specific permission key to the most
// general, and the level found is compared with the one that the action's com_code needs.
// Conditions are evaluated with column_value as a callback; it reaches the dictionary and the row
// through the global current, which allowed sets for the length of one check and then restores.
enum { OPERAND_ROOM = 256, OPERAND_SLOTS = 8 };

// What the operand provider reads during one check.
struct check_row {
    // Lives on the stack of allowed for one check. The texts form a ring, so a text handed to the
    // evaluator is overwritten by the eighth one read after it.
    const dbs_dd* dd;
    const char* row;
    bool raw_seen;   // a RAW column was named: the condition never matches
    char texts[OPERAND_SLOTS][OPERAND_ROOM];
    int next_text;
};
check_row* current;

// Only the column's letters are lowered, so name must come in lower case: column Abc matches abc
// but not ABC.
bool same_name(const char* column, const char* name) {
    for (; *column && *name; ++column, ++name) {
        char a = *column >= 'A' && *column <= 'Z' ? static_cast<char>(*column + 32) : *column;
        if (a != *name) return false;
    }
    return *column == 0 && *name == 0;
}

int64_t big_endian(const unsigned char* p, int n, bool is_signed) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    // Fills the bytes above a negative value with ones: the two bytes ff fe give 0xfffe and then
    // -2.
    if (is_signed && n < 8 && (p[0] & 0x80)) v |= ~uint64_t{0} << (8 * n);
    return static_cast<int64_t>(v);
}

template <typename T>
T low_first(const unsigned char* p) {
    unsigned char b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = p[i];  // the stored order is the host's (little-endian)
    T v;
    memcpy(&v, b, sizeof v);
    return v;
}

void column_value(YyValue* result, YyValue* name) {
    // The result stays YY_NONE unless a column of that name is found, lies fully inside the row
    // and has a readable type.
    result->type = YY_NONE;
    check_row* c = current;
    if (!c || !c->dd || !c->row || !name->text) return;
    const dbs_dd* dd = c->dd;
    const dbs_column* col = nullptr;
    for (int i = 0; i < dd->n_total_columns && !col; ++i)
        if (same_name(dd->columns[i].name, name->text)) col = &dd->columns[i];
    if (!col) return;
    if (col->offset < 0 || col->size <= 0 || col->offset + col->size > dd->row_len) return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(c->row) + col->offset;
    switch (col->type) {
        case DBS_T_RAW:
            // The flag is needed besides the empty result because the expression could still come
            // out true through its other parts.
            c->raw_seen = true;
            log_mesg(__FILE__, __LINE__, "Check condition ", 0,
                     "Permissions not allowed on columns of type RAW. Permission ignored. (table %s)", dd->tname);
            return;
        case DBS_T_CHAR:
        case DBS_T_SHORT:
        case DBS_T_LONG: {
            // CHAR is read unsigned and the other integers signed, so ff in a CHAR is 255 and ffff
            // in a SHORT is -1.
            int n = col->type == DBS_T_CHAR ? 1 : col->type == DBS_T_SHORT ? 2 : 4;
            if (col->size < n) return;
            result->type = YY_LONG;
            result->integer = static_cast<int32_t>(big_endian(p, n, col->type != DBS_T_CHAR));
            return;
        }
        case DBS_T_FLOAT:
            if (col->size < 4) return;
            result->type = YY_DOUBLE;
            result->dbl = low_first<float>(p);
            return;
        case DBS_T_DOUBLE:
            if (col->size < 8) return;
            result->type = YY_DOUBLE;
            result->dbl = low_first<double>(p);
            return;
        case DBS_T_STRING:
        case DBS_T_TSTRING: {
            char* t = c->texts[c->next_text];
            c->next_text = (c->next_text + 1) % OPERAND_SLOTS;
            // At most 255 bytes are taken, which leaves room for the terminator; trailing blanks
            // and zero bytes are then trimmed, so padding does not take part in a comparison.
            int n = col->size < OPERAND_ROOM - 1 ? col->size : OPERAND_ROOM - 1;
            memcpy(t, p, static_cast<size_t>(n));
            while (n > 0 && (t[n - 1] == ' ' || t[n - 1] == 0)) --n;
            t[n] = 0;
            result->type = YY_TEXT;
            result->text = t;
            return;
        }
        default:
            return;
    }
}

// The condition on the current row, with the operand provider put in for
// the evaluation and the previous one put back.
bool condition_holds(const dbs_perm* e) {
    if (!e->program) return true;
    current->raw_seen = false;
    yy_reference_fn old;
    yy_get_reference_callback(&old);
    yy_set_reference_callback(column_value);
    int r = yy_eval_bool(e->program, YY_NONE, yy_param_long(0));
    if (old) yy_set_reference_callback(old);
    else yy_clear_reference_callback();
    return r != 0 && !current->raw_seen;
}

// The role's level for a table under one company number; with a row the
// conditions decide.
int role_level(const dbs_role* role, int32_t compnr, const char* table, bool with_row) {
    // If no entry of a group holds, the search goes on with the next, more general key. Without a
    // row conditions cannot be evaluated, so a group whose first entry has one answers 1 at once.
    for (int level = DBS_PERM_LEVEL_FIRST; level <= DBS_PERM_LEVEL_LAST; ++level) {
        const dbs_perm* group = dbs_perm_lookup(compnr, level, table, role);
        if (!group) continue;
        if (!with_row) return group->program ? 1 : group->level;
        for (const dbs_perm* e = group; e; e = e->next)
            if (condition_holds(e)) return e->level;
    }
    // Level 1 is below each threshold, the lowest being 2, so finding nothing means no permission.
    return 1;
}

// A higher level includes the lower ones: level 8 passes codes 22, 23 and 26 but not 4 to 7 or 21,
// which need 16. An unknown code gives -1, and allowed then refuses without visiting a role.
int threshold(int32_t com_code) {
    if ((com_code >= 4 && com_code <= 7) || com_code == 21) return 16;
    if (com_code == 22) return 8;
    if (com_code == 23) return 4;
    if (com_code == 26) return 2;
    return -1;
}

int allowed(const dbs_dd* dd, const char* table, const char* row, int32_t com_code, int32_t logical,
            int32_t physical) {
    int need = threshold(com_code);
    if (need < 0)
        log_mesg(__FILE__, __LINE__, "dbs_action_allowed", 0, "Wrong com_code (%d)", static_cast<int>(com_code));
    check_row ctx = {};
    ctx.dd = dd;
    ctx.row = row;
    check_row* saved = current;
    current = &ctx;
    bool phys_ok = false, log_ok = false, result = false;
    for (dbs_role* r = need < 0 ? nullptr : dbs_role_first_next(1); r && !result; r = dbs_role_first_next(0)) {
        // The two numbers may be permitted by different roles: with physical 100 and logical 200,
        // one role granting 100 and another granting 200 are enough. What one role has granted is
        // kept while the next is tried.
        if (!phys_ok) phys_ok = role_level(r, physical, table, row != nullptr) >= need;
        if (logical != physical && !log_ok) log_ok = role_level(r, logical, table, row != nullptr) >= need;
        result = phys_ok && (logical == physical || log_ok);
    }
    current = saved;
    if (result) return 0;
    dbs_errno = DBS_E_NOT_ALLOWED;
    return -1;
}

}  // namespace

// For table abcde123 and number 5, level 5 gives abcde123:005c, level 9 abcde:005, level 11 ab:005
// and level 13 *:005. The buffer is static, so the next call overwrites the key.
const char* get_perm_level_name(int32_t compnr, int level, const char* table) {
    static char key[64];
    if (compnr < 0 || compnr > 999) return nullptr;
    int c = static_cast<int>(compnr);
    switch (level) {
        case 5: al_snprintf(key, sizeof key, "%s:%03dc", table, c); break;
        case 6: al_snprintf(key, sizeof key, "%s:*c", table); break;
        case 7: al_snprintf(key, sizeof key, "%s:%03d", table, c); break;
        case 8: al_snprintf(key, sizeof key, "%s:*", table); break;
        case 9: al_snprintf(key, sizeof key, "%.*s:%03d", 5, table, c); break;
        case 10: al_snprintf(key, sizeof key, "%.*s:*", 5, table); break;
        case 11: al_snprintf(key, sizeof key, "%.*s:%03d", 2, table, c); break;
        case 12: al_snprintf(key, sizeof key, "%.*s:*", 2, table); break;
        case 13: al_snprintf(key, sizeof key, "*:%03d", c); break;
        case 14: al_snprintf(key, sizeof key, "*:*"); break;
        default:
            log_mesg(__FILE__, __LINE__, "get_perm_level_name", 0, "Wrong level ('%d') specified", level);
            return table;
    }
    return key;
}

dbs_perm* dbs_perm_lookup(int32_t compnr, int level, const char* table, const dbs_role* role) {
    const char* key = get_perm_level_name(compnr, level, table);
    return key ? dbs_role_find_perm(role, key) : nullptr;
}

int dbs_user_unchecked(void) { return user_type_letter() == 'S'; }

// No dictionary is passed, so column names in conditions yield no value, and unlike the two checks
// below this one does not exempt users of type S.
int dbs_action_allowed(const char* table, const char* row, int32_t com_code, int32_t logical, int32_t physical) {
    return allowed(nullptr, table, row, com_code, logical, physical);
}

int dbs_perm_check(const char* row, const dbs_cursor* cursor, int32_t com_code) {
    if (dbs_user_unchecked()) return 0;
    const dbs_dd* dd = cursor && cursor->table ? cursor->table->dd : nullptr;
    if (!dd) {
        dbs_errno = DBS_E_NOT_ALLOWED;
        return -1;
    }
    return allowed(dd, dd->tname, row, com_code, dd->compnr, dd->phys_compnr);
}

int dbs_perm_check_table(const dbs_dd* dd, int32_t com_code) {
    if (dbs_user_unchecked()) return 0;
    if (!dd) {
        dbs_errno = DBS_E_NOT_ALLOWED;
        return -1;
    }
    return allowed(dd, dd->tname, nullptr, com_code, dd->compnr, dd->phys_compnr);
}
