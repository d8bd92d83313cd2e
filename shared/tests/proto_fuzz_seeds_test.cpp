// The fuzz target's seed corpus, fed to the same entry function in the ordinary build, so every seed
// keeps decoding (and its decoded messages keep re-encoding) without a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "shared/fuzz/server_frames.hpp"
#include "shared/src/proto/framing.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ProtoFuzzSeeds, EverySeedRunsThroughTheFuzzEntry) {
    const fs::path corpus = VELMORA_FUZZ_CORPUS;
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    int seeds = 0;
    int decoded = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::vector<uint8_t> bytes = read_file(entry.path());
        EXPECT_EQ(shared::fuzz::server_frames(bytes.data(), bytes.size()), 0);
        ++seeds;
        // The seeds are meant to be good frames, so that fuzzing starts from deep inside the decoder.
        auto r = shared::proto::decode_frames(bytes);
        ASSERT_TRUE(r.ok()) << r.error().text();
        decoded += static_cast<int>(r.value().size());
    }
    EXPECT_GE(seeds, 5);
    EXPECT_GE(decoded, seeds);
}

}  // namespace
