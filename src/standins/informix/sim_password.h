// Passwords of the simulated server's accounts, kept as salted
// PBKDF2-HMAC-SHA256 hashes: "pbkdf2$<iterations>$<salt hex>$<hash hex>".
#pragma once

#include <string>

// The stored form of a password; false when no random salt can be had.
bool sim_password_hash(const char* password, std::string* stored);
// true when password matches the stored form.
bool sim_password_check(const char* password, const std::string& stored);
