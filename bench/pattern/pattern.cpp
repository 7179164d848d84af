// LIKE patterns and regular expressions over a million texts: our compiled
// pattern programs and yy_regexec against POSIX regexec (REG_NOSUB, its
// fastest mode) on equivalent patterns. Both sides count the matching texts,
// and the counts are checked to agree.
#include <regex.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/expr/regex.h"

namespace {

const int TEXTS = 1000000;

// Texts of 20 to 60 characters: words of a small alphabet, digits, dashes
// and spaces; with mb set, every fifth character is a multibyte character.
std::vector<std::string> make_texts(bool mb) {
    std::vector<std::string> texts;
    texts.reserve(TEXTS);
    uint32_t seed = 12345;
    auto rnd = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    const char* alphabet = "abcdefghijklmnoprstuABCDE0123456789-  ";
    const std::string euro = "\x9B\x01\x20\xAC";
    for (int i = 0; i < TEXTS; i++) {
        std::string t;
        size_t length = 20 + rnd(41);
        for (size_t k = 0; k < length; k++) {
            if (mb && rnd(5) == 0)
                t += euro;
            else
                t += alphabet[rnd(38)];
        }
        texts.push_back(t);
    }
    return texts;
}

const std::vector<std::string>& texts(bool mb) {
    static std::vector<std::string> plain = make_texts(false);
    static std::vector<std::string> multibyte = make_texts(true);
    return mb ? multibyte : plain;
}

struct Case {
    const char* name;
    bool like;         // our pattern is a LIKE pattern (escape '\')
    const char* ours;  // LIKE pattern or regular expression
    const char* posix; // the equivalent extended POSIX expression
    bool mb;           // over texts with multibyte characters
};

const Case cases[] = {
    {"like_prefix", true, "ab%", "^ab", false},
    {"like_contains", true, "%dab%", "dab", false},
    {"like_suffix", true, "%ing", "ing$", false},
    {"like_underscore", true, "a_c%", "^a.c", false},
    {"like_two_parts", true, "%ab%cd%", "ab.*cd", false},
    {"like_exact", true, "abcdefghijklmnoprstu", "^abcdefghijklmnoprstu$", false},
    {"like_contains_mb", true, "%a\x9B\x01\x20\xAC" "b%", "a\x9B\x01\x20\xAC" "b", true},
    {"regex_literal", false, "dab", "dab", false},
    {"regex_set", false, "[0-9][0-9]*-[a-e]", "[0-9][0-9]*-[a-e]", false},
    {"regex_anchored", false, "^[A-E][a-u ]*$", "^[A-E][a-u ]*$", false},
    {"regex_counted", false, "[0-9]{3,4}", "[0-9]{3,4}", false},
    {"regex_any", false, "a.c.e", "a.c.e", false},
    {"regex_literal_mb", false, "\x9B\x01\x20\xAC[A-E]", "\x9B\x01\x20\xAC[A-E]", true},
    {"regex_set_mb", false, "[0-9]-*[A-E]", "[0-9]-*[A-E]", true},
};

// Our count and the baseline's, to check that both sides agree.
long counts[2][sizeof cases / sizeof cases[0]];

void ours(benchmark::State& state, int index) {
    const Case& c = cases[index];
    char program[1024];
    char* end = c.like ? yy_expr_compile_low_level_ansi_like_pattern(program, '\\', program + 1023, c.ours)
                       : yy_expr_compile_low_level(program, c.ours, program + 1023);
    if (!end) {
        state.SkipWithError("compile failed");
        return;
    }
    const std::vector<std::string>& t = texts(c.mb);
    long n = 0;
    for (auto _ : state) {
        n = 0;
        for (const std::string& s : t) n += yy_regexec(program, s.c_str());
        benchmark::DoNotOptimize(n);
    }
    counts[0][index] = n;
    state.counters["matches"] = double(n);
}

void base(benchmark::State& state, int index) {
    const Case& c = cases[index];
    regex_t re;
    if (regcomp(&re, c.posix, REG_EXTENDED | REG_NOSUB) != 0) {
        state.SkipWithError("regcomp failed");
        return;
    }
    const std::vector<std::string>& t = texts(c.mb);
    long n = 0;
    for (auto _ : state) {
        n = 0;
        for (const std::string& s : t) n += regexec(&re, s.c_str(), 0, nullptr, 0) == 0;
        benchmark::DoNotOptimize(n);
    }
    regfree(&re);
    counts[1][index] = n;
    state.counters["matches"] = double(n);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("LC_ALL", "C", 1);  // POSIX matches bytes, as the equivalent patterns assume
    for (int i = 0; i < int(sizeof cases / sizeof cases[0]); i++) {
        std::string name = cases[i].name;
        benchmark::RegisterBenchmark(("ours_" + name).c_str(), ours, i)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("base_" + name).c_str(), base, i)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    int bad = 0;
    for (int i = 0; i < int(sizeof cases / sizeof cases[0]); i++) {
        if (counts[0][i] != counts[1][i]) {
            fprintf(stderr, "%s: %ld matches against %ld\n", cases[i].name, counts[0][i], counts[1][i]);
            bad = 1;
        }
    }
    return bad;
}
