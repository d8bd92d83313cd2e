#pragma once
// Coins: one signed 64-bit count of copper everywhere; split into gold, silver and copper for display.
#include <cstdint>
#include <string>

namespace shared::config {

struct Coins {
    int64_t gold = 0;
    int64_t silver = 0;
    int64_t copper = 0;
    bool operator==(const Coins&) const = default;
};

// Amounts of 0 or less split into all zeros.
Coins split_coins(int64_t copper);
// "1g 2s 3c"; zero parts are left out, "0c" when nothing remains.
std::string format_coins(int64_t copper);

}  // namespace shared::config
