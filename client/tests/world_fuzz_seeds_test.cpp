// The client fuzz target's seed corpus, fed through the same session in the ordinary build: every seed
// (findings of the past included) plays through the whole headless client without a fault, with the
// generated models loaded so that the world merges its props; and an input ends the same way whatever
// input ran before it, so that a finding replays alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "client/fuzz/world_session.hpp"

namespace {

namespace fs = std::filesystem;
using client::fuzz::WorldSession;

std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> seeds() {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(VELMORA_FUZZ_CORPUS))
        if (entry.is_regular_file()) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(WorldFuzzSeeds, EverySeedPlaysThroughTheWholeClient) {
    ASSERT_TRUE(fs::is_directory(VELMORA_FUZZ_CORPUS)) << VELMORA_FUZZ_CORPUS;
    client::fuzz::Sessions session(VELMORA_ASSET_DIR);
    ASSERT_TRUE(session.warm_up(20000)) << "the models never loaded";
    int played = 0;
    for (const fs::path& seed : seeds()) {
        SCOPED_TRACE(seed.filename().string());
        const std::vector<uint8_t> bytes = read_file(seed);
        session.run(bytes.data(), bytes.size());
        ++played;
    }
    EXPECT_GE(played, 5);
}

// Each seed ends as it ends in a session that played only the seeds before it, after a session has
// played all of them backwards (the largest, with the most players, houses, windows and chat, first).
TEST(WorldFuzzSeeds, AnInputEndsAsItDoesWhateverRanBefore) {
    WorldSession used(VELMORA_ASSET_DIR), fresh(VELMORA_ASSET_DIR);
    ASSERT_TRUE(used.warm_up(20000) && fresh.warm_up(20000)) << "the models never loaded";
    std::vector<std::vector<uint8_t>> inputs;
    for (const fs::path& seed : seeds())
        inputs.push_back(read_file(seed));
    std::sort(inputs.begin(), inputs.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    ASSERT_GE(inputs.size(), 2u);
    for (auto it = inputs.rbegin(); it != inputs.rend(); ++it)
        used.run(it->data(), it->size());
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.size());
        used.run(input.data(), input.size());
        fresh.run(input.data(), input.size());
        const WorldSession::Fingerprint a = used.fingerprint(), b = fresh.fingerprint();
        EXPECT_EQ(a.state, b.state);
        EXPECT_EQ(a.entities, b.entities);
        EXPECT_EQ(a.chat_lines, b.chat_lines);
        EXPECT_EQ(a.labels, b.labels);
    }
}

}  // namespace
