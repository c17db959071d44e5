// The running-sum encoding worked out apart from the codec, for the tests
// that hold the builds against what they must carry: lockgen and the builds
// share one codec, so a fault in it would agree with a test that used it.
#pragma once

#include <string>

// Every byte of `text` encoded, zero bytes of the sum included: the first
// byte plus 1, then each byte plus the encoded byte before it, modulo 256.
inline std::string running_sum_model(const std::string &text)
{
    std::string encoded;
    unsigned sum = 1;
    for (unsigned char byte : text) {
        sum = (sum + byte) % 256;
        encoded += static_cast<char>(sum);
    }
    return encoded;
}

// The digest that every build carries: the encoding of the accepted password
// in builds/password.desc, "Tr0ub4dor&3x", worked out by hand.
inline const std::string accepted_digest = {'\x55', '\xc7', '\xf7', '\x6c', '\xce', '\x02',
                                            '\x66', '\xd5', '\x47', '\x6d', '\xa0', '\x18'};
