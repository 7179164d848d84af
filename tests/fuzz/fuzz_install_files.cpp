// The installation's text files that another user could plant. The first
// byte chooses the reader (its value modulo 13; the seeds use 'A' to 'M'),
// the rest is the file, written where the reader opens it below the scratch
// root, then read and looked up as the platform does:
//   A the locale file            H the registry store text (user scope)
//   B a national case table      I the cipher key file
//   C lib/data_langs             J lib/shm_config
//   D lib/datecurr               K lib/audit_cols
//   E a message text file        L the driver information files: the same
//   F the language file            bytes as users, groups, driver and
//   G lib/evconf.ini               storage parameter file (one file
//                                  named as all four; the older combined
//                                  file is never read)
//                                M the remote-information file; a host name
//                                  and a NUL come first
// Every reader runs in the process. Those that keep what they read for the
// life of the process (the locale table, the data languages, the date and
// currency text, the replaced messages, the cipher keys) are reset after
// each input, their tables made in a scratch state of the global pool; a
// bad lib/data_langs, which stops its process by design, makes its reader
// give up on the file here. The others' state is emptied afterwards. Every
// reader's output to the standard output goes to the null device.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dbs/audit/audit_cols.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "fuzz_support.h"
#include "platform/cipher/cipher.h"
#include "platform/event/evconf_internal.h"
#include "platform/event/event.h"
#include "platform/host/registry_store.h"
#include "platform/ipc/ipc.h"
#include "platform/lang/data_lang.h"
#include "platform/lang/data_lang_internal.h"
#include "platform/lang/datecurr.h"
#include "platform/lang/datecurr_internal.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/msg/messages.h"
#include "platform/shm/shm.h"
#include "platform/stream/stream.h"
#include "platform/user/user.h"
#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_init.h"
#include "platform/vmc/vmc_init_internal.h"
#include "qp/info/qdb_info.h"

namespace {

enum { READERS = 13, MAX_LOOKUPS = 64, MAX_NAMES = 8 };

// The lines of a text and their ':', '|' or blank separated first fields.
std::vector<std::string> first_fields(const std::string& text, const char* separators) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size() && out.size() < MAX_LOOKUPS) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos) {
            line.erase(0, start);
            out.push_back(line.substr(0, line.find_first_of(separators)));
        }
        at = end + 1;
    }
    return out;
}

// --- readers that keep what they read ------------------------------------------

// A bad lib/data_langs logs why, then stops the process: here the reader
// gives up on the file instead, and the next input goes on.
struct data_langs_stopped {};
void stop_data_langs(const char*) { throw data_langs_stopped{}; }

int quiet_vmc_error(int severity, const char*) { return severity - 1; }

void locales(const std::string& text) {
    char file[VMC_FILE_NAME_SIZE];
    VMClocale_file(file);
    zf::scratch_write(file, text.data(), text.size());
    VMCkeep_error_callback(1);
    if (VMCinitialize(quiet_vmc_error) == 0) {
        for (const std::string& name : first_fields(text, ":")) {
            if (const VmcLocale* r = VMCfind_locale(name.c_str())) {
                if (!r->name || !r->charset || !r->nls_name) abort();
                VMCsetlocale(name.c_str());
                VMCcurrent_locale();
            }
        }
    }
    VMCreset_locales();
    // A locale made current sets the process's own.
    setlocale(LC_ALL, "C");
    unsetenv("LANG");
}

void data_languages(const std::string& text) {
    zf::scratch_write("lib/data_langs", text.data(), text.size());
    try {
        read_data_langs();
    } catch (const data_langs_stopped&) {
        data_lang_reset();
        return;
    }
    char code[DATA_LANG_CODE_SIZE], status;
    int index = 0;
    for (int n = 0; n < MAX_LOOKUPS && data_lang_next(code, &index, &status) == 1; ++n) {
        if (strlen(code) != DATA_LANG_CODE_LEN) abort();
        data_lang_index(code);
        data_lang_select(code);
    }
    for (int i = -1; i <= data_lang_total_count() && i < MAX_LOOKUPS; ++i) {
        data_lang_name(i);
        data_lang_set_display(i, "xy");
        data_lang_display_name(i);
    }
    data_lang_current_code();
    data_lang_base_code();
    data_lang_reset();
}

void date_formats(const std::string& text) {
    zf::scratch_write("lib/datecurr", text.data(), text.size());
    char out[DATECURR_FIELD_SIZE];
    for (const std::string& line : first_fields(text, "\n")) {
        // tag|code|fields...
        if (line.size() < 3 || line[1] != '|') continue;
        std::string code = line.substr(2, line.find('|', 2) - 2);
        for (int kind : {UDF_COMPANY_DEF, UDF_CURRENCY, UDF_DATE, UDF_TIME, UDF_UTC_TIME})
            for (int entry = 0; entry < 6; ++entry) get_format_entry(kind, entry, code.c_str(), out);
        currency_format(code.c_str(), 0, 2, out, out);
        date_format(code.c_str(), 1, 1, out, nullptr);
    }
    for (int company = 0; company < 4; ++company) {
        company_currency_code(company, out);
        company_date_code(company, out);
        company_time_code(company, out);
        company_utc_time_code(company, out);
        currency_format(nullptr, company, 1, out, out);
        time_format(nullptr, company, 0, nullptr, nullptr);
        utc_time_format(nullptr, company, 3, out, out);
    }
    datecurr_reset();
}

void language_file(const std::string& text) {
    zf::scratch_write("lib/textinf/altext0e", text.data(), text.size());
    al_nwtxt_load('e');
    for (int id = 0; id < AL_MSG_COUNT; ++id)
        if (!al_msg(static_cast<al_msg_id>(id))) abort();
    print_messages(al_messages);
    al_text_reset();
}

std::string no_keys;  // the key file outside the key reader: in no directory

void cipher_keys(const std::string& text) {
    const std::string path = zf::scratch_file("lib/cipher_keys");
    zf::scratch_write("lib/cipher_keys", text.data(), text.size());
    chmod(path.c_str(), 0600);
    setenv("ZELK_CIPHER_KEYS", path.c_str(), 1);
    for (const pw_scheme* s = pw_scheme_table; s->tag; ++s) {
        const char* key = pw_scheme_key(s->tag);
        if (key && strlen(key) != PW_KEY_LENGTH) abort();
    }
    // With the keys read, each scheme's text deciphers to what was enciphered.
    for (int type = 1; type <= 5; ++type) {
        char stored[256], plain[256];
        int n = pw_encrypt(type, "fuzz secret", stored, sizeof stored, 0);
        if (n <= 0) continue;
        if (pw_decrypt(stored, plain, sizeof plain, type) != 11 || strcmp(plain, "fuzz secret") != 0) abort();
    }
    pw_keys_reset();
    setenv("ZELK_CIPHER_KEYS", no_keys.c_str(), 1);
}

using reader_fn = void (*)(const std::string&);

// Their tables come from a scratch state of the global pool, given back
// whole after each input (untracked blocks cannot be freed one by one).
void keeping(reader_fn reader, const std::string& text) {
    mal_global_scratch_begin();
    reader(text);
    mal_global_scratch_end();
}

// --- readers run in the process -----------------------------------------------------

void case_table(const std::string& text) {
    zf::scratch_write("lib/nlsinf/fz", text.data(), text.size());
    VMCload_nls_table("fz");
}

int count_entry(const char* key, const char* text, void* data) {
    if (!key || !text) abort();
    ++*static_cast<int*>(data);
    return strcmp(key, "STOP") == 0;
}

void message_file(const std::string& text) {
    zf::scratch_write("lib/textinf/FZ0e", text.data(), text.size());
    int entries = 0;
    read_text_file(count_entry, &entries, "FZ", 'e');
    print_text_file("FZ", 'e');
}

void event_filters(const std::string& text) {
    zf::scratch_write("lib/evconf.ini", text.data(), text.size());
    evconf.has_default = false;
    evconf.default_filter = evconf_filter{};
    evconf.filters.clear();
    evconf.matched.clear();
    evconf.default_level = EV_LEVEL_WARNING;
    evconf_read_defaults();
    // The filters are read key by key, each key a pass over the file: only
    // a file that has an [OUTPUT] section can name any.
    if (strcasestr(text.c_str(), "output")) evconf_read_filters();
    for (int32_t code : {0, 1, 1000, 2100001, 0x7fffffff})
        for (int level = 0; level <= 4; level += 2)
            if (EvCnfCheck(code, level) > 0) evconf_send("fuzz");
    evconf.filters.clear();
    evconf.matched.clear();
    evconf.default_filter = evconf_filter{};
}

void registry(const std::string& text) {
    zf::scratch_write("registry", text.data(), text.size());
    reg_store store;
    if (reg_store_load(REG_SCOPE_USER, &store) != 0) return;
    // What was read writes out, and reads back, as the same store.
    std::string written, again;
    if (reg_store_format(&store, &written) != 0) return;
    reg_store reread;
    if (reg_store_parse(written.data(), written.size(), &reread) != 0 || reg_store_format(&reread, &again) != 0 ||
        again != written) {
        fprintf(stderr, "fuzz_install_files: the registry text does not read back as written:\n%s\n", written.c_str());
        abort();
    }
    for (const reg_store_key& k : store.keys) {
        std::vector<std::string> names;
        reg_store_subkeys(&store, k.path.c_str(), &names);
        for (const reg_store_value& v : k.values)
            if (!reg_store_find_value(reg_store_find_key(&store, k.path.c_str()), v.name.c_str())) abort();
    }
}

void shm_settings_file(const std::string& text) {
    zf::scratch_write("lib/shm_config", text.data(), text.size());
    shm_settings s;
    shm_read_settings(&s);
    if (s.segments < 1 || s.segments > 3) abort();
}

void audit_columns(const std::string& text) {
    zf::scratch_write("lib/audit_cols", text.data(), text.size());
    audit_cols_reset();
    if (audit_cols_read() == 0) {
        for (const std::string& table : first_fields(text, ":")) {
            for (int32_t company : {0, 100, 999}) {
                audit_cols_level(table.c_str(), company, "col1");
                audit_cols_table_audited(table.c_str(), company);
            }
        }
        al_stream* out = smemopen_grow(0, 0, "w");
        if (!out) abort();
        audit_cols_send(out);
        sclose(out);
        audit_cols_dump(stdout);
    }
    audit_cols_reset();
}

void info_files(const std::string& text) {
    // One file stands for all four: the texts are cached by path.
    static bool named = (dbs_desc.caps.users_file = dbs_desc.caps.groups_file = dbs_desc.caps.driver_param_file =
                             dbs_desc.caps.storage_param_file = "lib/informix/inf_info",
                         dbs_desc.caps.third_file = "lib/informix/inf_param", true);
    (void)named;
    zf::scratch_write("lib/informix/inf_info", text.data(), text.size());
    qdb_user_security(&dbs_desc);
    qdb_user_security_free(&dbs_desc);
    std::vector<std::string> names = first_fields(text, ":");
    if (names.size() > MAX_NAMES) names.resize(MAX_NAMES);
    for (const std::string& n : names) {
        dbs_logon_user user = {};
        dbs_logon_group group = {};
        if (qdb_users_lookup(dbs_desc.caps.users_file, &user, &group, n.c_str()) == 0)
            qdb_groups_lookup(dbs_desc.caps.groups_file, group.name, &group);
        memset(&user, 0, sizeof user);
        memset(&group, 0, sizeof group);
        for (const char* kind : {"T", "I12"}) {
            int32_t flags = 0;
            char clause[64];
            qdb_get_driver_params(n.c_str(), &flags, 0, kind);
            qdb_get_storage_params(clause, sizeof clause, n.c_str(), 100, kind);
        }
    }
    char clause[256], name[32];
    qdb_get_default_storage(clause, sizeof clause);
    for (int file = 1; file <= 2; ++file) {
        const char* path = file == 1 ? dbs_desc.caps.users_file : dbs_desc.caps.groups_file;
        for (int n = 0; n < MAX_LOOKUPS && qdb_info_next_name(path, name, sizeof name, file, n == 0) == 1; ++n) {
        }
    }
    qdb_info_free();
}

void remote_info(const std::string& host, const std::string& text) {
    static time_t stamp = 1000000000;
    const std::string path = zf::scratch_file("lib/user/r/r") + product_user_name();
    zf::scratch_write("lib/user/r/r" + std::string(product_user_name()), text.data(), text.size());
    // Another time stamp for each input, so that the file is read again.
    struct timespec times[2] = {{++stamp, 0}, {stamp, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    IpcRemoteInfo info;
    if (ipc_read_remote_info(&info, host.c_str()) == 0 && strlen(info.host) >= sizeof info.host) abort();
    memset(&info, 0, sizeof info);
}

void setup() {
    // Outside the children no cipher keys are ever read, so that each
    // child of the key file reader reads its own.
    no_keys = zf::scratch_file("no/such/dir/cipher_keys");
    setenv("ZELK_CIPHER_KEYS", no_keys.c_str(), 1);
    setenv("ZELK_REGISTRY_USER", zf::scratch_file("registry").c_str(), 1);
    setenv("ZELK_REGISTRY_MACHINE", zf::scratch_file("registry_machine").c_str(), 1);
    // The reader traces go to the output stream; libFuzzer reports on the error stream.
    if (!freopen("/dev/null", "w", stdout)) abort();
    data_lang_stop_hook = stop_data_langs;
    unsetenv("LANG");
    // What the readers make once for the process is made before any scratch.
    for (reader_fn reader : {locales, data_languages, date_formats, language_file, cipher_keys}) reader("");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::fuzz_setup();
    static bool ready = (setup(), true);
    (void)ready;
    zf::Input in{data, size};
    switch (in.byte() % READERS) {
    case 0: keeping(locales, in.rest()); break;
    case 1: case_table(in.rest()); break;
    case 2: keeping(data_languages, in.rest()); break;
    case 3: keeping(date_formats, in.rest()); break;
    case 4: message_file(in.rest()); break;
    case 5: keeping(language_file, in.rest()); break;
    case 6: event_filters(in.rest()); break;
    case 7: registry(in.rest()); break;
    case 8: keeping(cipher_keys, in.rest()); break;
    case 9: shm_settings_file(in.rest()); break;
    case 10: audit_columns(in.rest()); break;
    case 11: info_files(in.rest()); break;
    default: {
        std::string host = in.text();
        remote_info(host, in.rest());
        break;
    }
    }
    return 0;
}
