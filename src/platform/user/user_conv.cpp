// The conversion functions of the user-related resources of the main table
// (exec_perms, termauth, compauth, n_vrc_path, vrc_path) and the data they
// fill: the execution permission bits, the terminal authorisation, the
// company authorisation and the component path list.
#include <cassert>
#include <cstring>
#include <string>

#include "platform/hook/hook.h"
#include "platform/mem/mem.h"
#include "platform/msg/messages.h"
#include "platform/res/res_conv.h"
#include "platform/res/res_main.h"
#include "platform/user/user_internal.h"

namespace {

// Turns the texts of five user-related resources into process-wide values. Control arrives through
// convert, which is placed in al_hook before main and picks the function by resource name. Results
// go to the resource's variable or to user_env, where company_authorised and vrc_path_list read
// them later. Order counts: the terminal name must be set before termauth is converted, and
// n_vrc_path must precede the first vrc_path, which fixes the size of the list.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int conv_exec_perms(resource_desc* desc, const char* value) {
    assert(desc && desc->variable && value);
    // Each character is read only when those before it are present, so a short text is not
    // overrun. For example "211" gives 2 + 4 + 8 = 14, "101" gives 1 + 8 = 9 and an empty text
    // gives 0.
    unsigned char bits = value[0] == '1' ? 1 : value[0] == '2' ? 2 : 0;
    if (value[0] && value[1] == '1') bits |= 4;
    if (value[0] && value[1] && value[2] == '1') bits |= 8;
    *static_cast<unsigned char*>(desc->variable) = bits;
    return 0;
}

int conv_termauth(resource_desc* desc, const char* value) {
    assert(desc && value);
    std::string list(value);
    // For a text of blanks only, the search answers npos and npos + 1 is 0, so everything is
    // erased and the empty list admits every terminal.
    list.erase(list.find_last_not_of(' ') + 1);
    bool allowed = list.empty();
    for (size_t at = 0; !allowed && at < list.size();) {
        size_t start = list.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        size_t end = list.find_first_of(" \t", start);
        if (end == std::string::npos) end = list.size();
        // Compares the whole word and minds case: "CON" does not match the terminal "CON:".
        allowed = list.compare(start, end - start, user_env.terminal) == 0;
        at = end;
    }
    return set_resource(desc, allowed ? "1" : "0", 0);
}

int conv_compauth([[maybe_unused]] resource_desc* desc, const char* value) {
    assert(desc && value);
    for (const char* p = value; *p; p += 3) {
        // The test stops at the first non-digit, the closing NUL included, so a length that is no
        // multiple of three is refused without reading past the end. Companies before the bad
        // group stay authorised.
        if (!is_digit(p[0]) || !is_digit(p[1]) || !is_digit(p[2])) {
            al_hook_log(__FILE__, __LINE__, "user", 0, "Invalid company number '%.3s' in compauth '%s'", p, value);
            return -1;
        }
        int company = (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
        // Bits are only added, so several compauth values accumulate. "042" sets bit 2 of byte 5.
        user_env.company_bits[company / 8] |= static_cast<unsigned char>(1u << (company % 8));
    }
    return 0;
}

int conv_n_vrc_path(resource_desc* desc, const char* value) {
    assert(desc && value);
    // The first nonzero count stays, and an ignored value still reports success.
    if (user_env.package_comb_given || main_res.n_vrc_path != 0) return 0;
    return set_resource(desc, value, 0);
}

int conv_vrc_path([[maybe_unused]] resource_desc* desc, const char* value) {
    assert(desc && value);
    if (user_env.package_comb_given) return 0;
    if (!user_env.vrc_paths) {
        int slots = main_res.n_vrc_path;
        if (slots <= 0) {
            al_hook_log(__FILE__, __LINE__, "user", 0, "%s", al_msg(AL_VRCN));
            slots = VRC_PATH_DEFAULT;
        }
        // The extra zeroed slot keeps the list ended by NULL even when it is full.
        user_env.vrc_paths =
            static_cast<char**>(mal_alloc(static_cast<int32_t>((slots + 1) * sizeof(char*)), MAL_GLOBAL | MAL_ZERO));
        if (!user_env.vrc_paths) {
            al_hook_log(__FILE__, __LINE__, "user", 0, "No memory");
            return -1;
        }
        user_env.vrc_path_slots = slots;
    }
    char** list = user_env.vrc_paths;
    for (int i = 0; i < user_env.vrc_path_slots; ++i) {
        // Slots fill from the front, so the first empty one marks the end and a repeated path is
        // dropped before reaching it.
        if (list[i] && strcmp(list[i], value) == 0) return 0;
        if (!list[i]) {
            list[i] = mal_strdup(value, MAL_GLOBAL);
            if (list[i]) return 0;
            al_hook_log(__FILE__, __LINE__, "user", 0, "No memory");
            return -1;
        }
    }
    al_hook_log(__FILE__, __LINE__, "user", 0, al_msg(AL_MAXVRC), user_env.vrc_path_slots);
    return -1;
}

int company_authorised(int company) {
    // Comes before the range check, so a super user gets 1 even for company -1.
    if (main_res.usertype == 'S') return 1;
    if (company < 0 || company > COMPANY_MAX) return 0;
    return (user_env.company_bits[company / 8] >> (company % 8)) & 1;
}

const char* const* vrc_path_list(void) { return user_env.vrc_paths; }

namespace {

// The main resource table (res/) converts its user-related resources here.
int convert(resource_desc* desc, const char* value) {
    static const struct {
        const char* name;
        res_conv_fn convert;
    } conversions[] = {{"exec_perms", conv_exec_perms},
                       {"termauth", conv_termauth},
                       {"compauth", conv_compauth},
                       {"n_vrc_path", conv_n_vrc_path},
                       {"vrc_path", conv_vrc_path}};
    for (const auto& c : conversions)
        if (strcmp(desc->name, c.name) == 0) return c.convert(desc, value);
    // A name not in the table counts as success and changes nothing.
    return 0;
}

// Priority 101 is the lowest not reserved for the implementation, so the hook is set before
// constructors without a priority run.
__attribute__((constructor(101))) void set_hook(void) { al_hook.user_resource = convert; }

}  // namespace
