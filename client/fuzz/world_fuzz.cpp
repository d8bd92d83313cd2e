// libFuzzer target for the whole client: server messages through the dispatcher into world and HUD.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <spdlog/spdlog.h>

#include "client/fuzz/world_session.hpp"

namespace {
client::fuzz::Sessions* sessions = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Hostile values make the client log a warning on almost every input: only errors, or the log costs
    // more than the input.
    spdlog::set_level(spdlog::level::err);
    // The apps live for the whole run: assembling one and building its scene cost far more than an input.
    sessions = new client::fuzz::Sessions(client::fuzz::fuzz_asset_dir());
    if (!sessions->warm_up(20000))
        std::fprintf(stderr, "fuzz: no models loaded (VELMORA_FUZZ_ASSETS); props are never merged\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sessions->run(data, size);
    return 0;
}
