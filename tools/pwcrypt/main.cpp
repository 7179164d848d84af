// pwcrypt: reads a password from standard input (one line) and prints it in
// the legacy scrambled form (type 0) that a request document carries for the
// administration tool. The password never appears on a command line.
#include <cstdio>
#include <cstring>

#include "platform/cipher/cipher.h"

int main(int argc, char**) {
    if (argc != 1) {
        fputs("usage: pwcrypt < password\n", stderr);
        return 2;
    }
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
        fputs("pwcrypt: the password cannot be enciphered\n", stderr);
        return 1;
    }
    puts(text);
    return fflush(stdout) == 0 ? 0 : 1;
}
