// Setting a resource from its value text: the environment override, the
// boolean words, storing by type and exporting the value to the environment.
#include <cassert>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/env/env.h"
#include "platform/hook/hook.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/msg/messages.h"
#include "platform/res/res_internal.h"
#include "platform/text/numtext.h"
#include "platform/text/numtext_escape.h"

namespace {

// The value after escape decoding, unless the resource is raw.
const char* decoded(const resource_desc* d, const char* value, std::string* space) {
    // A raw value is returned as the caller's own pointer; otherwise the result points into space,
    // which must outlive every use of it.
    if (d->flags & RES_RAW) return value;
    // The buffer has the size of the input with its terminator, so decoding must not lengthen the
    // text.
    space->assign(strlen(value) + 1, '\0');
    decode_escapes_plain(value, space->data());
    return space->c_str();
}

// Writes through d->variable as the type in the flags says, so that type must match the real
// variable. The result is 0, or -1 after a logged failure that leaves the variable as it was.
int store(resource_desc* d, const char* value) {
    std::string space;
    unsigned long number;
    switch (d->flags & RES_TYPE_MASK) {
        // Only the first decoded character is kept; an empty value stores 0.
        case RES_CHAR:
            *static_cast<char*>(d->variable) = decoded(d, value, &space)[0];
            return 0;
        case RES_SHORT:
        case RES_INT:
        case RES_LONG:
        case RES_ULONG:
        case RES_LONG2:
            if (!res_parse_number(d, value, res_base(d), &number)) return -1;
            res_put_number(d, number);
            return 0;
        case RES_FLOAT:
            *static_cast<float*>(d->variable) = static_cast<float>(text_to_double(value));
            return 0;
        case RES_DOUBLE:
            *static_cast<double*>(d->variable) = text_to_double(value);
            return 0;
        case RES_ARRAY: {
            const char* text = decoded(d, value, &space);
            size_t length = strlen(text);
            // A length of 0 would leave no room for the terminator written below.
            assert(d->max_length > 0);
            // The length counts the terminator: with max_length 31, a text of 40 characters is cut
            // to 30 and the 0 goes to index 30.
            if (length >= static_cast<size_t>(d->max_length)) {
                length = static_cast<size_t>(d->max_length - 1);
                al_hook_log(__FILE__, __LINE__, "resource", LOG_WARNING,
                            "Value of resource '%s' cut to %d characters", d->name, d->max_length - 1);
            }
            memcpy(d->variable, text, length);
            static_cast<char*>(d->variable)[length] = 0;
            return 0;
        }
        case RES_ALLOC: {
            // The copy is made before the variable is touched, so running out of memory leaves the
            // previous pointer in place.
            char* copy = mal_strdup(decoded(d, value, &space), 0x12);
            if (!copy) {
                al_hook_log(__FILE__, __LINE__, "resource", 0, "No memory");
                return -1;
            }
            *static_cast<char**>(d->variable) = copy;
            return 0;
        }
        case RES_BYTE:
            // Bytes are read in base 10 whatever the flags say, then narrowed to 8 bits.
            if (!res_parse_number(d, value, 10, &number)) return -1;
            *static_cast<unsigned char*>(d->variable) = static_cast<unsigned char>(number);
            return 0;
        default:
            al_hook_log(__FILE__, __LINE__, "resource", 0, al_msg(AL_BADRESTYPE), d->name);
            return -1;
    }
}

int export_value(resource_desc* d, const char* value) {
    // RES_EXPORT exports any value, RES_EXPORT_SET only one that is marked as set. Without RES_ENV
    // there is no environment name and nothing is exported.
    bool wanted = (d->flags & RES_EXPORT) || ((d->flags & RES_EXPORT_SET) && (d->flags & RES_SET));
    char env[RES_TEXT_SIZE];
    if (!wanted || !resource_env_name(d, env)) return 0;
    if (al_setenv(env, value, true) != 0) {
        if (errno == ENOMEM)
            al_hook_log(__FILE__, __LINE__, "resource", 0, "No memory");
        else
            al_hook_log(__FILE__, __LINE__, "resource", 0, "Variable %s could not be added to environment", env);
        return -1;
    }
    // Marks that the environment now holds our own default, so that set_resource does not later
    // take it for an override from outside.
    if (!(d->flags & RES_SET)) d->flags |= RES_EXPORTED;
    return 0;
}

}  // namespace

// The steps depend on their order: the override replaces the value first, boolean words are then
// translated, and only the final text is compared with the default, stored and exported.
int set_resource(resource_desc* d, const char* value, int conversion) {
    assert(d && d->name && value);
    std::string from_env;
    if ((d->flags & RES_ENV) && !(d->flags & RES_EXPORTED)) {
        const char* e = resource_env_value(d);
        // An empty variable counts as no override. The text is copied because export_value may set
        // this same variable while value is still in use.
        if (e && *e) value = from_env.assign(e).c_str();
    }
    value = res_bool_word(d, value);
    res_trace("Setting resource '%s' to '%s'\n", d->name, res_shown(d, value));
    // A value equal to the default leaves RES_SET alone; for a default of "1", a numeric resource
    // given "yes" also compares equal.
    if (!d->default_text || strcmp(value, d->default_text) != 0) d->flags |= RES_SET;
    int r;
    if (conversion && (d->flags & RES_CONV) && d->convert)
        r = d->convert(d, value) < 0 ? -1 : 0;
    else
        r = store(d, value);
    if (r != 0) return -1;
    return export_value(d, value);
}

int set_resource_by_name(const char* name, const char* value, int conversion) {
    assert(name && value);
    // Empty names mark the end of a table, so they can be neither looked up nor added.
    if (!*name) return -1;
    resource_desc* d = res_find(name);
    if (!d && res_accept_undefined) d = res_add_undefined(name);
    if (!d) return -1;
    return set_resource(d, value, conversion);
}

// Gives the length with the terminator, or 0 when there is no usable name. An explicit env_name is
// copied unchanged, while a resource name is put in upper case: no_ipc_messaging becomes
// NO_IPC_MESSAGING and gives 17.
int resource_env_name(const resource_desc* d, char* buffer) {
    assert(d && buffer);
    if (!(d->flags & RES_ENV)) return 0;
    const char* source = d->env_name ? d->env_name : d->name;
    size_t length = strlen(source);
    if (length >= RES_TEXT_SIZE) return 0;
    memcpy(buffer, source, length + 1);
    if (!d->env_name)
        for (char* p = buffer; *p; ++p)
            if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    return static_cast<int>(length) + 1;
}

const char* resource_env_value(const resource_desc* d) {
    char env[RES_TEXT_SIZE];
    if (!resource_env_name(d, env)) return nullptr;
    return al_getenv(env, false);
}
