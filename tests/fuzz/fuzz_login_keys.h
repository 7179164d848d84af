// The fixed cipher keys of the login harness and of its seeds: the seeds'
// enciphered users and passwords decipher under the harness's keys.
#pragma once

namespace zf {

inline constexpr char kLoginCipherKeys[] =
    "$1S$ 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n"
    "$2S$ 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n"
    "$1C$ fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210\n"
    "$1A$ 13579bdf02468ace13579bdf02468ace13579bdf02468ace13579bdf02468ace\n";

}  // namespace zf
