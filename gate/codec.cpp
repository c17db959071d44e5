#include "codec.h"

extern "C" int encode_running_sum(char *text)
{
    auto *byte = reinterpret_cast<unsigned char *>(text);
    if (*byte == 0)
        return 0;
    unsigned char sum = *byte + 1;
    *byte = sum;
    // The stop test looks at each byte before it is encoded: a running sum
    // that comes to zero is stored and the walk goes on to the terminator.
    for (++byte; *byte != 0; ++byte) {
        sum = static_cast<unsigned char>(sum + *byte);
        *byte = sum;
    }
    return 0;
}

extern "C" int decode_running_sum(char *text)
{
    auto *first = reinterpret_cast<unsigned char *>(text);
    // The scan for the end starts at the second byte, so the first byte is
    // never taken for a terminator.
    unsigned char *last = first + 1;
    if (*last != 0) {
        while (last[1] != 0)
            ++last;
        // Walking down keeps the byte before still encoded when it is used.
        for (unsigned char *byte = last; byte > first; --byte)
            *byte = static_cast<unsigned char>(*byte - byte[-1]);
    }
    *first = static_cast<unsigned char>(*first - 1);
    return 0;
}
