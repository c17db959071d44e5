// Running-sum codec: rewrites a zero-terminated byte string in place.
//
// Encoding: the first byte gets 1 added; every later byte, up to the
// terminator, becomes the sum modulo 256 of itself and the encoded byte
// before it. Decoding is the exact inverse for any text whose encoding holds
// no zero byte before its terminator.
#pragma once

extern "C" {
// Leaves an empty string unchanged. Always returns 0.
int encode_running_sum(char *text);
// Expects a non-empty string. Always returns 0.
int decode_running_sum(char *text);
}
