#pragma once
// Unbiased draws from a caller's random generator: the rules that roll dice take any standard
// uniform random bit generator, so both ends can seed and replay them.
#include <cstdint>
#include <limits>
#include <random>

namespace shared::random {

// One uniformly distributed 32-bit value. Generators with a full 32- or 64-bit range give one output
// (a 64-bit output keeps its low half); any other range goes through the library's rejection method.
template <class G>
uint32_t next_u32(G& g) {
    constexpr auto span = static_cast<uint64_t>(G::max() - G::min());
    if constexpr (span == std::numeric_limits<uint32_t>::max() ||
                  span == std::numeric_limits<uint64_t>::max()) {
        return static_cast<uint32_t>(g() - G::min());
    } else {
        return std::uniform_int_distribution<uint32_t>(0, std::numeric_limits<uint32_t>::max())(g);
    }
}

// Uniform in 0 .. bound - 1 (bound >= 1): a widening multiply, redrawing only the values that would
// make some results more likely than others.
template <class G>
uint32_t below(G& g, uint32_t bound) {
    if (bound <= 1) return 0;
    uint64_t m = uint64_t{next_u32(g)} * bound;
    auto low = static_cast<uint32_t>(m);
    if (low < bound) {
        const uint32_t threshold = static_cast<uint32_t>(-bound) % bound;
        while (low < threshold) {
            m = uint64_t{next_u32(g)} * bound;
            low = static_cast<uint32_t>(m);
        }
    }
    return static_cast<uint32_t>(m >> 32);
}

}  // namespace shared::random
