// pwcrypt: reads a password from standard input (one line) and prints it in
// the legacy scrambled form (type 0) that a request document carries for the
// administration tool. The password never appears on a command line.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/cipher/cipher.h"
#include "tool_help.h"

namespace {

const char USAGE[] =
    "usage: pwcrypt < password\n"
    "Reads a password (one line) from standard input and prints it scrambled\n"
    "as a request document stores it. The password takes at most 31 characters:\n"
    "a blank, a control character or a byte above 126, and a backslash at its\n"
    "end, are written as an escape of 4 to 7 characters. One line end (LF or\n"
    "CR LF) after it is dropped; an empty password or a second line is refused.\n";

const char LONG[] =
    "the password cannot be enciphered: it takes more than 31 characters "
    "(a blank, a control character or a byte above 126 takes 4 to 7)";

// The password: the first line of standard input, its line end (LF or
// CR LF) dropped; nothing may follow it (unless a terminal types it). ""
// when it is taken, else why it is not.
const char* read_password(char* plain, size_t size) {
    size_t n = 0;
    int c = 0;
    while (n + 1 < size && (c = fgetc(stdin)) != EOF) {
        plain[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    plain[n] = 0;
    if (ferror(stdin)) return "standard input cannot be read";
    if (n + 1 == size && c != '\n') return LONG;
    if (n == 0) return "no password on standard input";
    if (memchr(plain, 0, n)) return "the password holds a NUL byte";
    if (plain[n - 1] == '\n') {
        plain[--n] = 0;
        if (n > 0 && plain[n - 1] == '\r') plain[--n] = 0;
        if (!isatty(STDIN_FILENO) && fgetc(stdin) != EOF)
            return "standard input holds a second line; the password is one line";
    }
    if (n == 0) return "the password is empty";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (tool_help(argc, argv, USAGE)) return 0;
    if (argc != 1) return tool_usage_error(USAGE, "pwcrypt", tool_unexpected_argument(argv[1]));
    char plain[256];
    const char* why = read_password(plain, sizeof plain);
    char text[64];
    int r = *why ? 0 : pw_encrypt(0, plain, text, sizeof text, 0);
    explicit_bzero(plain, sizeof plain);
    // The scramble's only refusal (r <= 0): its escaped text does not fit.
    if (*why || r <= 0) {
        fprintf(stderr, "pwcrypt: %s\n", *why ? why : LONG);
        return 1;
    }
    puts(text);
    explicit_bzero(text, sizeof text);
    return fflush(stdout) == 0 ? 0 : 1;
}
