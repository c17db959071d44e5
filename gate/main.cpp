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
    FILLER_RUN_2

    // A null result means no line could be read: there is nothing to encode
    // or compare, and the run is refused.
    if (typed != nullptr)
        encode_running_sum(typed);
    // Without this barrier the compiler knows the pointer is still null when
    // it is tested again below, threads the null path past the test and
    // gives it a copy of run 3 of its own. The empty statement emits nothing:
    // the same register is tested twice, and run 3 stands once in main.
    asm volatile("" : "+r"(typed));
    FILLER_RUN_3

    if (typed == nullptr || strcmp(typed, sealed_message) != 0) {
        FILLER_RUN_13
        puts("PASSWORD INCORRECT!!");
        FILLER_RUN_14
        exit(1);
    }

    // The message's address is taken here, so that computing it puts no
    // instruction between the calls of run 4.
    char *message = sealed_message + message_offset;
    asm volatile("" : "+r"(message) : : "memory");
    FILLER_RUN_4
    decode_running_sum(message);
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
    puts(message);
    FILLER_RUN_11
    puts("");
    FILLER_RUN_12
    return 0;
}
