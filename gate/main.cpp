// The main flow shared by every build. What differs between builds, the
// sealed message and the filler calls made at each of the 14 run points,
// comes from build_data.h, which the build generates from the build's
// description.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "build_data.h"
#include "codec.h"

namespace {
// sealed_message holds the digest, its terminator, then the encoded message.
constexpr int message_offset = 13;
}

int main()
{
    char sealed_message[sealed_message_size];
    FILL_SEALED_MESSAGE(sealed_message);
    // The array's address escapes here, so every store above is complete
    // before the first filler run rather than sunk past it.
    asm volatile("" : : "r"(sealed_message) : "memory");
    FILLER_RUN_1

    char *typed = getpass("Enter password: ");
    // Nothing was read: no text to encode or compare.
    if (typed == nullptr)
        goto refuse;
    FILLER_RUN_2

    encode_running_sum(typed);
    FILLER_RUN_3

    if (strcmp(typed, sealed_message) != 0) {
    refuse:
        FILLER_RUN_13
        puts("PASSWORD INCORRECT!!");
        FILLER_RUN_14
        exit(1);
    }

    FILLER_RUN_4
    decode_running_sum(sealed_message + message_offset);
    FILLER_RUN_5
    puts("");
    FILLER_RUN_6
    puts("");
    FILLER_RUN_7
    puts("**********  CONGRATULATIONS! **********");
    FILLER_RUN_8
    puts("");
    FILLER_RUN_9
    puts("HERE IS YOUR MESSAGE:");
    puts("");
    FILLER_RUN_10
    puts(sealed_message + message_offset);
    FILLER_RUN_11
    puts("");
    FILLER_RUN_12
    return 0;
}
