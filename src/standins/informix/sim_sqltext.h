// Reading the SQL texts sent to the simulated server: splitting a text into
// its statements and a statement into tokens.
#pragma once

#include <string>
#include <vector>

// The statements of a text, split at ';' outside quotes ('...' and "...",
// a doubled quote standing for itself), without surrounding white space;
// empty statements are left out.
std::vector<std::string> sim_sql_split(const char* text);

enum SqlTokenKind {
    SQL_WORD,    // letters, digits, '_' and '$'
    SQL_STRING,  // a quoted text; text holds it without quotes
    SQL_PUNCT,   // any other single character
};

struct SqlToken {
    SqlTokenKind kind;
    std::string text;
};

// The tokens of one statement; false for an unterminated quote.
bool sim_sql_tokens(const std::string& statement, std::vector<SqlToken>* tokens);

// A cursor over the tokens of a statement.
struct SqlCursor {
    const std::vector<SqlToken>* tokens;
    size_t pos = 0;
};

// The next token is the keyword (any case): step over it.
bool sql_keyword(SqlCursor* c, const char* keyword);
// The next token is a name (a word or a quoted text): take it.
bool sql_name(SqlCursor* c, std::string* name);
// The next token is a whole number: take it.
bool sql_number(SqlCursor* c, long long* value);
// The next token is the character: step over it.
bool sql_punct(SqlCursor* c, char ch);
// No token is left.
bool sql_end(const SqlCursor* c);
