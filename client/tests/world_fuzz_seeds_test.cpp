// The client fuzz target's seed corpus, fed through the same session in the ordinary build: every seed
// (findings of the past included) plays through the whole headless client without a fault, with the
// generated models loaded so that the world merges its props.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "client/fuzz/world_session.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WorldFuzzSeeds, EverySeedPlaysThroughTheWholeClient) {
    const fs::path corpus = VELMORA_FUZZ_CORPUS;
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    client::fuzz::Sessions session(VELMORA_ASSET_DIR);
    ASSERT_TRUE(session.warm_up(20000)) << "the models never loaded";
    int seeds = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::vector<uint8_t> bytes = read_file(entry.path());
        session.run(bytes.data(), bytes.size());
        ++seeds;
    }
    EXPECT_GE(seeds, 5);
}

}  // namespace
