// The running-sum codec on the cases that matter: ordinary text, one byte,
// the empty string, and running sums that come to zero. Every buffer has
// guard bytes after its terminator, which neither routine may read or write.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char guard = 0xA5;
constexpr std::size_t guard_bytes = 8;

// The bytes, a terminator, then guard bytes.
Bytes guarded(const Bytes &text)
{
    Bytes buffer = text;
    buffer.push_back(0);
    buffer.insert(buffer.end(), guard_bytes, guard);
    return buffer;
}

void expect_guarded(const Bytes &buffer, const Bytes &expected)
{
    ASSERT_EQ(buffer.size(), expected.size() + 1 + guard_bytes);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + expected.size()), expected);
    EXPECT_EQ(buffer[expected.size()], 0) << "terminator changed";
    EXPECT_TRUE(std::all_of(buffer.end() - guard_bytes, buffer.end(),
                            [](unsigned char b) { return b == guard; }))
        << "a byte past the terminator was written";
}

char *chars(Bytes &buffer) { return reinterpret_cast<char *>(buffer.data()); }

struct CodecCase {
    const char *name;
    Bytes text;
    Bytes encoded;
    Bytes decoded;  // what decoding `encoded` gives
};

Bytes long_text()
{
    // 182 printable bytes whose running sum never comes to zero.
    Bytes text;
    unsigned sum = 1;
    for (int i = 0; text.size() < 182; ++i) {
        unsigned char byte = static_cast<unsigned char>(' ' + (i * 37) % 95);
        if ((sum + byte) % 256 == 0)
            continue;
        sum = (sum + byte) % 256;
        text.push_back(byte);
    }
    return text;
}

Bytes encode_by_rule(const Bytes &text)
{
    Bytes out;
    unsigned sum = 1;
    for (unsigned char byte : text) {
        sum = (sum + byte) % 256;
        out.push_back(static_cast<unsigned char>(sum));
    }
    return out;
}

std::vector<CodecCase> codec_cases()
{
    return {
        {"abc", {0x61, 0x62, 0x63}, {0x62, 0xC4, 0x27}, {0x61, 0x62, 0x63}},
        {"one_byte", {0x41}, {0x42}, {0x41}},
        {"empty", {}, {}, {}},
        {"ff_reads_as_empty", {0xFF}, {0x00}, {}},
        {"zero_second_byte", {0x01, 0xFE, 0x41}, {0x02, 0x00, 0x41}, {0x01, 0x00, 0x41}},
        {"zero_third_byte", {0x10, 0x20, 0xCF, 0x41}, {0x11, 0x31, 0x00, 0x41},
         {0x10, 0x20, 0x00, 0x41}},
        {"longest_message", long_text(), encode_by_rule(long_text()), long_text()},
    };
}

// The decoder is never given an empty string.
std::vector<CodecCase> decodable_cases()
{
    std::vector<CodecCase> cases;
    for (const CodecCase &c : codec_cases())
        if (!c.encoded.empty() && c.encoded[0] != 0)
            cases.push_back(c);
    return cases;
}

std::string case_name(const testing::TestParamInfo<CodecCase> &info) { return info.param.name; }

class EncodeTest : public testing::TestWithParam<CodecCase> {};
class DecodeTest : public testing::TestWithParam<CodecCase> {};

TEST_P(EncodeTest, RewritesInPlaceUpToTerminator)
{
    const CodecCase &c = GetParam();
    Bytes buffer = guarded(c.text);
    EXPECT_EQ(encode_running_sum(chars(buffer)), 0);
    expect_guarded(buffer, c.encoded);
}

TEST_P(DecodeTest, RewritesInPlaceUpToFirstZero)
{
    const CodecCase &c = GetParam();
    Bytes buffer = guarded(c.encoded);
    EXPECT_EQ(decode_running_sum(chars(buffer)), 0);
    expect_guarded(buffer, c.decoded);
}

INSTANTIATE_TEST_SUITE_P(Codec, EncodeTest, testing::ValuesIn(codec_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Codec, DecodeTest, testing::ValuesIn(decodable_cases()), case_name);

// For the zero-sum cases the decoder stops at the stored zero: only the
// bytes before it come back, and the rest stays encoded. A buffer whose
// terminator sits right after the first byte must leave every later byte
// alone, which the guards check.
TEST(Codec, DecoderNeverLooksPastTerminatorOfOneByteString)
{
    Bytes buffer = guarded({0x42});
    decode_running_sum(chars(buffer));
    expect_guarded(buffer, {0x41});
}

TEST(Codec, EveryByteValueRoundTripsWhereNoZeroSumOccurs)
{
    for (int first = 1; first < 255; ++first) {
        for (int second = 1; second < 256; ++second) {
            if ((first + 1 + second) % 256 == 0)
                continue;
            Bytes text = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
            Bytes buffer = guarded(text);
            encode_running_sum(chars(buffer));
            decode_running_sum(chars(buffer));
            expect_guarded(buffer, text);
            if (testing::Test::HasFailure())
                FAIL() << "bytes " << first << " " << second;
        }
    }
}

}  // namespace
