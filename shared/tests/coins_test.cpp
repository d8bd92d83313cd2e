/*
 * Checks coin formatting, coin splitting and build_num against fixed tables, including negative
 * and extreme amounts.
 */
#include <gtest/gtest.h>

#include "shared/src/config.hpp"
#include "shared/src/lib.hpp"

namespace {

using shared::config::Coins;

TEST(Coins, FormatTable) {
    // 100 copper make a silver and 100 silver a gold, so 10203 is 1g 2s 3c. Zero parts are
    // dropped, and negative amounts show as 0c.
    const struct {
        int64_t copper;
        const char* text;
    } cases[] = {
        {0, "0c"},           {-250, "0c"},          {5, "5c"},         {100, "1s"},
        {10000, "1g"},       {10203, "1g 2s 3c"},   {10003, "1g 3c"},  {1050, "10s 50c"},
        {25000000, "2500g"}, {12345, "1g 23s 45c"}, {INT64_MIN, "0c"}, {INT64_MAX, "922337203685477g 58s 7c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shared::config::format_coins(c.copper), c.text) << c.copper;
}

TEST(Coins, Split) {
    EXPECT_EQ(shared::config::split_coins(10203), (Coins{1, 2, 3}));
    EXPECT_EQ(shared::config::split_coins(-1), (Coins{0, 0, 0}));
    EXPECT_EQ(shared::config::split_coins(99), (Coins{0, 0, 99}));
}

TEST(BuildNum, Table) {
    // Only a leading "0.0." is removed: "0.0" lacks the last dot and stays whole, while "0.0."
    // leaves nothing.
    const struct {
        const char* version;
        const char* build;
    } cases[] = {{"0.0.123", "123"}, {"0.0.57", "57"}, {"0.1.2", "0.1.2"},
                 {"1.0", "1.0"},     {"0.0", "0.0"},   {"0.0.", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(shared::build_num(c.version), c.build) << c.version;
    static_assert(shared::build_num("0.0.123") == "123");
}

}  // namespace
