// Compiling an expression text: tokenizing it into a token array and a
// constant area (names, texts, compiled patterns), packing both into one
// allocator block; releasing and comparing programs.
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/expr/expr.h"
#include "platform/expr/yy_internal.h"
#include "platform/mem/mem.h"
#include "platform/res/debug_level.h"
#include "platform/text/numtext.h"
#include "platform/vmc/uni_bridge.h"
#include "platform/vmc/vmc.h"

// Turns expression text into a token program in three steps: the text is decoded to wide
// characters, tokenized into the buffers of Tokens, and packed into one allocator block. Until
// packing, tokens refer to the constant area by offset; packing replaces the offsets with pointers
// into the block itself. Empty text and a lone integer 0 or 1 give constant programs that own no
// block, so the functions that take a program test for these before they touch its memory.
void yy_clear_binary_length(void);

namespace {

struct Keyword {
    const char* name;
    int code;
};

// Sorted by name in byte order for the binary search.
const Keyword keywords[] = {
    {"abs", YY_T_ABS},     {"acos", YY_T_ACOS},   {"and", YY_T_AND},     {"asc", YY_T_ASC},
    {"asin", YY_T_ASIN},   {"atan", YY_T_ATAN},   {"chr", YY_T_CHR},     {"cos", YY_T_COS},
    {"cosh", YY_T_COSH},   {"date", YY_T_DATE},   {"edit", YY_T_EDIT},   {"exp", YY_T_EXP},
    {"false", YY_T_FALSE}, {"fmax", YY_T_FMAX},   {"fmin", YY_T_FMIN},   {"in", YY_T_IN},
    {"int", YY_T_INT},     {"len", YY_T_LEN},     {"log", YY_T_LOG},     {"log10", YY_T_LOG10},
    {"max", YY_T_MAX},     {"min", YY_T_MIN},     {"not", YY_T_NOT},     {"or", YY_T_OR},
    {"pi", YY_T_PI},       {"pos", YY_T_POS},     {"pow", YY_T_POW},     {"round", YY_T_ROUND},
    {"rpos", YY_T_RPOS},   {"sin", YY_T_SIN},     {"sinh", YY_T_SINH},   {"sqrt", YY_T_SQRT},
    {"str", YY_T_STR},     {"strip", YY_T_STRIP}, {"tan", YY_T_TAN},     {"tanh", YY_T_TANH},
    {"time", YY_T_TIME},   {"true", YY_T_TRUE},   {"utc", YY_T_UTC},     {"val", YY_T_VAL},
};

// Returns 0 when name is no keyword. The table is in lower case and the comparison is by bytes, so
// the caller folds the case first.
int keyword_code(const char* name) {
    int lo = 0, hi = int(sizeof keywords / sizeof keywords[0]) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int d = VMCbytecmp(name, keywords[mid].name);
        if (d == 0) return keywords[mid].code;
        if (d < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return 0;
}

bool is_digit(VmcChar c) { return c >= '0' && c <= '9'; }

bool name_start(VmcChar c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 256 ||
           (c >= 192 && c <= 255 && c != 215 && c != 247);
}

// Digits, '.' and '$' continue a name but cannot start one: "a1.b$" is one name, while "1a" is the
// number 1 followed by the name a.
bool name_char(VmcChar c) { return name_start(c) || is_digit(c) || c == '.' || c == '$'; }

// The tokenizer's two buffers with their fixed capacities.
struct Tokens {
    std::vector<YyToken> tokens;
    size_t token_cap;
    // Sized once in yy_compile and not grown, since string() compiles patterns through raw
    // pointers into it.
    std::vector<char> save;  // the constant area, zero-filled
    size_t save_used;
    // Set on overflow only, which lets yy_tokenize tell it from a missing closing quote.
    bool failed;
};

bool add_token(Tokens* t, int code, intptr_t offset = 0) {
    // With a capacity of 5, four tokens are accepted and the fifth place is kept.
    if (t->tokens.size() + 1 >= t->token_cap) {  // one place stays for the end token
        yy_error("Overflow of expression compilation token buffer");
        expr_err = -1;
        t->failed = true;
        return false;
    }
    YyToken tok;
    tok.code = code;
    tok.v.offset = offset;
    t->tokens.push_back(tok);
    return true;
}

// Copies n bytes and a terminator into the constant area; the offset, or
// -1 after reporting the overflow.
intptr_t save_bytes(Tokens* t, const char* bytes, size_t n) {
    // The extra byte is the terminator, so an empty text still takes one byte and has an offset of
    // its own.
    if (t->save_used + n + 1 > t->save.size()) {
        yy_error("Overflow of expression compilation save buffer");
        expr_err = -1;
        t->failed = true;
        return -1;
    }
    intptr_t at = intptr_t(t->save_used);
    memcpy(t->save.data() + at, bytes, n);
    t->save[at + intptr_t(n)] = 0;
    t->save_used += n + 1;
    return at;
}

std::string to_bytes(const VmcChar* a, size_t from, size_t to) {
    std::string s;
    char mb[4];
    for (size_t i = from; i < to; i++) s.append(mb, size_t(VMCwctomb(a[i], mb)));
    return s;
}

// A number at a[*i]; its token.
bool number(Tokens* t, const VmcChar* a, size_t* i) {
    const size_t start = *i;
    size_t p = start;
    while (is_digit(a[p])) p++;
    const size_t int_end = p;
    bool fraction = false;
    // A dot counts only with a digit behind it: "1." is the integer 1 and a separate '.', while
    // ".5" is a number without an integer part.
    if (a[p] == '.' && is_digit(a[p + 1])) {
        fraction = true;
        p += 2;
        while (is_digit(a[p])) p++;
        // Exponents are looked for only after a fraction, so "1e5" reads as the integer 1 and the
        // name e5.
        if (a[p] == 'e' || a[p] == 'E') {
            size_t q = p + 1;
            if (a[q] == '+' || a[q] == '-') q++;
            if (is_digit(a[q])) {
                while (is_digit(a[q])) q++;
                p = q;
            } else if (int_end > start) {
                // "1.5e+" therefore yields 1 here; the next calls yield .5, which has no integer
                // part to fall back to and stays a double, then the name e and a plus.
                p = int_end;  // an incomplete exponent leaves the integer part
                fraction = false;
            }
        }
    }
    *i = p;
    std::string text = to_bytes(a, start, p);
    double value = text_to_double(text.c_str());
    YyToken tok;
    // An integer beyond the 32-bit range becomes a double: 2147483647 stays an integer, 2147483648
    // does not.
    if (!fraction && std::fabs(value) <= 2147483647.0) {
        tok.code = YY_T_LONG;
        tok.v.integer = int32_t(atol(text.c_str()));
    } else {
        tok.code = YY_T_DOUBLE;
        tok.v.dbl = value;
    }
    // add_token fills only the offset, so the number is stored into the new token afterwards.
    if (!add_token(t, tok.code)) return false;
    t->tokens.back().v = tok.v;
    return true;
}

bool name(Tokens* t, const VmcChar* a, size_t* i) {
    const size_t start = *i;
    while (name_char(a[*i])) (*i)++;
    std::string bytes = to_bytes(a, start, *i);
    // ASCII letters without the tables, which stay empty until a locale sets them.
    for (char& b : bytes)
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    VmcStringConvertCase(int(bytes.size()), bytes.data(), 0);
    // Looked up after the case folding, so "ABS" and "abs" give the same token, and a keyword
    // takes no room in the constant area.
    int code = keyword_code(bytes.c_str());
    if (code) return add_token(t, code);
    intptr_t at = save_bytes(t, bytes.data(), bytes.size());
    return at >= 0 && add_token(t, YY_T_NAME, at);
}

// A string after its opening quote; false when it has no closing quote
// (the program ends there) or on overflow.
bool string(Tokens* t, const VmcChar* a, size_t* i) {
    size_t p = *i;
    std::string bytes;
    char mb[4];
    for (;; p++) {
        // Neither *i nor t->failed is changed here; the caller takes this as the end of the
        // program.
        if (a[p] == 0) return false;
        if (a[p] == '"') {
            // A doubled quote stands for one quote character: "a""b" holds a"b.
            if (a[p + 1] != '"') break;
            p++;
        }
        bytes.append(mb, size_t(VMCwctomb(a[p], mb)));
    }
    *i = p + 1;
    int before = t->tokens.empty() ? 0 : t->tokens.back().code;
    // A string right after "in", or right after another pattern, is compiled as a pattern in place
    // at the free end of the constant area. If that fails, it is kept as a plain text token, and a
    // string following it is then not compiled either.
    if (before == YY_T_IN || before == YY_T_PATTERN) {
        char* area = t->save.data();
        char* at = area + t->save_used;
        char* end = yy_expr_compile_low_level(at, bytes.c_str(), area + t->save.size() - 1);
        if (end) {
            t->save_used = size_t(end - area);
            return add_token(t, YY_T_PATTERN, at - area);
        }
        // What a failed compile left behind is no program for a later "" to reuse.
        memset(at, 0, size_t(area + t->save.size() - at));
    }
    intptr_t at = save_bytes(t, bytes.data(), bytes.size());
    return at >= 0 && add_token(t, YY_T_TEXT, at);
}

// Pairs are tried first, then the single character, so "<=" is not split into two tokens. Both
// orders of a pair are accepted: "=<" equals "<=", and "><" equals "<>".
int two_char(VmcChar c, VmcChar next, int* length) {
    *length = 2;
    switch (c) {
        case ':':
            if (next == '=') return YY_T_ASSIGN;
            break;
        case '<':
            if (next == '=') return YY_T_LE;
            if (next == '>') return YY_T_NE;
            break;
        case '>':
            if (next == '=') return YY_T_GE;
            if (next == '<') return YY_T_NE;
            break;
        case '=':
            if (next == '>') return YY_T_GE;
            if (next == '<') return YY_T_LE;
            break;
        case '$':
            if (next == '$') return YY_T_PARAM;
            break;
        default: break;
    }
    *length = 1;
    switch (c) {
        case ',': return YY_T_COMMA;
        case '(': return YY_T_LPAREN;
        case ')': return YY_T_RPAREN;
        case '[': return YY_T_LBRACKET;
        case ']': return YY_T_RBRACKET;
        case ';': return YY_T_SEMICOLON;
        case ':': return YY_T_COLON;
        case '?': return YY_T_QUESTION;
        case '>': return YY_T_GT;
        case '<': return YY_T_LT;
        case '=': return YY_T_EQ;
        case '-': return YY_T_MINUS;
        case '+': return YY_T_PLUS;
        case '&': return YY_T_CONCAT;
        case '\\': return YY_T_BACKSLASH;
        case '/': return YY_T_DIVIDE;
        case '*': return YY_T_TIMES;
        case '^': return YY_T_POWER;
        default: return int(int32_t(c));  // rejected by the parser
    }
}

// Tokenizes text into t; false on overflow.
bool yy_tokenize(Tokens* t, const char* text) {
    // The two extra zeros end the text and keep the one-character lookahead inside the array.
    std::vector<VmcChar> a(strlen(text) + 2, 0);
    VMCmbstowcs(a.data(), text);
    for (size_t i = 0;;) {
        VmcChar c = a[i];
        if (c == ' ' || c == '\t') {
            i++;
            continue;
        }
        if (c == 0) break;
        bool ok;
        if (is_digit(c) || (c == '.' && is_digit(a[i + 1]))) {
            ok = number(t, a.data(), &i);
        } else if (name_start(c)) {
            ok = name(t, a.data(), &i);
        } else if (c == '"') {
            i++;
            ok = string(t, a.data(), &i);
            // The tokens read so far are kept: 1 + "x becomes the integer, the plus and the end
            // token.
            if (!ok && !t->failed) break;  // no closing quote: the program ends here
        } else {
            int length;
            int code = two_char(c, a[i + 1], &length);
            i += size_t(length);
            ok = add_token(t, code);
        }
        if (!ok) return false;
    }
    // The end token always has its place: the capacity counts it.
    t->tokens.push_back(YyToken{YY_T_END, {0}});
    return true;
}

struct YyBlock {
    int32_t ntokens;  // tokens including the end token
    int32_t save_size;
};

}  // namespace

// tokens is declared with one entry but runs on past it; sizes are taken from the offset of
// tokens, so that entry is not counted twice.
struct YyProgramBlock {
    YyBlock head;
    YyToken tokens[1];  // ntokens entries, then the constant area
};

namespace {

YyProgram yy_pack_program(const Tokens& t) {
    const size_t tokens_bytes = t.tokens.size() * sizeof(YyToken);
    const size_t total = offsetof(YyProgramBlock, tokens) + tokens_bytes + t.save_used;
    auto* block = static_cast<YyProgramBlock*>(mal_alloc(int32_t(total), 0x12));
    assert(block);
    block->head.ntokens = int32_t(t.tokens.size());
    block->head.save_size = int32_t(t.save_used);
    memcpy(block->tokens, t.tokens.data(), tokens_bytes);
    // The constant area starts directly behind the end token, where yy_program_bytes_after looks
    // for it again.
    char* area = reinterpret_cast<char*>(block->tokens) + tokens_bytes;
    memcpy(area, t.save.data(), t.save_used);
    // Only these three codes hold offsets; the values of the others are left as they are. The
    // pointers refer to this block, so a byte copy of it would still point into the original.
    for (int32_t i = 0; i < block->head.ntokens; i++) {
        YyToken& tok = block->tokens[i];
        if (tok.code == YY_T_TEXT || tok.code == YY_T_NAME || tok.code == YY_T_PATTERN)
            tok.v.text = area + tok.v.offset;
    }
    return block;
}

// These values are markers, not blocks: they must not be dereferenced or freed.
bool constant_program(YyProgram p) { return p == nullptr || p == YY_PROGRAM_FALSE || p == YY_PROGRAM_TRUE; }

}  // namespace

// Null is returned only when a buffer overflows, with expr_err set to -1; a missing closing quote
// still gives a program.
YyProgram yy_compile(const char* text) {
    expr_err = 0;
    yy_clear_binary_length();
    if (!text || !*text) return YY_PROGRAM_FALSE;
    const size_t length = strlen(text);
    if (debug_level & YY_DEBUG_BIT)
        fprintf(stderr, "YY: before compile: expr_len = %d expr = '%s'\n", int(length + 2), text);
    Tokens t;
    t.token_cap = length + 2;
    t.tokens.reserve(t.token_cap);
    // Eight bytes of constant area per text byte, plus 16; longer constants are reported as an
    // overflow.
    t.save.assign((length + 2) * 8, 0);
    t.save_used = 0;
    t.failed = false;
    if (!yy_tokenize(&t, text)) return nullptr;
    if (debug_level & YY_DEBUG_BIT)
        fprintf(stderr, "YY: after  compile: nr of tokens %ld\n", long(t.tokens.size()));
    // Two tokens mean one value and the end token. "1" gives the constant, but "1.0" is a double
    // and gets a block.
    if (t.tokens.size() == 2 && t.tokens[0].code == YY_T_LONG) {
        if (t.tokens[0].v.integer == 0) return YY_PROGRAM_FALSE;
        if (t.tokens[0].v.integer == 1) return YY_PROGRAM_TRUE;
    }
    return yy_pack_program(t);
}

// Names, texts and patterns lie in the same block, so one release ends them all, along with the
// pointers from yy_program_tokens.
void yy_free(YyProgram program) {
    if (!constant_program(program)) mal_free(const_cast<YyProgramBlock*>(program));
    yy_clear_binary_length();
}

// Tells how far a read from p may go: with a constant area of 10 bytes and p at offset 4 the
// result is 6. A p outside the area, or a constant program, gives SIZE_MAX, meaning no known
// bound.
size_t yy::yy_program_bytes_after(YyProgram program, const char* p) {
    if (constant_program(program)) return SIZE_MAX;
    const char* area = reinterpret_cast<const char*>(program->tokens + program->head.ntokens);
    const char* end = area + program->head.save_size;
    return p >= area && p < end ? size_t(end - p) : SIZE_MAX;
}

const YyToken* yy_program_tokens(YyProgram program) {
    return constant_program(program) ? nullptr : program->tokens;
}

int yy_programs_differ(YyProgram a, YyProgram b) {
    if (a == b) return 0;
    if (constant_program(a) || constant_program(b)) return 1;
    // No token count is needed: the codes are compared first, so both walks stop at the first
    // difference or at a shared end token.
    for (const YyToken *x = a->tokens, *y = b->tokens;; x++, y++) {
        if (x->code != y->code) return 1;
        switch (x->code) {
            case YY_T_END: return 0;
            case YY_T_LONG:
                if (x->v.integer != y->v.integer) return 1;
                break;
            case YY_T_DOUBLE:
                if (x->v.dbl != y->v.dbl) return 1;
                break;
            case YY_T_TEXT:
            case YY_T_NAME:
                if (VMCbytecmp(x->v.text, y->v.text) != 0) return 1;
                break;
            case YY_T_PATTERN: {
                // Patterns hold zero bytes (group numbers): compared over their size.
                int n = yy_pattern_size(x->v.text);
                // The sizes are compared before the bytes, so memcmp stays within both patterns.
                if (n != yy_pattern_size(y->v.text) || memcmp(x->v.text, y->v.text, size_t(n)) != 0) return 1;
                break;
            }
            // Operators and keywords carry no value; their equal codes are enough.
            default: break;
        }
    }
}
