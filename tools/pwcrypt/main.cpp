// pwcrypt: reads a password from standard input (one line) and prints it in
// the legacy scrambled form (type 0) that a request document carries for the
// administration tool. The password never appears on a command line.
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
    "end, are written as an escape of 4 to 7 characters.\n";

}  // namespace

int main(int argc, char** argv) {
    if (tool_help(argc, argv, USAGE)) return 0;
    if (argc != 1) return tool_usage_error(USAGE, "pwcrypt", tool_unexpected_argument(argv[1]));
    char plain[64];
    if (!fgets(plain, sizeof plain, stdin)) {
        fputs("pwcrypt: no password on standard input\n", stderr);
        return 1;
    }
    plain[strcspn(plain, "\r\n")] = 0;
    char text[64];
    int r = pw_encrypt(0, plain, text, sizeof text, 0);
    explicit_bzero(plain, sizeof plain);
    if (r <= 0) {
        // The scramble's only refusal: its escaped text does not fit.
        fputs("pwcrypt: the password cannot be enciphered: it takes more than 31 characters "
              "(a blank, a control character or a byte above 126 takes 4 to 7)\n",
              stderr);
        return 1;
    }
    puts(text);
    return fflush(stdout) == 0 ? 0 : 1;
}
