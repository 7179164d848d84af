// Helpers of the cipher tests. The scheme keys are read once per process,
// so everything that enciphers with a scheme runs in a child process of its
// own, with the key file given.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/cipher/cipher.h"
#include "support/child.h"

namespace ct {

// Runs body in a child whose key file is keys.
inline zt::ChildResult with_keys(const std::string& keys, const std::function<void()>& body,
                                 std::vector<std::string> env = {}) {
    env.push_back("ZELK_CIPHER_KEYS=" + keys);
    return zt::run_in_child(body, env);
}

// pw_encrypt's text, or its negative result as a number.
inline std::string encrypt(int type, const std::string& plain, int flags = 0) {
    char out[1025];
    int n = pw_encrypt(type, plain.c_str(), out, sizeof out, flags);
    return n >= 0 ? std::string(out) : std::to_string(n);
}

// pw_decrypt_hook's plaintext, or its negative result as a number.
inline std::string decrypt(const std::string& text, int type = 0) {
    char out[1025];
    int n = pw_decrypt_hook(text.c_str(), out, sizeof out, type);
    return n >= 0 ? std::string(out) : std::to_string(n);
}

// In a child: prints a line for a check that fails.
inline void check(bool ok, const std::string& what) {
    if (!ok) printf("FAILED: %s\n", what.c_str());
}

}  // namespace ct
