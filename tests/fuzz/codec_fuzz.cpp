// libFuzzer harness for the running-sum codec. The text is the input up to
// its first zero byte, copied into a heap buffer of exactly its bytes and
// the terminator, so that AddressSanitizer reports any access past the
// terminator. The expected bytes are computed here from the rule of the
// encoding, not by the codec.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codec.h"

namespace {

using Bytes = std::vector<unsigned char>;

[[noreturn]] void fail(const char *what, std::size_t index)
{
    std::fprintf(stderr, "%s (byte %zu)\n", what, index);
    std::abort();
}

std::unique_ptr<char[]> exact_copy(const Bytes &text)
{
    std::unique_ptr<char[]> buffer(new char[text.size() + 1]);
    if (!text.empty())
        std::memcpy(buffer.get(), text.data(), text.size());
    buffer[text.size()] = 0;
    return buffer;
}

// e[i] = (1 + t[0] + ... + t[i]) mod 256, over every byte of the text.
Bytes encoding_of(const Bytes &text)
{
    Bytes encoded;
    unsigned sum = 1;
    for (unsigned char byte : text) {
        sum = (sum + byte) & 0xff;
        encoded.push_back(static_cast<unsigned char>(sum));
    }
    return encoded;
}

void expect_bytes(const char *buffer, const Bytes &expected, const char *what)
{
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (static_cast<unsigned char>(buffer[i]) != expected[i])
            fail(what, i);
    if (buffer[expected.size()] != 0)
        fail("the terminator was changed", expected.size());
}

// Encoding rewrites every byte up to the terminator; decoding restores the
// text up to the first zero byte of the encoding and leaves the rest.
void encode_then_decode(const Bytes &text)
{
    std::unique_ptr<char[]> buffer = exact_copy(text);
    encode_running_sum(buffer.get());
    const Bytes encoded = encoding_of(text);
    expect_bytes(buffer.get(), encoded, "encoding differs from the running sum");
    if (text.empty())
        return;

    std::size_t first_zero = 0;
    while (first_zero < encoded.size() && encoded[first_zero] != 0)
        ++first_zero;
    // An encoding that begins with zero reads as empty: the decoder is never
    // given one.
    if (first_zero == 0)
        return;
    decode_running_sum(buffer.get());
    Bytes expected(text.begin(), text.begin() + static_cast<long>(first_zero));
    expected.insert(expected.end(), encoded.begin() + static_cast<long>(first_zero), encoded.end());
    expect_bytes(buffer.get(), expected, "decoding the encoding does not give the text back");
}

// The text taken as an encoding (it holds no zero byte): decoding takes the
// differences, and encoding the result gives it back whenever it is a string
// of the same length.
void decode_then_encode(const Bytes &encoding)
{
    if (encoding.empty())
        return;
    std::unique_ptr<char[]> buffer = exact_copy(encoding);
    decode_running_sum(buffer.get());
    Bytes decoded;
    for (std::size_t i = 0; i < encoding.size(); ++i)
        decoded.push_back(static_cast<unsigned char>(encoding[i] - (i == 0 ? 1 : encoding[i - 1])));
    expect_bytes(buffer.get(), decoded, "decoding differs from the differences");
    // A zero among the decoded bytes would end the string for the encoder.
    for (unsigned char byte : decoded)
        if (byte == 0)
            return;
    encode_running_sum(buffer.get());
    expect_bytes(buffer.get(), encoding, "encoding the decoded text does not restore it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const void *zero = size != 0 ? std::memchr(data, 0, size) : nullptr;
    const Bytes text(data, zero != nullptr ? static_cast<const std::uint8_t *>(zero) : data + size);
    encode_then_decode(text);
    decode_then_encode(text);
    return 0;
}
