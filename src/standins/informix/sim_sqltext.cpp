// Splitting SQL texts into statements and statements into tokens.
#include "standins/informix/sim_sqltext.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {

// Cuts SQL text in two stages: sim_sql_split separates a text into statements, and sim_sql_tokens
// turns one statement into words, strings and punctuation. Parsers then walk the token vector
// through an SqlCursor, which points at the vector without owning it, so the vector must outlive
// the cursor. The sql_ readers advance the cursor when the token fits and leave it in place
// otherwise, so a caller can try one alternative after another.
bool is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

bool is_word(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && is_space(text[begin])) ++begin;
    while (end > begin && is_space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

std::vector<std::string> sim_sql_split(const char* text) {
    std::vector<std::string> out;
    std::string piece;
    // Holds the quote character that is open, or 0. For 'a'';b';c the doubled quote leaves it set,
    // so the first ';' is data and the pieces are 'a'';b' and c, with their quotes kept for
    // sim_sql_tokens.
    char quote = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (quote) {
            // A doubled quote stays inside; the next round sees the second.
            if (*p == quote && p[1] != quote) quote = 0;
            else if (*p == quote) piece += *p++;
        } else if (*p == '\'' || *p == '"') {
            quote = *p;
        } else if (*p == ';') {
            std::string statement = trimmed(piece);
            if (!statement.empty()) out.push_back(statement);
            piece.clear();
            continue;
        }
        piece += *p;
    }
    // The last statement needs no ';'. A piece with an unterminated quote also ends up here and is
    // refused later by sim_sql_tokens.
    std::string statement = trimmed(piece);
    if (!statement.empty()) out.push_back(statement);
    return out;
}

bool sim_sql_tokens(const std::string& statement, std::vector<SqlToken>* tokens) {
    tokens->clear();
    const char* p = statement.c_str();
    while (*p) {
        if (is_space(*p)) {
            ++p;
        } else if (*p == '\'' || *p == '"') {
            char quote = *p++;
            std::string text;
            for (;;) {
                if (!*p) return false;
                if (*p == quote && p[1] == quote) {
                    text += quote;
                    p += 2;
                } else if (*p == quote) {
                    ++p;
                    break;
                } else {
                    text += *p++;
                }
            }
            tokens->push_back({SQL_STRING, text});
        } else if (is_word(*p)) {
            const char* start = p;
            while (is_word(*p)) ++p;
            tokens->push_back({SQL_WORD, std::string(start, p)});
        } else {
            tokens->push_back({SQL_PUNCT, std::string(1, *p++)});
        }
    }
    return true;
}

namespace {

const SqlToken* peek(const SqlCursor* c) {
    return c->pos < c->tokens->size() ? &(*c->tokens)[c->pos] : nullptr;
}

}  // namespace

bool sql_keyword(SqlCursor* c, const char* keyword) {
    const SqlToken* t = peek(c);
    // A quoted text is SQL_STRING and so never matches, which lets a quoted name be spelled like a
    // keyword.
    if (!t || t->kind != SQL_WORD || strcasecmp(t->text.c_str(), keyword) != 0) return false;
    ++c->pos;
    return true;
}

bool sql_name(SqlCursor* c, std::string* name) {
    const SqlToken* t = peek(c);
    if (!t || t->kind == SQL_PUNCT || t->text.empty()) return false;
    *name = t->text;
    ++c->pos;
    return true;
}

bool sql_number(SqlCursor* c, long long* value) {
    const SqlToken* t = peek(c);
    if (!t || t->kind != SQL_WORD) return false;
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(t->text.c_str(), &end, 10);
    // The whole word must be digits within range: 12ab leaves end at the a, and
    // 99999999999999999999 sets errno. A sign is a separate SQL_PUNCT token, so -5 is refused.
    if (*end || errno || !isdigit(static_cast<unsigned char>(t->text[0]))) return false;
    *value = v;
    ++c->pos;
    return true;
}

bool sql_punct(SqlCursor* c, char ch) {
    const SqlToken* t = peek(c);
    if (!t || t->kind != SQL_PUNCT || t->text[0] != ch) return false;
    ++c->pos;
    return true;
}

bool sql_end(const SqlCursor* c) { return !peek(c); }
