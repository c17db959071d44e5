// The fixed random source of the generators that wrote the committed data
// (the filler catalogue and the filler plans): splitmix64 with a range
// reduction of our own, so that the same seed gives the same data with any
// compiler and standard library.
#pragma once

#include <cstdint>

struct Random {
    std::uint64_t state;
};

inline std::uint64_t next(Random &random)
{
    std::uint64_t z = (random.state += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
}

// Uniform in [0, n): draws above the last whole multiple of n are thrown
// away so that no value is favoured.
inline int below(Random &random, int n)
{
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % static_cast<std::uint64_t>(n);
    std::uint64_t x;
    do
        x = next(random);
    while (x >= limit);
    return static_cast<int>(x % static_cast<std::uint64_t>(n));
}

// Uniform in [low, high].
inline int between(Random &random, int low, int high)
{
    return low + below(random, high - low + 1);
}
