/*
 * Breaks a copper count into coins and prints them, 100 copper to a silver and 100 silver to a
 * gold.
 */
#include "shared/src/config.hpp"

#include <fmt/format.h>

namespace shared::config {

Coins split_coins(int64_t copper) {
    if (copper <= 0) return {};
    // 12345 gives 1 gold, 2345 / 100 = 23 silver and 45 copper.
    return {copper / 10000, (copper % 10000) / 100, copper % 100};
}

std::string format_coins(int64_t copper) {
    const Coins c = split_coins(copper);
    std::string out;
    auto add = [&out](int64_t value, char suffix) {
        if (!out.empty()) out += ' ';
        fmt::format_to(std::back_inserter(out), "{}{}", value, suffix);
    };
    if (c.gold > 0) add(c.gold, 'g');
    if (c.silver > 0) add(c.silver, 's');
    if (c.copper > 0 || out.empty()) add(c.copper, 'c');
    return out;
}

}  // namespace shared::config
