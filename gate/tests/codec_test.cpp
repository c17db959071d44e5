// The running-sum codec on the cases that matter: ordinary text, one byte,
// the empty string, and running sums that come to zero. Every string ends
// at the last byte of a readable page and the page after it is mapped with
// no access, so a routine that read or wrote any byte past the terminator
// would fault.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "codec.h"
#include "running_sum_model.h"

namespace {

using Bytes = std::vector<unsigned char>;

// `text` and its terminator, placed so that the terminator is the last
// byte before an inaccessible page.
class FencedString {
public:
    explicit FencedString(const Bytes &text)
    {
        page_size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        void *pages = ::mmap(nullptr, 2 * page_size, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            std::abort();
        base = static_cast<unsigned char *>(pages);
        ::mprotect(base + page_size, page_size, PROT_NONE);
        start = base + page_size - text.size() - 1;
        std::copy(text.begin(), text.end(), start);
        start[text.size()] = 0;
        length = text.size();
    }
    ~FencedString() { ::munmap(base, 2 * page_size); }
    FencedString(const FencedString &) = delete;
    FencedString &operator=(const FencedString &) = delete;

    char *chars() { return reinterpret_cast<char *>(start); }
    Bytes bytes() const { return Bytes(start, start + length); }
    unsigned char terminator() const { return start[length]; }

private:
    std::size_t page_size = 0;
    unsigned char *base = nullptr;
    unsigned char *start = nullptr;
    std::size_t length = 0;
};

using Routine = int (*)(char *);

// Runs `routine` on a fenced copy of `input` in a child process first, so
// that a touch past the terminator is reported as such rather than ending
// the whole test program, then here, and compares the result.
void expect_rewrites(Routine routine, const Bytes &input, const Bytes &expected)
{
    EXPECT_EXIT(
        {
            FencedString probe(input);
            routine(probe.chars());
            std::exit(0);
        },
        testing::ExitedWithCode(0), "")
        << "a byte past the terminator was read or written";
    FencedString text(input);
    EXPECT_EQ(routine(text.chars()), 0);
    EXPECT_EQ(text.bytes(), expected);
    EXPECT_EQ(text.terminator(), 0) << "terminator changed";
}

struct CodecCase {
    const char *name;
    Bytes text;
    Bytes encoded;
    Bytes decoded;  // what decoding `encoded` gives
};

void PrintTo(const CodecCase &c, std::ostream *out)
{
    *out << c.name;
}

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
    std::string encoded = running_sum_model(std::string(text.begin(), text.end()));
    return Bytes(encoded.begin(), encoded.end());
}

std::vector<CodecCase> codec_cases()
{
    return {
        {"abc", {0x61, 0x62, 0x63}, {0x62, 0xC4, 0x27}, {0x61, 0x62, 0x63}},
        {"one_byte", {0x41}, {0x42}, {0x41}},
        {"empty", {}, {}, {}},
        {"ff_reads_as_empty", {0xFF}, {0x00}, {}},
        {"zero_second_byte", {0x01, 0xFE, 0x41}, {0x02, 0x00, 0x41}, {0x01, 0x00, 0x41}},
        // The sum goes on past the zero: 0x41 + 0x42 = 0x83. An encoder that
        // stopped at its own zero would leave 0x41 0x42 as they were.
        {"zero_second_byte_then_two", {0x01, 0xFE, 0x41, 0x42}, {0x02, 0x00, 0x41, 0x83},
         {0x01, 0x00, 0x41, 0x83}},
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
    expect_rewrites(encode_running_sum, GetParam().text, GetParam().encoded);
}

TEST_P(DecodeTest, RewritesInPlaceUpToFirstZero)
{
    expect_rewrites(decode_running_sum, GetParam().encoded, GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(Codec, EncodeTest, testing::ValuesIn(codec_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Codec, DecodeTest, testing::ValuesIn(decodable_cases()), case_name);

TEST(Codec, EveryByteValueRoundTripsWhereNoZeroSumOccurs)
{
    for (int first = 1; first < 255; ++first) {
        for (int second = 1; second < 256; ++second) {
            if ((first + 1 + second) % 256 == 0)
                continue;
            Bytes text = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
            FencedString buffer(text);
            encode_running_sum(buffer.chars());
            decode_running_sum(buffer.chars());
            if (buffer.bytes() != text)
                FAIL() << "bytes " << first << " " << second << " do not come back";
        }
    }
}

}  // namespace
