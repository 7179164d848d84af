// The main and user resource tables of the platform layer, their variables,
// and the time-zone module's view of the resource timezone.
#include "platform/res/res_main.h"

#include "platform/hook/hook.h"
#include "platform/res/debug_level.h"
#include "platform/text/numtext_env.h"
#include "platform/time/tz_deps.h"

// Ties resource names to variables, storage types, default texts and, for some entries, an
// environment name or a conversion. The tables only describe: register_resource_table walks one
// and passes its defaults through set_resource, which fills main_res, user_res, debug_level and
// overflow_ch. Entries with user_conversion leave the storing to the hook instead. An entry
// without a default keeps its zero start value until something sets it. The time-zone accessor at
// the end reads the same storage, so it depends on the main table having been registered first.
static_assert(sizeof(debug_level) == sizeof(int), "debug_level is stored as an int resource");

// Static storage starts zeroed, so before registration the allocated texts are null pointers and
// the arrays are empty strings.
main_resources main_res;
user_resources user_res;

namespace {

// One entry; an environment override is named by env (null: the resource
// name in upper case) when flags hold RES_ENV.
constexpr resource_desc res(const char* name, void* variable, int32_t flags, int32_t max_length,
                            const char* default_text, const char* env = nullptr, res_conv_fn convert = nullptr) {
    // The values follow the field order of resource_desc, where convert comes before env_name
    // although the parameters here take env first. The last null is notify, which change_resource
    // fills in later.
    return {name, variable, flags, max_length, default_text, convert, env, nullptr};
}

// The types are told apart with RES_TYPE_MASK, so an entry names one of them; CONV and ENV are
// flags or-ed on top.
constexpr int32_t CHAR = RES_CHAR, SHORT = RES_SHORT, INT = RES_INT, ARRAY = RES_ARRAY, ALLOC = RES_ALLOC,
                  BYTE = RES_BYTE, CONV = RES_CONV, ENV = RES_ENV;
constexpr main_resources& m = main_res;

// The conversions of the user-related resources (user/), through the hook.
int user_conversion(resource_desc* desc, const char* value) {
    // Without a hook the result is 0, which set_resource takes as success although nothing was
    // stored. The defaults of exec_perms and termauth come through here during registration, so
    // the hook must be installed before that to see them.
    return al_hook.user_resource ? al_hook.user_resource(desc, value) : 0;
}

}  // namespace

// A new entry needs MAIN_RESOURCE_COUNT raised with it, and the empty name must stay last because
// the table walks stop there. Array entries pass the sizeof of their field, which includes the
// terminator: startmenu has 17 bytes and keeps at most 16 characters. debug_level is read in
// octal, so the text "20" stores 16.
resource_desc main_resource_table[MAIN_RESOURCE_COUNT + 1] = {
    res("ghoststart", &m.ghoststart, CHAR, 0, "<"),
    res("ghostend", &m.ghostend, CHAR, 0, ">"),
    res("unixuser", &m.unixuser, ALLOC, 0, ""),
    res("usertype", &m.usertype, CHAR, 0, "S"),
    res("exec_perms", &m.exec_perms, BYTE | CONV, 0, "1", nullptr, user_conversion),
    res("startmenu", m.startmenu, ARRAY, sizeof m.startmenu, ""),
    res("compnr", &m.compnr, SHORT, 0, nullptr),
    res("company", m.company, ARRAY, sizeof m.company, "Quarlen"),
    res("language", &m.language, CHAR | ENV, 0, "2", "QHV_LANG"),
    res("datalang", m.datalang, ARRAY | ENV, sizeof m.datalang, "", "QHV_DATA_LANG"),
    res("dateformat", m.dateformat, ARRAY, sizeof m.dateformat, "YYMMDD"),
    res("datesep", &m.datesep, CHAR, 0, "/"),
    res("timesep", &m.timesep, CHAR, 0, ":"),
    res("thousep", &m.thousep, CHAR, 0, "."),
    res("radixchar", &m.radixchar, CHAR, 0, ","),
    res("starttime", &m.starttime, SHORT, 0, "0"),
    res("endtime", &m.endtime, SHORT, 0, "2400"),
    res("termauth", &m.termauth, SHORT | CONV, 0, "", nullptr, user_conversion),
    res("compauth", &m.compauth, CHAR | CONV, 0, nullptr, nullptr, user_conversion),
    res("history", &m.history, BYTE, 0, "0"),
    res("passwd", m.passwd, ARRAY | RES_RAW | RES_SECRET, sizeof m.passwd, nullptr),
    res("lockdelay", &m.lockdelay, SHORT, 0, "-1"),
    res("1st_dow", &m.first_dow, CHAR, 0, "1"),
    res("pacc", m.pacc, ARRAY, sizeof m.pacc, nullptr),
    res("shell", m.shell, ARRAY, sizeof m.shell, nullptr),
    res("domaincheck", &m.domaincheck, SHORT, 0, "0"),
    res("overflow_ch", &overflow_ch, CHAR, 0, "!"),
    res("hide_ch", &m.hide_ch, CHAR, 0, "+"),
    res("noref_ch", &m.noref_ch, CHAR, 0, "*"),
    res("input_ch", &m.input_ch, CHAR, 0, "u"),
    res("timer", &m.timer, SHORT, 0, "0"),
    res("max_main", &m.max_main, BYTE, 0, "5"),
    res("locale", m.locale, ARRAY | ENV, sizeof m.locale, "ISO-8859-1", "QHV_LOCALE"),
    res("n_vrc_path", &m.n_vrc_path, SHORT | CONV, 0, nullptr, nullptr, user_conversion),
    res("vrc_path", nullptr, CONV, 0, nullptr, nullptr, user_conversion),
    res("bidi", &m.bidi, INT, 0, "1"),
    res("print_delay", &m.print_delay, INT, 0, "1"),
    res("all_dev", &m.all_dev, INT, 0, "1"),
    res("debug_level", &debug_level, INT | RES_OCTAL | ENV, 0, "0", "DEBUG_LEVEL"),
    res("appl_server", &m.appl_server, ALLOC, 0, "zshell"),
    res("std_program", m.std_program, ARRAY | ENV, sizeof m.std_program, "", "QHV_STD_PROGRAM"),
    res("startprogram", &m.startprogram, ALLOC, 0, ""),
    res("startprogram_gui", &m.startprogram_gui, ALLOC, 0, ""),
    res("startprogram_inet", &m.startprogram_inet, ALLOC, 0, ""),
    res("system_shell", &m.system_shell, ALLOC, 0, "/bin/sh"),
    res("timeam", m.timeam, ARRAY, sizeof m.timeam, "am"),
    res("timepm", m.timepm, ARRAY, sizeof m.timepm, "pm"),
    res("timezone", m.timezone, ARRAY | ENV, sizeof m.timezone, "Europe/Amsterdam", "ZELKTZ"),
    res("sens_labeling_enabled", &m.sens_labeling_enabled, INT, 0, "0"),
    res("sens_non_sens_printing_device", &m.sens_non_sens_printing_device, INT, 0, "0"),
    res("hostname", m.hostname, ARRAY, sizeof m.hostname, nullptr),
    res("log_mailcmd", &m.log_mailcmd, ALLOC, 0, nullptr),
    res("log_errorhook", &m.log_errorhook, ALLOC, 0, nullptr),
    res("use_extra_logging", &m.use_extra_logging, INT, 0, "1"),
    res("log_size", &m.log_size, INT, 0, "512"),
    res("stp_win_def", &m.stp_win_def, INT, 0, "0"),
    res("def_textg", &m.def_textg, ALLOC, 0, ""),
    res("def_textf", &m.def_textf, ALLOC, 0, ""),
    res("text_auth", &m.text_auth, ALLOC, 0, ""),
    res("roles", &m.roles, ALLOC, 0, nullptr),
    res("stp_old_options", &m.stp_old_options, INT, 0, "0"),
    res("stp_session_code", &m.stp_session_code, INT, 0, "0"),
    res("enable_all_logs", &m.enable_all_logs, INT | ENV, 0, "0", "ENABLE_ALL_LOGS"),
    res("compress_iobuf_size", &m.compress_iobuf_size, INT, 0, "0"),
    res("toolbar1", &m.toolbar1, INT, 0, "0"),
    res("toolbar2", &m.toolbar2, INT, 0, "0"),
    res("hide_format_errors", &m.hide_format_errors, INT | ENV, 0, nullptr, "HIDE_FORMAT_ERRORS"),
    res("no_ipc_messaging", &m.no_ipc_messaging, INT | ENV, 0, "0"),
    res("", nullptr, 0, 0, nullptr),
};

// zelkuser is raw, so its text is stored without escape decoding, up to 20 characters. With
// HIGH_ASCII_TOLERANCE=5 in the environment, registration stores 5 instead of the default -1.
resource_desc user_resource_table[USER_RESOURCE_COUNT + 1] = {
    res("zelkuser", user_res.zelkuser, ARRAY | RES_RAW, sizeof user_res.zelkuser, ""),
    res("high_ascii_tolerance", &user_res.high_ascii_tolerance, INT | ENV, 0, "-1"),
    res("", nullptr, 0, 0, nullptr),
};

// An empty array is reported as null, so callers need only one test for "no timezone". The pointer
// leads into main_res itself: it must not be freed, and its text changes when the resource is set
// again.
const char* tz_resource_timezone(void) { return main_res.timezone[0] ? main_res.timezone : nullptr; }
