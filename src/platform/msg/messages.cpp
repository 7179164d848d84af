// The keyed message table, text_init and the language file.
#include "platform/msg/messages.h"

#include <cassert>
#include <cstring>
#include <vector>

#include "platform/env/env.h"
#include "platform/mem/mem.h"
#include "platform/msg/text_file_internal.h"
#include "platform/stream/stream.h"
#include "platform/text/numtext_escape.h"
#include "platform/text/snprintf.h"

namespace {

// The texts in use, by message id.
const char* texts_in_use[AL_MSG_COUNT];

bool defaults_set = false;  // text_init ran
int loaded_letter = 0;      // language letter of the loaded replacements (0: none)

// The escape-decoded form of text: text itself when decoding changes
// nothing, else a copy in the global pool (text when memory runs out).
const char* decoded(const char* text) {
    std::vector<char> out(strlen(text) + 1);
    decode_escapes_plain(text, out.data());
    if (strcmp(out.data(), text) == 0) return text;
    char* copy = mal_strdup(out.data(), MAL_GLOBAL);
    return copy ? copy : text;
}

// Replaces the text in use of a known key by "[key] raw", decoded, when it
// differs. Always 0: every line of the file is read.
int replace_message(const char* key, const char* raw, void*) {
    const al_message_entry* e = find_message(key);
    if (!e) return 0;
    size_t size = strlen(key) + strlen(raw) + 4;
    std::vector<char> bracketed(size), text(size);
    al_snprintf(bracketed.data(), size, "[%s] %s", key, raw);
    decode_escapes_plain(bracketed.data(), text.data());
    if (*e->text && strcmp(*e->text, text.data()) == 0) return 0;
    if (char* copy = mal_strdup(text.data(), MAL_GLOBAL)) *e->text = copy;
    return 0;
}

}  // namespace

#define MSG(id, text) {#id, &texts_in_use[id], text}

const al_message_entry al_messages[] = {
    MSG(AL_CANTOPEN, "Can't open %s: error %d\n"),
    MSG(AL_UNEXEOL, "Unexpected end of line at line %d in file %s\n"),
    MSG(AL_BADSETNO, "Bad character set number at line %d of %s\n"),
    MSG(AL_DISCARD, "%s sequences: \"%s\" discarded\n"),
    MSG(AL_IDENTICAL, "Identical key: '%s'"),
    MSG(AL_OVERLAP, "Overlapping key: '%s'"),
    MSG(AL_UNEXPEOF, "Unexpected end of file at line %d in file %s"),
    MSG(AL_EMPTYSTR, "Empty string at line %d in file %s"),
    MSG(AL_UNKENT, "Unknown entry at line %d in file %s (%s)"),
    MSG(AL_RESNOTFND, "Resource '%s' not found\n"),
    MSG(AL_BADRESTYPE, "Bad resource type for '%s'\n"),
    MSG(AL_VRCN, "resource n_vrc_path should be defined before vrc_path\n"),
    MSG(AL_MAXVRC, "Too many or changed vrc_path entries, maximum %d according to n_vrc_path\n"),
    MSG(AL_MAXRES, "Can't add more resources. Limit is %d arrays\n"),
    {nullptr, nullptr, nullptr},
};

#undef MSG

static_assert(sizeof al_messages / sizeof al_messages[0] == AL_MSG_COUNT + 1, "one entry per message id");

void text_init(void) {
    for (const al_message_entry* e = al_messages; e->key; ++e) *e->text = decoded(e->default_text);
    defaults_set = true;
}

void al_text_init_once(void) {
    if (!defaults_set) text_init();
}

const char* al_msg(al_msg_id id) {
    assert(id >= 0 && id < AL_MSG_COUNT);
    al_text_init_once();
    return texts_in_use[id];
}

void al_text_language(int letter) {
    if (letter == loaded_letter) return;
    al_text_init_once();
    al_nwtxt_load(letter);
    loaded_letter = letter;
}

int al_nwtxt_load(int letter) {
    const char* lang = al_getenv("AL_TEXT_LANG", false);
    if (lang && *lang) letter = static_cast<unsigned char>(*lang);
    al_text_init_once();
    char path[2048];
    al_stream* s = text_open(path, sizeof path, "lib/textinf/%2.2stext0%c", "al", letter);
    if (!s) return -1;
    text_read_entries(s, path, NWTXT_LINE_MAX, "Unexpected char at %d of %s\n", replace_message, nullptr);
    return 0;
}

const al_message_entry* find_message(const char* key) {
    if (!key) return nullptr;
    for (const al_message_entry* e = al_messages; e->key; ++e)
        if (strcmp(e->key, key) == 0) return e;
    return nullptr;
}

void al_text_reset(void) {
    for (const char*& text : texts_in_use) text = nullptr;
    defaults_set = false;
    loaded_letter = 0;
}
